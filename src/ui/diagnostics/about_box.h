#pragma once
// The about box: name, version and build, what the program is for, the support address and
// the website, with a button that opens the website.

#include <QDialog>
#include <functional>

class QLabel;

namespace sonvale {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox(QWidget* parent, const QString& lang, std::function<void()> open_website);
  QString shown_text() const;  // every line, top to bottom (tests)

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QList<QLabel*> lines_;
};

}  // namespace sonvale
