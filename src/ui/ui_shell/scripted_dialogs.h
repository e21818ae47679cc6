#pragma once
// Dialogs for tests: answers come from a queue and every question is recorded with the exact
// words a person would have seen. A question that finds no fitting answer is an error of the
// test: it is recorded, reported with qWarning (tests make that fatal with failOnWarning) and
// answered with the cautious default (no, cancel, nothing).

#include <deque>

#include "ui/ui_shell/dialogs.h"

namespace sonvale {

enum class DialogKind {
  status,
  info,
  warning,
  error,
  yes_no,
  yes_no_cancel,
  integer,
  real,
  text,
  open_file,
  save_file,
  folder
};

// "info", "yes_no_cancel", ... for messages and test output.
QString dialog_kind_name(DialogKind kind);

struct AskedDialog {
  DialogKind kind = DialogKind::status;
  QString title;
  QString text;     // message, question or prompt; the status text for a status entry
  QString initial;  // prompts: the prefilled answer as shown
  std::optional<double> min, max;   // number prompts
  QString start_dir;                // choosers
  std::vector<FileFilter> filters;  // file choosers
  QString initial_name;             // save chooser
  QWidget* owner = nullptr;
};

class ScriptedDialogs final : public Dialogs {
 public:
  // Queued answers, consumed in order by the questions, prompts and choosers (messages and the
  // status line take none).
  ScriptedDialogs& answer_yes() { return push({Scripted::answer, Answer::yes}); }
  ScriptedDialogs& answer_no() { return push({Scripted::answer, Answer::no}); }
  // Cancels a yes/no/cancel question, a prompt or a chooser.
  ScriptedDialogs& answer_cancel() { return push({Scripted::cancelled, Answer::cancel}); }
  ScriptedDialogs& answer_integer(long long value) {
    return push({Scripted::integer, Answer::cancel, value, double(value)});
  }
  ScriptedDialogs& answer_real(double value) {
    return push({Scripted::real, Answer::cancel, 0, value});
  }
  ScriptedDialogs& answer_text(const QString& value) {
    return push({Scripted::text, Answer::cancel, 0, 0.0, value});
  }
  ScriptedDialogs& answer_path(const QString& path) {
    return push({Scripted::path, Answer::cancel, 0, 0.0, path});
  }

  // Everything shown, in order, status entries included.
  const std::vector<AskedDialog>& asked() const { return asked_; }
  std::vector<AskedDialog> asked(DialogKind kind) const;
  // Texts of every entry of one kind, in order.
  QStringList texts(DialogKind kind) const;
  QString status() const { return status_; }  // the status line as it stands
  QStringList errors() const { return errors_; }
  int unused_answers() const { return int(answers_.size()); }
  void clear();

 protected:
  void status_impl(const QString& text) override;
  void message_impl(MessageKind kind, const QString& title, const QString& text,
                    QWidget* owner) override;
  Answer question_impl(QuestionKind kind, const QString& title, const QString& text,
                       QWidget* owner) override;
  std::optional<long long> integer_impl(const NumberPrompt<long long>& prompt,
                                        QWidget* owner) override;
  std::optional<double> real_impl(const NumberPrompt<double>& prompt, QWidget* owner) override;
  std::optional<QString> text_impl(const TextPrompt& prompt, QWidget* owner) override;
  QString chooser_impl(const ChooserRequest& request, QWidget* owner) override;

 private:
  struct Scripted {
    enum Type { missing, answer, cancelled, integer, real, text, path };
    Scripted(Type t = missing, Answer a = Answer::cancel, long long i = 0, double r = 0.0,
             QString s = {})
        : type(t), yes_no(a), integer_value(i), real_value(r), text_value(std::move(s)) {}
    Type type;
    Answer yes_no;
    long long integer_value;
    double real_value;
    QString text_value;
  };

  ScriptedDialogs& push(Scripted answer) {
    answers_.push_back(std::move(answer));
    return *this;
  }
  // Records the question and hands out the next answer; `missing` (with the error recorded)
  // when the queue is empty.
  Scripted take(const AskedDialog& question);
  void fail(const AskedDialog& question, const QString& why);

  std::deque<Scripted> answers_;
  std::vector<AskedDialog> asked_;
  QString status_;
  QStringList errors_;
};

}  // namespace sonvale
