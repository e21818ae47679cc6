/*
 * Loads the log file once into a text window and leaves the view at its end. The constructor reads
 * the file and builds the controls before anything is shown; open() then shows the window and
 * scrolls again. Nothing rereads the file, so later log lines appear only in a newly opened
 * window.
 */
#include "ui/ui_shell/log_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/foundation/texts.h"
#include "ui/ui_shell/child_window.h"

namespace sonvale {

namespace {

QString read_log(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Bytes that are not valid UTF-8 become replacement characters instead of failing the read.
  return QString::fromUtf8(file.readAll());
}

}  // namespace

LogWindow::LogWindow(const QString& lang, const QString& log_path, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  // Closing destroys the object, so a pointer kept from open() dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  make_child_window(this);
  setWindowTitle(text(lang, "log_window"));
  resize(860, 520);
  // A child window without an icon of its own shows its parent's, the application icon.

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("log_text"));
  // Reuses the title, so it has to follow setWindowTitle.
  text_->setAccessibleName(windowTitle());
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setPlainText(read_log(log_path));
  layout->addWidget(text_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_ = new QPushButton(text(lang, "close"), this);
  close_->setObjectName(QStringLiteral("log_close"));
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  // setPlainText leaves the cursor at the start of the text.
  text_->moveCursor(QTextCursor::End);
  text_->ensureCursorVisible();
}

LogWindow* LogWindow::open(const QString& lang, const QString& log_path, QWidget* parent) {
  auto* window = new LogWindow(lang, log_path, parent);
  window->show();
  window->raise();
  // Scroll again once the layout has its real size.
  window->text_area()->verticalScrollBar()->setValue(
      window->text_area()->verticalScrollBar()->maximum());
  return window;
}

}  // namespace sonvale
