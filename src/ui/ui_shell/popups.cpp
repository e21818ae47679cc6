/*
 * Builds the small stay-on-top windows that tell the person work is going on. Both constructors
 * share configure_window for size and place and busy_bar for the animation, and present_popup then
 * puts the result on screen.
 */
#include "ui/ui_shell/popups.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sonvale {

QFont bold_font(int points) {
  QFont f = QApplication::font();
  f.setPointSize(points);
  f.setBold(true);
  return f;
}

namespace {

// The height used for placing is separate from the real one. The loading popup is 96 pixels high
// but placed as if it were 120, so it sits 12 pixels above the true centre.
void configure_window(QDialog* popup, QWidget* main_window, const QString& title, int w, int h,
                      int h_for_centre) {
  popup->setWindowTitle(title);
  popup->setWindowIcon(main_window ? main_window->windowIcon() : QIcon());
  popup->setModal(false);
  // Closing only hides the popup, so a pointer held by the caller stays valid.
  popup->setAttribute(Qt::WA_DeleteOnClose, false);
  popup->setFixedSize(w, h);  // not resizable
  if (main_window) popup->move(popup_position(main_window->geometry(), w, h_for_centre));
}

QProgressBar* busy_bar(int width) {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);  // indeterminate: the style animates it
  bar->setTextVisible(false);
  bar->setFixedWidth(width);
  return bar;
}

}  // namespace

// For a main window of 1320 by 780 at (100, 50), a width of 280 and a height of 120 give offsets
// 520 and 330, so the popup lands at (620, 380). A main window 300 wide would give 10, which is
// raised to 40.
QPoint popup_position(const QRect& main_window, int width, int height_for_centre) {
  const int dx = std::max(40, (main_window.width() - width) / 2);
  const int dy = std::max(40, (main_window.height() - height_for_centre) / 2);
  return {main_window.x() + dx, main_window.y() + dy};
}

LoadingPopup::LoadingPopup(QWidget* main_window, const QString& title, const QString& text)
    : QDialog(main_window, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  configure_window(this, main_window, title, 280, 96, 120);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 16, 22, 16);
  layout->setSpacing(10);
  auto* label = new QLabel(text);
  label->setFont(bold_font(11));
  layout->addWidget(label);
  layout->addWidget(busy_bar(220));
}

ProgressPopup::ProgressPopup(QWidget* main_window, const QString& title, const QString& message)
    : QDialog(main_window, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  configure_window(this, main_window, title, 460, 146, 150);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 16, 22, 16);
  layout->setSpacing(0);
  message_ = new QLabel(message);
  message_->setFont(bold_font(11));
  message_->setWordWrap(true);
  message_->setMaximumWidth(420);
  detail_ = new QLabel;
  detail_->setWordWrap(true);
  detail_->setMaximumWidth(420);
  detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(message_);
  layout->addSpacing(6);
  layout->addWidget(detail_);
  layout->addSpacing(10);
  layout->addWidget(busy_bar(260));
  layout->addStretch(1);
}

void ProgressPopup::set_message(const QString& message) { message_->setText(message); }
void ProgressPopup::set_detail(const QString& detail) { detail_->setText(detail); }
QString ProgressPopup::message() const { return message_->text(); }
QString ProgressPopup::detail() const { return detail_->text(); }

void present_popup(QDialog* popup) {
  popup->show();
  popup->raise();
  // Lets the popup paint before the caller blocks the event loop. Clicks and keys are held back,
  // but timers and queued slots can still run inside this call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace sonvale
