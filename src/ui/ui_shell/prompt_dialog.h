#pragma once
// A one-line entry prompt with OK and Cancel that refuses to close on an unreadable or
// out-of-range answer, telling the person why.

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;

namespace sonvale {

class PromptDialog : public QDialog {
  Q_OBJECT
 public:
  // `check` returns an empty string for an acceptable answer, else the reason shown.
  PromptDialog(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
               const QString& lang, std::function<QString(const QString&)> check);

  QString value() const;

  void accept() override;

 private:
  QLineEdit* entry_ = nullptr;
  QString lang_;
  std::function<QString(const QString&)> check_;
};

}  // namespace sonvale
