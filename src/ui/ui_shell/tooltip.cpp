/*
 * Shows a small popup label beside the pointer while it is over a widget. An event filter asks the
 * text source anew on every enter and move and passes the result to show(), which moves, replaces
 * or removes the popup; leaving or hiding the widget removes it.
 */
#include "ui/ui_shell/tooltip.h"

#include <QEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

namespace sonvale {

namespace {

constexpr int kOffset = 14;

// Watches one widget for the pointer and drives its ToolTip.
class TooltipWatcher : public QObject {
 public:
  // Being a child of the widget, the watcher and its ToolTip die with it. Without mouse tracking,
  // moves would arrive only while a button is held.
  TooltipWatcher(QWidget* widget, TextSource text)
      : QObject(widget), tooltip_(widget), text_(std::move(text)) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
  }
  ToolTip* tooltip() { return &tooltip_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter: {
        const QPointF p = static_cast<QEnterEvent*>(event)->globalPosition();
        tooltip_.show(text_(), int(p.x()), int(p.y()));
        break;
      }
      case QEvent::MouseMove: {
        const QPointF p = static_cast<QMouseEvent*>(event)->globalPosition();
        tooltip_.show(text_(), int(p.x()), int(p.y()));
        break;
      }
      case QEvent::Leave:
      case QEvent::Hide:
        tooltip_.hide();
        break;
      default:
        break;
    }
    return false;  // never swallow: other handlers still see every event
  }

 private:
  ToolTip tooltip_;
  TextSource text_;
};

}  // namespace

ToolTip::~ToolTip() { hide(); }

void ToolTip::show(const QString& raw_text, int x, int y) {
  const QString text = raw_text.trimmed();
  if (text.isEmpty()) {
    hide();
    return;
  }
  // Unchanged text just moves the popup, avoiding a new label per mouse move. A pointer at (100,
  // 200) puts its corner at (114, 214).
  if (popup_ && popup_->isVisible() && text == text_) {
    popup_->move(x + kOffset, y + kOffset);
    return;
  }
  hide();
  text_ = text;
  auto* label = new QLabel(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
  label->setAttribute(Qt::WA_DeleteOnClose);
  // Keeps the keyboard focus in the window being used.
  label->setAttribute(Qt::WA_ShowWithoutActivating);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setStyleSheet(
      QStringLiteral("QLabel { background: #ffffe1; color: #000000; border: 1px solid #000000; "
                     "padding: 3px 6px; }"));
  label->adjustSize();
  label->move(x + kOffset, y + kOffset);
  label->show();
  popup_ = label;
}

void ToolTip::hide() {
  if (popup_) popup_->deleteLater();
  popup_ = nullptr;
  text_.clear();
}

// The returned pointer belongs to the watcher: don't delete it or use it after the widget is gone.
ToolTip* attach_tooltip(QWidget* widget, TextSource text) {
  return (new TooltipWatcher(widget, std::move(text)))->tooltip();
}

ToolTip* attach_tooltip(QWidget* widget, const QString& text) {
  return attach_tooltip(widget, [text] { return text; });
}

}  // namespace sonvale
