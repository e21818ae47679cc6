#pragma once
// The hover tooltip: a small borderless popup that follows the pointer without flicker.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QWidget;

namespace sonvale {

class ToolTip {
 public:
  explicit ToolTip(QWidget* widget) : widget_(widget) {}
  ~ToolTip();
  ToolTip(const ToolTip&) = delete;
  ToolTip& operator=(const ToolTip&) = delete;

  // Shows `text` at the screen position plus (14, 14). The same text only moves the popup.
  void show(const QString& text, int screen_x, int screen_y);
  void hide();

  QWidget* widget() const { return widget_; }
  QLabel* popup() const { return popup_; }
  const QString& text() const { return text_; }

 private:
  QWidget* widget_;
  QPointer<QLabel> popup_;
  QString text_;
};

using TextSource = std::function<QString()>;

// Gives `widget` a hover tooltip whose text is asked for each time the pointer enters or moves,
// so it follows the language and state of the moment. Other event handling stays untouched.
// The tooltip lives as long as the widget.
ToolTip* attach_tooltip(QWidget* widget, TextSource text);
ToolTip* attach_tooltip(QWidget* widget, const QString& text);

}  // namespace sonvale
