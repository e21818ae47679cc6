#include "ui/ui_shell/status_line.h"

#include <QFontMetrics>

namespace sonvale {

StatusLine::StatusLine(const QString& text, QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  // Never wider than the window gives: the text is cut instead.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  set_full_text(text);
}

void StatusLine::set_full_text(const QString& text) {
  full_ = text;
  elide();
}

QSize StatusLine::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void StatusLine::elide() {
  // Line breaks of a long message become spaces: one line.
  QString line = full_;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int room = contentsRect().width() - 2 * margin();
  const QString shown = room > 0 ? fontMetrics().elidedText(line, Qt::ElideRight, room) : line;
  setText(shown);
  setToolTip(shown == line ? QString() : full_);
}

}  // namespace sonvale
