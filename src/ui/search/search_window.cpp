/*
 * Builds the search window and the modal goal dialog, both of which keep their fields in the
 * session settings as the person types. Text passes from the fields through form() into a parser;
 * a result is stored, while input that doesn't parse leaves the last stored values alone. Start,
 * Queue and goal mode first go through values(), which reports bad input, and then hand the
 * checked values to the controller. In both classes filling_ marks changes made by code, so that
 * the change handlers skip them.
 */
#include "ui/search/search_window.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/search/search_profiles.h"
#include "core/session/session.h"
#include "ui/search/search_controller.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/tooltip.h"

namespace sonvale {

namespace {

// An entry `chars` characters wide.
void set_chars_wide(QLineEdit* entry, int chars) {
  // Measured by the digit 0 plus 12 pixels for the frame and margins: with a digit 7 pixels wide,
  // 8 characters give 7 * 8 + 12 = 68. This is a minimum, so the layout may still widen the entry.
  entry->setMinimumWidth(QFontMetrics(entry->font()).horizontalAdvance(QLatin1Char('0')) * chars +
                         12);
}

QPushButton* add_button(QHBoxLayout* row, const QString& label, const QString& tooltip = {}) {
  auto* button = new QPushButton(label);
  button->setAccessibleName(label);
  if (!tooltip.isEmpty()) attach_tooltip(button, tooltip);
  row->addWidget(button);
  return button;
}

}  // namespace

SearchWindow::SearchWindow(QWidget* parent, SearchController& controller)
    : QDialog(parent, Qt::Window),
      controller_(controller),
      session_(controller.session()),
      lang_(session_.lang()) {
  // The window deletes itself when closed, so whoever holds a pointer to it must notice that it
  // has gone.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(text(lang_, "search_title"));
  setAccessibleName(text(lang_, "search_title"));
  resize(820, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  query_ = add_field(grid, 0, 0, "query", "search_tooltip_query", 36);
  new_tracks_ = add_field(grid, 0, 2, "target", "search_tooltip_new", 8);
  max_mb_ = add_field(grid, 0, 4, "max_mb", "search_tooltip_max_mb", 8);
  auto* profile_label_widget = new QLabel(text(lang_, "search_profile"));
  profile_ = new QComboBox;
  profile_->setEditable(false);
  profile_->setMinimumContentsLength(24);
  profile_->setAccessibleName(text(lang_, "search_profile"));
  // The visible label depends on the language, so the key goes along as item data. Lookups and
  // saved settings use the key, not the label.
  for (const SearchProfile& p : SEARCH_PROFILES)
    profile_->addItem(profile_label(QString::fromLatin1(p.key)), QString::fromLatin1(p.key));
  profile_label_widget->setBuddy(profile_);
  attach_tooltip(profile_label_widget, text(lang_, "search_tooltip_profile"));
  attach_tooltip(profile_, text(lang_, "search_tooltip_profile"));
  grid->addWidget(profile_label_widget, 1, 0);
  grid->addWidget(profile_, 1, 1, Qt::AlignLeft);
  min_duration_ = add_field(grid, 1, 2, "min_duration", "search_tooltip_min_duration", 8);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  start_button_ = add_button(buttons, text(lang_, "start"), text(lang_, "search_tooltip_new"));
  QPushButton* queue_button =
      add_button(buttons, text(lang_, "queue_button"), text(lang_, "search_tooltip_new"));
  QPushButton* goal_button =
      add_button(buttons, text(lang_, "search_goal"), text(lang_, "search_tooltip_goal"));
  buttons->addStretch(1);
  QPushButton* close_button = add_button(buttons, text(lang_, "close"));
  layout->addLayout(buttons);

  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setMinimumHeight(QFontMetrics(log_->font()).lineSpacing() * 18);
  log_->setAccessibleName(text(lang_, "search_log_name"));
  layout->addWidget(log_, 1);

  // Both steps run before the signals are connected and also under filling_, so opening the window
  // doesn't write a draft.
  fill(search_form_from_settings(session_.settings()));
  apply_profile_defaults(selected_profile_key(), true);

  for (QLineEdit* field : {query_, new_tracks_, max_mb_, min_duration_})
    connect(field, &QLineEdit::textChanged, this, [this] {
      // textChanged also fires for setText. Without this check, fill would save a mixture of new
      // and old fields after each one it sets.
      if (!filling_) save_draft();
    });
  connect(profile_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) on_profile_changed();
  });
  connect(start_button_, &QPushButton::clicked, this, &SearchWindow::start);
  connect(queue_button, &QPushButton::clicked, this, &SearchWindow::queue);
  connect(goal_button, &QPushButton::clicked, this, &SearchWindow::start_goal);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

// A field takes two grid columns, the label in `column` and the entry in the next: column 2 uses 2
// and 3, so the next field in that row starts at 4.
QLineEdit* SearchWindow::add_field(QGridLayout* grid, int row, int column,
                                   std::string_view label_key, std::string_view tooltip_key,
                                   int chars) {
  auto* label = new QLabel(text(lang_, label_key));
  auto* entry = new QLineEdit;
  set_chars_wide(entry, chars);
  entry->setAccessibleName(text(lang_, label_key));
  label->setBuddy(entry);
  attach_tooltip(label, text(lang_, tooltip_key));
  attach_tooltip(entry, text(lang_, tooltip_key));
  grid->addWidget(label, row, column);
  grid->addWidget(entry, row, column + 1);
  return entry;
}

void SearchWindow::append(const QString& piece) {
  // A separate cursor inserts the text, so a selection the person made in the log for copying
  // isn't moved. No line break is added; pieces join exactly as they arrive.
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(piece);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

QString SearchWindow::log_text() const { return log_->toPlainText(); }

QString SearchWindow::profile_label(const QString& key) const {
  return search_profile_label(key, lang_);
}

QString SearchWindow::selected_profile_key() const {
  const QString key = profile_->currentData().toString();
  return search_profile_key(key);
}

SearchForm SearchWindow::form() const {
  return {query_->text(), new_tracks_->text(), max_mb_->text(), min_duration_->text(),
          selected_profile_key()};
}

// Sets all fields without saving; a caller that wants the result stored must call save_draft
// itself.
void SearchWindow::fill(const SearchForm& form) {
  filling_ = true;
  query_->setText(form.query);
  new_tracks_->setText(form.new_tracks);
  max_mb_->setText(form.max_mb);
  min_duration_->setText(form.min_duration);
  const int index = profile_->findData(search_profile_key(form.profile));
  // findData gives -1 for a key that isn't in the list, and max turns that into 0, the first
  // profile.
  profile_->setCurrentIndex(std::max(0, index));
  filling_ = false;
}

void SearchWindow::set_form(const SearchForm& form) {
  // Compared before anything is set, since the answer decides whether the combo box is touched at
  // all.
  const bool profile_changes = search_profile_key(form.profile) != selected_profile_key();
  // filling_ stays false here, unlike in fill, so each text that differs triggers save_draft. The
  // profile comes last, so that on_profile_changed applies its defaults to the new texts and not
  // to the old ones.
  query_->setText(form.query);
  new_tracks_->setText(form.new_tracks);
  max_mb_->setText(form.max_mb);
  min_duration_->setText(form.min_duration);
  if (profile_changes)
    profile_->setCurrentIndex(std::max(0, profile_->findData(search_profile_key(form.profile))));
}

// Works on a copy of the form and writes it back through fill, so the handlers stay quiet.
// on_profile_changed therefore saves afterwards, while the constructor does not.
void SearchWindow::apply_profile_defaults(const QString& key, bool force) {
  SearchForm f = form();
  apply_profile_defaults_to(f, key, force);
  fill(f);
}

void SearchWindow::on_profile_changed() {
  // The key is stored on its own first, because save_draft stores nothing when the other fields
  // don't yield a draft; the chosen profile is kept even then.
  session_.settings().set_text(settings_keys::search_profile, selected_profile_key());
  apply_profile_defaults(selected_profile_key(), false);
  save_draft();
}

void SearchWindow::save_draft() {
  // Runs on every keystroke, so an unfinished entry is passed over silently. Messages are left to
  // values().
  if (const auto draft = search_draft(form())) store_search_values(session_.settings(), *draft);
}

std::optional<SearchValues> SearchWindow::values() {
  const auto read = search_values(form());
  if (!read) {
    const QString message = text(lang_, read.error());
    // The error is a text key as well as a code: it picks the message, and an invalid number is
    // shown as an error, the rest as a warning.
    if (read.error() == "invalid_number")
      controller_.dialogs().show_error(text(lang_, "search_title"), message, this);
    else
      controller_.dialogs().show_warning(text(lang_, "search_title"), message, this);
    return std::nullopt;
  }
  store_search_values(session_.settings(), *read);
  return *read;
}

void SearchWindow::queue() {
  const auto v = values();
  if (!v) return;
  // The log line appears only when the controller reports that the item was added.
  if (controller_.add_search_queue_item(
          {v->query, v->profile, v->new_tracks, v->max_mb, v->min_duration}))
    append(text(lang_, "queue_added") + QStringLiteral("\n"));
}

void SearchWindow::start() {
  if (const auto v = values()) controller_.start_search(this, *v);
}

void SearchWindow::start_goal() {
  // Nothing may follow this call that needs the window, as the controller closes it when goal mode
  // starts.
  if (const auto v = values()) controller_.start_goal(this, *v);
}

void SearchWindow::set_running(bool running) {
  // Kept for closeEvent, which tells the person that the run goes on. Only Start is disabled;
  // Queue and goal mode stay available during a run.
  running_ = running;
  start_button_->setEnabled(!running);
}

// Closed during its run: the run goes on without the window, and the person is told so.
void SearchWindow::closeEvent(QCloseEvent* event) {
  if (running_) session_.set_status(text(lang_, "search_window_closed_running"));
  QDialog::closeEvent(event);
}

// ---- the goal dialog ----

SearchGoalDialog::SearchGoalDialog(QWidget* parent, Session& session, Dialogs& dialogs)
    : QDialog(parent), session_(session), dialogs_(dialogs) {
  const QString lang = session_.lang();
  setWindowTitle(text(lang, "search_goal_title"));
  setAccessibleName(text(lang, "search_goal_title"));
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  if (parent) setWindowIcon(parent->windowIcon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  const auto add = [&](int row, std::string_view key) {
    auto* label = new QLabel(text(lang, key));
    auto* entry = new QLineEdit;
    set_chars_wide(entry, 12);
    entry->setAccessibleName(text(lang, key));
    label->setBuddy(entry);
    grid->addWidget(label, row, 0);
    grid->addWidget(entry, row, 1);
    return entry;
  };
  new_tracks_ = add(0, "search_goal_new");
  growth_ = add(1, "search_goal_growth");
  minutes_ = add(2, "search_goal_minutes");
  layout->addLayout(grid);
  layout->addSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  QPushButton* start = add_button(buttons, text(lang, "search_goal_start"));
  QPushButton* close = add_button(buttons, text(lang, "close"));
  start->setDefault(true);  // Enter starts; Escape closes as in every dialog
  layout->addLayout(buttons);
  // Filled before the connections are made. This set_form works silently, unlike the one of
  // SearchWindow.
  set_form(goal_form_from_settings(session_.settings()));
  for (QLineEdit* field : {new_tracks_, growth_, minutes_})
    connect(field, &QLineEdit::textChanged, this, [this] {
      if (!filling_) save_draft();
    });
  connect(start, &QPushButton::clicked, this, &SearchGoalDialog::ok);
  connect(close, &QPushButton::clicked, this, &SearchGoalDialog::cancel);
  // The size must be fixed before the move below, which centres by width() and height().
  setFixedSize(sizeHint().expandedTo(QSize(320, 160)));
  if (parent) {
    const QRect main = parent->window()->geometry();
    // Centred over the parent's window, but at least 40 pixels in from its left and top edges.
    // With a dialog 320 wide, a window of 1000 gives an offset of 340; one of 380 would give 30
    // and so gets 40.
    move(main.left() + std::max(40, (main.width() - width()) / 2),
         main.top() + std::max(40, (main.height() - height()) / 2));
  }
  new_tracks_->setFocus();
}

// exec blocks until the dialog ends, and the result is copied out before the local dialog is
// destroyed. Closing with Escape leaves it empty, since only ok() fills it.
std::optional<GoalSettings> SearchGoalDialog::ask(QWidget* parent, Session& session,
                                                  Dialogs& dialogs) {
  SearchGoalDialog dialog(parent, session, dialogs);
  dialog.exec();
  return dialog.result_goal();
}

GoalForm SearchGoalDialog::form() const {
  return {new_tracks_->text(), growth_->text(), minutes_->text()};
}

void SearchGoalDialog::set_form(const GoalForm& form) {
  filling_ = true;
  new_tracks_->setText(form.new_tracks);
  growth_->setText(form.growth_percent);
  minutes_->setText(form.max_minutes);
  filling_ = false;
}

void SearchGoalDialog::ok() {
  const auto goal = goal_values(form());
  if (!goal) {
    dialogs_.show_error(text(session_.lang(), "search_goal_title"),
                        text(session_.lang(), "invalid_number"), this);
    // The dialog stays open with the typed text, so the person can correct it.
    return;
  }
  store_goal_values(session_.settings(), *goal);
  // Set before accept, which ends the exec that ask() waits in.
  result_ = goal;
  accept();
}

void SearchGoalDialog::save_draft() {
  if (const auto goal = goal_values(form())) store_goal_values(session_.settings(), *goal);
}

// Drops only the result. Valid values typed before cancelling were already stored by save_draft
// and appear again next time.
void SearchGoalDialog::cancel() {
  result_.reset();
  reject();
}

}  // namespace sonvale
