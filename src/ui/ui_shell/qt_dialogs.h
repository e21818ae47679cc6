#pragma once
// The real dialogs: Qt message boxes, prompts and file choosers over the owning window.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/ui_shell/dialogs.h"

namespace sonvale {

class QtDialogs final : public Dialogs {
 public:
  // `parent` is the main window: the owner of every dialog that names no other.
  explicit QtDialogs(QWidget* parent = nullptr, const QString& lang = QStringLiteral("en"));

  void set_parent(QWidget* parent) { parent_ = parent; }
  // Button and validation texts follow this language ("de" German, anything else English).
  void set_language(const QString& lang) { lang_ = lang; }
  const QString& language() const { return lang_; }
  // The main window shows status texts through this.
  void set_status_callback(std::function<void(const QString&)> callback) {
    status_callback_ = std::move(callback);
  }

  // "ZIP (*.zip);;Alle Dateien (*)": a "*.*" pattern stands for every file, as on Windows.
  static QString filter_string(const std::vector<FileFilter>& filters);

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
  QWidget* owner_or_parent(QWidget* owner) const { return owner ? owner : parent_.data(); }

  QPointer<QWidget> parent_;
  QString lang_;
  std::function<void(const QString&)> status_callback_;
};

}  // namespace sonvale
