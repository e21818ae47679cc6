#pragma once
// The loading popup (while a track starts) and the progress popup (long commands).

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>

class QLabel;
class QProgressBar;

namespace sonvale {

// Where a popup of `width` lands over the main window: left + max(40, (main width - width) / 2),
// top + max(40, (main height - height_for_centre) / 2).
QPoint popup_position(const QRect& main_window, int width, int height_for_centre);

class LoadingPopup : public QDialog {
  Q_OBJECT
 public:
  LoadingPopup(QWidget* main_window, const QString& title, const QString& text);
};

class ProgressPopup : public QDialog {
  Q_OBJECT
 public:
  ProgressPopup(QWidget* main_window, const QString& title, const QString& message);
  void set_message(const QString& message);
  void set_detail(const QString& detail);
  QString message() const;
  QString detail() const;

 private:
  QLabel* message_;
  QLabel* detail_;
};

// The interface font at `points`, bold: the popups' and the window's emphasised texts.
QFont bold_font(int points);

// Shows the popup at once: raised above the main window and painted before the caller's work.
void present_popup(QDialog* popup);

}  // namespace sonvale
