// The toolbar above the table, in two rows: the filter entry with the curation filter and two
// windows above, the player and curation buttons and the search below. At the smallest window
// (960 x 580) every label stays whole in both languages and the filter entry keeps room to type.
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/foundation/paths.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/popups.h"
#include "ui/ui_shell/tooltip.h"

namespace sonvale {

namespace {

// Builds the toolbar and keeps the names and widths of its controls in step with the language.
// build_toolbar creates the widgets, stores them in the shared ui_ and binds the buttons to
// commands; the two helpers above it give buttons a steady width. name_controls runs on each
// language change and also names the table, the details and the working folder button, which are
// made elsewhere and must exist by then.
constexpr int kFilterMinWidth = 200;

// The symbol is read as UTF-8. The colours are style sheet values for the text, the resting
// background and the background while pressed.
struct CurationButtonStyle {
  const char* symbol;
  const char* fg;
  const char* bg;
  const char* pressed;
};

// Returns a button without a parent; the layout it is added to gives it one.
QPushButton* curation_button(const CurationButtonStyle& s) {
  auto* b = new QPushButton(QString::fromUtf8(s.symbol));
  b->setFont(bold_font(11));
  // The font is set first because the width is computed from it: an average character of 8 pixels
  // gives 8 * 3 + 18 = 42. The fixed width makes the marks equally wide although their symbols
  // differ.
  b->setFixedWidth(b->fontMetrics().averageCharWidth() * 3 + 18);
  // The border takes the colour of the background, so that outset and inset make the button look
  // raised at rest and sunken while pressed.
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 2px outset %2; "
                                  "padding: 2px 4px; } QPushButton:pressed { background: %3; "
                                  "border: 2px inset %3; }")
                       .arg(QLatin1String(s.fg), QLatin1String(s.bg), QLatin1String(s.pressed)));
  return b;
}

// Wide enough for each of its labels, so that switching between them moves no other button.
void fit_labels(QPushButton* button, const QStringList& labels) {
  // Each label is tried on the button itself, because sizeHint includes the font, the style and
  // the padding. Hints of 48 and 66 pixels give a minimum of 66. The text on show is put back at
  // the end, and the minimum is replaced on every call, so it can shrink again in a language with
  // shorter labels.
  const QString current = button->text();
  int widest = 0;
  for (const QString& label : labels) {
    button->setText(label);
    widest = std::max(widest, button->sizeHint().width());
  }
  button->setText(current);
  button->setMinimumWidth(widest);
}

}  // namespace

QWidget* MusicLibraryApp::build_toolbar() {
  auto* bar = new QWidget;
  auto* outer = new QHBoxLayout(bar);
  outer->setContentsMargins(8, 6, 8, 6);
  outer->setSpacing(8);
  const QString logo = paths()->LOGO_PATH;
  // A missing file or an unreadable image leaves the logo out, and ui_.logo_label is then not
  // assigned here.
  if (QFileInfo(logo).isFile()) {
    const QPixmap pixmap(logo);
    if (!pixmap.isNull()) {
      ui_.logo_label = new QLabel;
      ui_.logo_label->setPixmap(pixmap);
      outer->addWidget(ui_.logo_label);
    }
  }
  auto* rows = new QVBoxLayout;
  rows->setSpacing(4);
  auto* top = new QHBoxLayout;
  auto* bottom = new QHBoxLayout;
  // The layouts add no gaps of their own; every distance in the rows comes from an explicit
  // addSpacing.
  top->setSpacing(0);
  bottom->setSpacing(0);
  rows->addLayout(top);
  rows->addLayout(bottom);
  outer->addLayout(rows, 1);

  ui_.filter_label = new QLabel(t("filter"));
  top->addWidget(ui_.filter_label);
  top->addSpacing(6);
  ui_.filter_entry =
      new QLineEdit(setting_text(session_->settings().map(), settings_keys::search_filter));
  ui_.filter_entry->setMinimumWidth(kFilterMinWidth);
  ui_.filter_entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // textEdited fires for typing only, so text set by code does not start the filter.
  connect(ui_.filter_entry, &QLineEdit::textEdited, this,
          [this] { catalog_table_->on_search_filter_changed(); });
  // The only stretching item in this row, so the filter entry takes all the width the others
  // leave.
  top->addWidget(ui_.filter_entry, 1);
  top->addSpacing(12);

  // The slot is a reference to the pointer in ui_, so the new button is stored there before it is
  // bound to its command. Each button leaves 3 pixels after it.
  const auto add_button = [&](QHBoxLayout* row, QPushButton*& slot, std::string_view key,
                              CommandId command) {
    slot = new QPushButton(t(key));
    slot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sized by their text, not by the style's minimum button width.
    slot->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 6px; }"));
    bind_button(slot, command);
    row->addWidget(slot);
    row->addSpacing(3);
  };
  ui_.curation_filter_label = new QLabel(t("curation_filter"));
  top->addWidget(ui_.curation_filter_label);
  top->addSpacing(4);
  ui_.curation_filter_combo = new QComboBox;
  ui_.curation_filter_combo->setEditable(false);
  // Room for about twelve characters: an average of 7 pixels gives 7 * 12 + 12 = 96.
  ui_.curation_filter_combo->setMinimumWidth(
      ui_.curation_filter_combo->fontMetrics().averageCharWidth() * 12 + 12);
  // Takes no argument and works on the combo box in ui_, so it has to follow the assignment above.
  // The activated signal connected next reports only choices made by the person.
  catalog_table_->configure_curation_filter_combo();
  connect(ui_.curation_filter_combo, &QComboBox::activated, catalog_table_,
          &CatalogTable::on_curation_filter_changed);
  top->addWidget(ui_.curation_filter_combo);
  top->addSpacing(12);
  add_button(top, ui_.html_button, text_key("html_window"), CommandId::open_html_window);
  add_button(top, ui_.stats_button, text_key("stats"), CommandId::show_stats);

  add_button(bottom, ui_.play_button, text_key("play"), CommandId::play_selected);
  add_button(bottom, ui_.autoplay_button, text_key("autoplay"), CommandId::toggle_autoplay);
  add_button(bottom, ui_.previous_button, text_key("previous_track"),
             CommandId::play_previous_track);
  add_button(bottom, ui_.next_button, text_key("next_track"), CommandId::play_next_track);
  add_button(bottom, ui_.middle_button, text_key("middle_track"), CommandId::play_middle_track);
  add_button(bottom, ui_.pause_button, text_key("pause"), CommandId::pause_resume_audio);
  add_button(bottom, ui_.stop_button, text_key("stop"), CommandId::stop_audio);
  ui_.favorite_button = curation_button({"\u2605", "#ffffff", "#15803d", "#166534"});
  ui_.reject_button = curation_button({"\u2715", "#ffffff", "#b91c1c", "#991b1b"});
  ui_.neutral_button = curation_button({"\u25cb", "#111827", "#facc15", "#eab308"});
  const std::pair<QPushButton*, std::string_view> curation_marks[] = {
      {ui_.favorite_button, text_key("curation_hover_favorite")},
      {ui_.reject_button, text_key("curation_hover_reject")},
      {ui_.neutral_button, text_key("curation_hover_neutral")}};
  // In the same order as curation_marks; the loop pairs the two by index.
  const CommandId commands_for[] = {CommandId::curate_favorite, CommandId::curate_reject,
                                    CommandId::curate_neutral};
  // add_button already left 3 pixels after the stop button, so 7 more make a gap of 10.
  bottom->addSpacing(10 - 3);
  for (int i = 0; i < 3; ++i) {
    auto [button, hover] = curation_marks[i];
    // The tooltip gets a function instead of a text, so the words are translated when they are
    // asked for.
    attach_tooltip(button, [this, hover] { return t(hover); });
    bind_button(button, commands_for[i]);
    bottom->addWidget(button);
    bottom->addSpacing(2);
  }
  // Takes up the free width and so pushes the search button to the right end of the row.
  bottom->addStretch(1);
  add_button(bottom, ui_.search_button, text_key("search_more"), CommandId::search_more_music);
  // Only connected and not called here, because name_controls uses widgets that this function does
  // not create.
  connect(&session(), &Session::language_changed, this, [this] { name_controls(); });
  return bar;
}

// The names a screen reader gives the controls without a text of their own, and the widths of
// the buttons whose label changes, in the current language.
void MusicLibraryApp::name_controls() {
  ui_.tree->setAccessibleName(t("catalog_table_name"));
  ui_.details->setAccessibleName(t("details_name"));
  ui_.working_folder_button->setAccessibleName(t("working_folder_change"));
  ui_.filter_entry->setAccessibleName(t("filter"));
  ui_.curation_filter_combo->setAccessibleName(t("curation_filter"));
  ui_.favorite_button->setAccessibleName(t("curation_hover_favorite"));
  ui_.reject_button->setAccessibleName(t("curation_hover_reject"));
  ui_.neutral_button->setAccessibleName(t("curation_hover_neutral"));
  // Both buttons switch between two labels. The widths are measured in the current language, so
  // they have to be taken again after each change of it.
  fit_labels(ui_.pause_button, {t("pause"), t("resume")});
  fit_labels(ui_.autoplay_button, {t("autoplay"), t("autoplay_stop")});
}

}  // namespace sonvale
