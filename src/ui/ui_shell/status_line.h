#pragma once
// The window's status line: always one line, whatever the text. A text too long for the width
// is cut with an ellipsis and shown whole as the tooltip, so a long failure message never grows
// the line and squeezes the table.

#include <QLabel>

namespace sonvale {

class StatusLine : public QLabel {
 public:
  explicit StatusLine(const QString& text, QWidget* parent = nullptr);

  void set_full_text(const QString& text);
  const QString& full_text() const { return full_; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString full_;
};

}  // namespace sonvale
