/*
 * Stands in for real dialogs by recording each request and answering from a queue. Messages and
 * status texts are only recorded; questions, prompts and choosers build a record, pass it to
 * take() and check that the answer's type fits. Answers must be queued before the code that asks
 * runs, in the order it asks. Any mismatch ends in fail() and the same result as a refusal, so the
 * caller carries on and the error list tells what went wrong.
 */
#include "ui/ui_shell/scripted_dialogs.h"

#include <QDebug>

#include "core/foundation/json_io.h"

namespace sonvale {

QString dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::status:
      return QStringLiteral("status");
    case DialogKind::info:
      return QStringLiteral("info");
    case DialogKind::warning:
      return QStringLiteral("warning");
    case DialogKind::error:
      return QStringLiteral("error");
    case DialogKind::yes_no:
      return QStringLiteral("yes_no");
    case DialogKind::yes_no_cancel:
      return QStringLiteral("yes_no_cancel");
    case DialogKind::integer:
      return QStringLiteral("integer");
    case DialogKind::real:
      return QStringLiteral("real");
    case DialogKind::text:
      return QStringLiteral("text");
    case DialogKind::open_file:
      return QStringLiteral("open_file");
    case DialogKind::save_file:
      return QStringLiteral("save_file");
    case DialogKind::folder:
      return QStringLiteral("folder");
  }
  // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
  return QStringLiteral("?");
}

std::vector<AskedDialog> ScriptedDialogs::asked(DialogKind kind) const {
  std::vector<AskedDialog> out;
  for (const AskedDialog& entry : asked_)
    if (entry.kind == kind) out.push_back(entry);
  return out;
}

QStringList ScriptedDialogs::texts(DialogKind kind) const {
  QStringList out;
  for (const AskedDialog& entry : asked_)
    if (entry.kind == kind) out << entry.text;
  return out;
}

// Unused answers go too, so nothing queued for an earlier step can answer a later question.
void ScriptedDialogs::clear() {
  answers_.clear();
  asked_.clear();
  errors_.clear();
  status_.clear();
}

// Builds one line such as: ScriptedDialogs: no answer queued for yes_no "Delete": "Are you sure?".
// It is kept in errors_ and also logged, with noquote() so that the inner quotes are not escaped.
void ScriptedDialogs::fail(const AskedDialog& question, const QString& why) {
  const QString message = QStringLiteral("ScriptedDialogs: ") + why + QStringLiteral(" for ") +
                          dialog_kind_name(question.kind) + QStringLiteral(" \"") + question.title +
                          QStringLiteral("\": \"") + question.text + QStringLiteral("\"");
  errors_ << message;
  qWarning().noquote() << message;
}

// The question is recorded before the queue is looked at, so it shows up in asked() even when
// nothing answers it. An answer is removed before its type is checked and never put back: with a
// text and then a yes queued, a yes/no question uses up the text and fails, and the next question
// gets the yes.
ScriptedDialogs::Scripted ScriptedDialogs::take(const AskedDialog& question) {
  asked_.push_back(question);
  if (answers_.empty()) {
    fail(question, QStringLiteral("no answer queued"));
    return {};
  }
  Scripted answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::status_impl(const QString& text) {
  status_ = text;
  // The values follow the field order of AskedDialog: kind, title, text, initial, min, max,
  // start_dir, filters, initial_name, owner. A field inserted in the middle shifts every such list
  // in this class. status_ keeps just the latest text, asked_ the whole sequence.
  asked_.push_back({DialogKind::status, {}, text, {}, {}, {}, {}, {}, {}, nullptr});
}

void ScriptedDialogs::message_impl(MessageKind kind, const QString& title, const QString& text,
                                   QWidget* owner) {
  const DialogKind asked_kind = kind == MessageKind::info      ? DialogKind::info
                                : kind == MessageKind::warning ? DialogKind::warning
                                                               : DialogKind::error;
  asked_.push_back({asked_kind, title, text, {}, {}, {}, {}, {}, {}, owner});
}

Answer ScriptedDialogs::question_impl(QuestionKind kind, const QString& title, const QString& text,
                                      QWidget* owner) {
  const bool with_cancel = kind == QuestionKind::yes_no_cancel;
  AskedDialog question{with_cancel ? DialogKind::yes_no_cancel : DialogKind::yes_no,
                       title,
                       text,
                       {},
                       {},
                       {},
                       {},
                       {},
                       {},
                       owner};
  // Without a cancel button the cautious answer is no.
  const Answer fallback = with_cancel ? Answer::cancel : Answer::no;
  const auto answer = take(question);
  // take() has already reported the empty queue; calling fail() here would list the same error
  // twice.
  if (answer.type == Scripted::missing) return fallback;
  if (answer.type == Scripted::answer) return answer.yes_no;
  // A queued cancel fits only a question that offers it. For a plain yes/no question it falls
  // through to the error and yields no.
  if (with_cancel && answer.type == Scripted::cancelled) return Answer::cancel;
  fail(question, QStringLiteral("queued answer does not fit"));
  return fallback;
}

std::optional<long long> ScriptedDialogs::integer_impl(const NumberPrompt<long long>& prompt,
                                                       QWidget* owner) {
  AskedDialog question{DialogKind::integer,
                       prompt.title,
                       prompt.prompt,
                       QString::number(prompt.initial),
                       {},
                       {},
                       {},
                       {},
                       {},
                       owner};
  // Limits must be filled in before take(), which stores a copy of the question. The doubles are
  // for the record only; the check below compares the original whole numbers, which a double may
  // round when they are very large.
  if (prompt.min) question.min = double(*prompt.min);
  if (prompt.max) question.max = double(*prompt.max);
  const auto answer = take(question);
  if (answer.type == Scripted::missing || answer.type == Scripted::cancelled) return std::nullopt;
  if (answer.type != Scripted::integer) {
    fail(question, QStringLiteral("queued answer is not a whole number"));
    return std::nullopt;
  }
  // The real prompt never lets such a value through.
  const long long value = answer.integer_value;
  // Both limits are inclusive and either may be absent: with 1 to 10, the answer 10 passes and 11
  // fails.
  if ((prompt.min && value < *prompt.min) || (prompt.max && value > *prompt.max)) {
    fail(question, QStringLiteral("queued answer lies outside the prompt's limits"));
    return std::nullopt;
  }
  return value;
}

std::optional<double> ScriptedDialogs::real_impl(const NumberPrompt<double>& prompt,
                                                 QWidget* owner) {
  AskedDialog question{DialogKind::real,
                       prompt.title,
                       prompt.prompt,
                       QString::fromStdString(json::format_real(prompt.initial)),
                       prompt.min,
                       prompt.max,
                       {},
                       {},
                       {},
                       owner};
  const auto answer = take(question);
  if (answer.type == Scripted::missing || answer.type == Scripted::cancelled) return std::nullopt;
  // A whole number also fits here, since answer_integer(3) stores 3.0 as the real value. The
  // reverse does not hold: answer_real(3.0) fails an integer prompt.
  if (answer.type != Scripted::real && answer.type != Scripted::integer) {
    fail(question, QStringLiteral("queued answer is not a number"));
    return std::nullopt;
  }
  const double value = answer.real_value;
  if ((prompt.min && value < *prompt.min) || (prompt.max && value > *prompt.max)) {
    fail(question, QStringLiteral("queued answer lies outside the prompt's limits"));
    return std::nullopt;
  }
  return value;
}

std::optional<QString> ScriptedDialogs::text_impl(const TextPrompt& prompt, QWidget* owner) {
  AskedDialog question{
      DialogKind::text, prompt.title, prompt.prompt, prompt.initial, {}, {}, {}, {}, {}, owner};
  const auto answer = take(question);
  if (answer.type == Scripted::missing || answer.type == Scripted::cancelled) return std::nullopt;
  // An empty text is a valid answer and differs from a cancelled prompt, which gives nullopt.
  if (answer.type == Scripted::text) return answer.text_value;
  fail(question, QStringLiteral("queued answer is not a text"));
  return std::nullopt;
}

QString ScriptedDialogs::chooser_impl(const ChooserRequest& request, QWidget* owner) {
  const DialogKind kind = request.kind == ChooserKind::open_file   ? DialogKind::open_file
                          : request.kind == ChooserKind::save_file ? DialogKind::save_file
                                                                   : DialogKind::folder;
  // Choosers have no message text, so an error about one shows its title followed by empty quotes.
  AskedDialog question{
      kind, request.title, {}, {}, {}, {}, request.start_dir, request.filters, request.initial_name,
      owner};
  const auto answer = take(question);
  // An empty string means nothing was chosen, so a queued empty path looks the same to the caller
  // as a cancel.
  if (answer.type == Scripted::missing || answer.type == Scripted::cancelled) return {};
  if (answer.type == Scripted::path) return answer.text_value;
  fail(question, QStringLiteral("queued answer is not a path"));
  return {};
}

}  // namespace sonvale
