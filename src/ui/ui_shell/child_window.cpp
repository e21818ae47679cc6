#include "ui/ui_shell/child_window.h"

#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace sonvale {

namespace {

// Centres the window over its parent's window the first time it is shown; a window moved by
// the person afterwards stays where it was put.
class CentreOnFirstShow : public QObject {
 public:
  explicit CentreOnFirstShow(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Show) return false;
    if (QWidget* parent = window_->parentWidget()) {
      const QRect over = parent->window()->frameGeometry();
      QRect frame = window_->frameGeometry();
      frame.moveCenter(over.center());
      window_->move(frame.topLeft());
    }
    window_->removeEventFilter(this);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void make_child_window(QWidget* window) {
  new CentreOnFirstShow(window);
  // A dialog closes with Esc by itself.
  if (qobject_cast<QDialog*>(window)) return;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

QString title_from_menu_text(const QString& text) {
  QString title = text.trimmed();
  while (title.endsWith(QLatin1Char('.')) || title.endsWith(QChar(0x2026))) title.chop(1);
  return title.trimmed();
}

}  // namespace sonvale
