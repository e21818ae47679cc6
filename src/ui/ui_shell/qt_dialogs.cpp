/*
 * Carries out the dialog requests of the controllers with Qt's own message boxes and file dialogs
 * and with PromptDialog. Each call blocks in a nested event loop until the person answers.
 * Dismissed number and text prompts come back as an empty optional, a dismissed file choice as an
 * empty string. Button and refusal texts use lang_, as it is when the dialog opens.
 */
#include "ui/ui_shell/qt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"
#include "core/foundation/typed_numbers.h"
#include "ui/ui_shell/prompt_dialog.h"

namespace sonvale {

namespace {

// The initial value and the limits named in a refusal share this format, so they look alike to the
// person.
QString real_text(double value) { return QString::fromStdString(json::format_real(value)); }

// Returns an empty string when the value is acceptable, as PromptDialog expects of a check. Both
// limits are inclusive and optional: with a minimum of 1, the value 0 is refused and 1 passes.
template <typename T>
QString range_refusal(T value, const NumberPrompt<T>& prompt, const QString& lang,
                      QString (*show)(T)) {
  if (prompt.min && value < *prompt.min)
    return text_filled(lang, "prompt_at_least", {{"value", show(*prompt.min)}});
  if (prompt.max && value > *prompt.max)
    return text_filled(lang, "prompt_at_most", {{"value", show(*prompt.max)}});
  return {};
}

QString integer_text(long long value) { return QString::number(value); }

QMessageBox::Icon icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::info:
      return QMessageBox::Information;
    case MessageKind::warning:
      return QMessageBox::Warning;
    case MessageKind::error:
      return QMessageBox::Critical;
  }
  // Reached only by a value outside the listed kinds; the box then has no icon.
  return QMessageBox::NoIcon;
}

}  // namespace

QtDialogs::QtDialogs(QWidget* parent, const QString& lang) : parent_(parent), lang_(lang) {}

// Builds Qt's filter syntax: a label "Audio" with the patterns *.mp3 and *.flac becomes "Audio
// (*.mp3 *.flac)", and several filters are joined by ";;".
QString QtDialogs::filter_string(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    // The pattern *.* would leave out names without a dot, so it is turned into a plain *.
    for (const QString& pattern : filter.patterns)
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    parts << filter.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                 QLatin1Char(')');
  }
  return parts.join(QStringLiteral(";;"));
}

void QtDialogs::status_impl(const QString& text) {
  if (status_callback_) status_callback_(text);
}

void QtDialogs::message_impl(MessageKind kind, const QString& title, const QString& text,
                             QWidget* owner) {
  QMessageBox box(icon_of(kind), title, text, QMessageBox::Ok, owner_or_parent(owner));
  // Messages carry outside text (a remote version, a file name, an error): never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

Answer QtDialogs::question_impl(QuestionKind kind, const QString& title, const QString& text,
                                QWidget* owner) {
  const bool with_cancel = kind == QuestionKind::yes_no_cancel;
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (with_cancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, title, text, buttons, owner_or_parent(owner));
  box.setTextFormat(Qt::PlainText);
  // The parameter `text` hides the function of that name, hence the qualified call.
  box.button(QMessageBox::Yes)->setText(sonvale::text(lang_, "answer_yes"));
  box.button(QMessageBox::No)->setText(sonvale::text(lang_, "answer_no"));
  if (with_cancel) box.button(QMessageBox::Cancel)->setText(sonvale::text(lang_, "answer_cancel"));
  box.setDefaultButton(QMessageBox::Yes);
  // Escape and the window's close button count as the mildest answer on offer: Cancel if there is
  // one, otherwise No.
  box.setEscapeButton(with_cancel ? QMessageBox::Cancel : QMessageBox::No);
  const int result = box.exec();
  if (result == QMessageBox::Yes) return Answer::yes;
  // Without a Cancel button, whatever is not Yes counts as no, so the caller of a yes/no question
  // does not get Answer::cancel.
  if (result == QMessageBox::No || !with_cancel) return Answer::no;
  return Answer::cancel;
}

// The check tests the form first and the range second, so "abc" is told to be a whole number and a
// number outside the limits gets the limit it broke.
std::optional<long long> QtDialogs::integer_impl(const NumberPrompt<long long>& prompt,
                                                 QWidget* owner) {
  PromptDialog dialog(owner_or_parent(owner), prompt.title, prompt.prompt,
                      QString::number(prompt.initial), lang_, [&](const QString& entered) {
                        const auto value = parse_whole_number(entered);
                        if (!value) return text(lang_, "prompt_whole_number");
                        return range_refusal(*value, prompt, lang_, &integer_text);
                      });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The dialog keeps only the text, so it is parsed again here; the check has already accepted
  // this same text.
  return parse_whole_number(dialog.value());
}

std::optional<double> QtDialogs::real_impl(const NumberPrompt<double>& prompt, QWidget* owner) {
  PromptDialog dialog(owner_or_parent(owner), prompt.title, prompt.prompt,
                      real_text(prompt.initial), lang_, [&](const QString& entered) {
                        const auto value = parse_decimal(entered);
                        if (!value) return text(lang_, "prompt_number");
                        return range_refusal(*value, prompt, lang_, &real_text);
                      });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return parse_decimal(dialog.value());
}

// An empty text that was confirmed is returned as an empty string, distinct from the empty
// optional of a cancelled prompt.
std::optional<QString> QtDialogs::text_impl(const TextPrompt& prompt, QWidget* owner) {
  PromptDialog dialog(owner_or_parent(owner), prompt.title, prompt.prompt, prompt.initial, lang_,
                      {});
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.value();
}

QString QtDialogs::chooser_impl(const ChooserRequest& request, QWidget* owner) {
  QWidget* parent = owner_or_parent(owner);
  switch (request.kind) {
    case ChooserKind::open_file:
      return QFileDialog::getOpenFileName(parent, request.title, request.start_dir,
                                          filter_string(request.filters));
    case ChooserKind::folder:
      return QFileDialog::getExistingDirectory(parent, request.title, request.start_dir);
    // The dialog is built by hand because Qt's one-call save function has no way to set a default
    // suffix. With the suffix "csv", the typed name "list" becomes "list.csv".
    case ChooserKind::save_file: {
      QFileDialog dialog(parent, request.title, request.start_dir, filter_string(request.filters));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      if (!request.default_suffix.isEmpty()) dialog.setDefaultSuffix(request.default_suffix);
      if (!request.initial_name.isEmpty()) dialog.selectFile(request.initial_name);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
      return dialog.selectedFiles().constFirst();
    }
  }
  return {};
}

}  // namespace sonvale
