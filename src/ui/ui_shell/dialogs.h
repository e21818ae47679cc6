#pragma once
// The narrow interface through which the application talks to the person: the status line,
// message boxes, questions, prompts and file choosers. The real one shows Qt dialogs; tests
// install a scripted one that answers from a queue and records every question.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace sonvale {

// One entry of a file chooser's type list, e.g. {"ZIP", {"*.zip"}}.
struct FileFilter {
  QString label;
  QStringList patterns;
};

enum class MessageKind { info, warning, error };
enum class QuestionKind { yes_no, yes_no_cancel };
enum class Answer { yes, no, cancel };
enum class ChooserKind { open_file, save_file, folder };

// What a number prompt asks; limits are inclusive and optional.
template <typename T>
struct NumberPrompt {
  QString title;
  QString prompt;
  T initial{};
  std::optional<T> min;
  std::optional<T> max;
};

struct TextPrompt {
  QString title;
  QString prompt;
  QString initial;
};

struct ChooserRequest {
  ChooserKind kind = ChooserKind::open_file;
  QString title;
  QString start_dir;
  std::vector<FileFilter> filters;  // files only
  QString initial_name;             // save only
  QString default_suffix;           // save only, without the dot
};

// Every call may name the window that owns the dialog; nullptr means the main window.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  void set_status(const QString& text) { status_impl(text); }

  void show_info(const QString& title, const QString& text, QWidget* owner = nullptr) {
    message_impl(MessageKind::info, title, text, owner);
  }
  void show_warning(const QString& title, const QString& text, QWidget* owner = nullptr) {
    message_impl(MessageKind::warning, title, text, owner);
  }
  void show_error(const QString& title, const QString& text, QWidget* owner = nullptr) {
    message_impl(MessageKind::error, title, text, owner);
  }

  // Closing the box counts as no.
  bool ask_yes_no(const QString& title, const QString& text, QWidget* owner = nullptr) {
    return question_impl(QuestionKind::yes_no, title, text, owner) == Answer::yes;
  }
  // Closing the box counts as cancel.
  Answer ask_yes_no_cancel(const QString& title, const QString& text, QWidget* owner = nullptr) {
    return question_impl(QuestionKind::yes_no_cancel, title, text, owner);
  }

  // Nothing when cancelled; an answer always lies within the limits.
  std::optional<long long> ask_integer(const QString& title, const QString& prompt,
                                       long long initial, std::optional<long long> min = {},
                                       std::optional<long long> max = {},
                                       QWidget* owner = nullptr) {
    return integer_impl({title, prompt, initial, min, max}, owner);
  }
  std::optional<double> ask_real(const QString& title, const QString& prompt, double initial,
                                 std::optional<double> min = {}, std::optional<double> max = {},
                                 QWidget* owner = nullptr) {
    return real_impl({title, prompt, initial, min, max}, owner);
  }
  std::optional<QString> ask_text(const QString& title, const QString& prompt,
                                  const QString& initial = {}, QWidget* owner = nullptr) {
    return text_impl({title, prompt, initial}, owner);
  }

  // The chosen path, or an empty string when cancelled.
  QString choose_open_file(const QString& title, const QString& start_dir,
                           const std::vector<FileFilter>& filters, QWidget* owner = nullptr) {
    return chooser_impl({ChooserKind::open_file, title, start_dir, filters, {}, {}}, owner);
  }
  QString choose_save_file(const QString& title, const QString& start_dir,
                           const std::vector<FileFilter>& filters, const QString& initial_name = {},
                           const QString& default_suffix = {}, QWidget* owner = nullptr) {
    return chooser_impl(
        {ChooserKind::save_file, title, start_dir, filters, initial_name, default_suffix}, owner);
  }
  QString choose_folder(const QString& title, const QString& start_dir, QWidget* owner = nullptr) {
    return chooser_impl({ChooserKind::folder, title, start_dir, {}, {}, {}}, owner);
  }

 protected:
  virtual void status_impl(const QString& text) = 0;
  virtual void message_impl(MessageKind kind, const QString& title, const QString& text,
                            QWidget* owner) = 0;
  virtual Answer question_impl(QuestionKind kind, const QString& title, const QString& text,
                               QWidget* owner) = 0;
  virtual std::optional<long long> integer_impl(const NumberPrompt<long long>& prompt,
                                                QWidget* owner) = 0;
  virtual std::optional<double> real_impl(const NumberPrompt<double>& prompt, QWidget* owner) = 0;
  virtual std::optional<QString> text_impl(const TextPrompt& prompt, QWidget* owner) = 0;
  virtual QString chooser_impl(const ChooserRequest& request, QWidget* owner) = 0;
};

}  // namespace sonvale
