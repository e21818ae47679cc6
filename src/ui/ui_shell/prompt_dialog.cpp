/*
 * Asks for one line of text and checks it before closing. OK leads to the overridden accept, which
 * either lets the dialog finish or explains the refusal and keeps it open; Cancel skips the check.
 * The caller reads value() after exec returns.
 */
#include "ui/ui_shell/prompt_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/texts.h"

namespace sonvale {

PromptDialog::PromptDialog(QWidget* parent, const QString& title, const QString& prompt,
                           const QString& initial, const QString& lang,
                           std::function<QString(const QString&)> check)
    : QDialog(parent), lang_(lang), check_(std::move(check)) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(prompt, this);
  label->setObjectName(QStringLiteral("prompt_label"));
  label->setWordWrap(true);
  layout->addWidget(label);
  entry_ = new QLineEdit(initial, this);
  entry_->setObjectName(QStringLiteral("prompt_entry"));
  entry_->selectAll();
  layout->addWidget(entry_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(text(lang_, "answer_cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QString PromptDialog::value() const { return entry_->text(); }

void PromptDialog::accept() {
  // Without a check every answer is accepted, an empty one included.
  const QString reason = check_ ? check_(value()) : QString();
  if (reason.isEmpty()) {
    QDialog::accept();
    return;
  }
  QMessageBox box(QMessageBox::Warning, text(lang_, "prompt_refused_title"), reason,
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("prompt_refusal"));
  box.exec();
  // The refused text stays in place and is selected, so typing replaces it while a small
  // correction is still possible.
  entry_->setFocus();
  entry_->selectAll();
}

}  // namespace sonvale
