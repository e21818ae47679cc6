#pragma once
// The log window: the application log as it stood when the window opened.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace sonvale {

class LogWindow : public QWidget {
  Q_OBJECT
 public:
  // A child window of `parent` (kept above it, not modal, deleted when closed) showing
  // `log_path`; a missing or unreadable file shows an empty area.
  LogWindow(const QString& lang, const QString& log_path, QWidget* parent);

  // Builds, shows and raises a new window; several may be open at once.
  static LogWindow* open(const QString& lang, const QString& log_path, QWidget* parent);

  QPlainTextEdit* text_area() const { return text_; }
  QPushButton* close_button() const { return close_; }

 private:
  QPlainTextEdit* text_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace sonvale
