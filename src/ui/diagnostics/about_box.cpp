/*
 * Builds a small non-modal dialog of plain text lines above a website button and a close button,
 * sized by its layout. The constructor creates the labels, lays them out and keeps them in display
 * order, which is the order shown_text joins them in. Opening the website is left to the callback
 * the caller passes in. The position is worked out when the dialog is shown, from the parent
 * window's frame. The dialog deletes itself on close, so it must be created with new.
 */
#include "ui/diagnostics/about_box.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"

namespace sonvale {

namespace {
QLabel* plain_label(const QString& text) {
  // The label has no parent yet; adding it to the dialog's layout hands it to the dialog, which
  // then deletes it.
  auto* label = new QLabel(text);
  // Everything here is our own text, but the addresses come from settings: never rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setAccessibleName(text);
  return label;
}
}  // namespace

AboutBox::AboutBox(QWidget* parent, const QString& lang, std::function<void()> open_website)
    : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(text(lang, "about"));
  const QIcon icon(paths()->ICON_PATH);
  if (!icon.isNull()) setWindowIcon(icon);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);

  QLabel* name = plain_label(APP_NAME);
  QFont bold = name->font();
  bold.setPointSize(13);
  bold.setBold(true);
  name->setFont(bold);
  // The two-argument form of arg fills both places in one pass, so a percent sign with a digit
  // inside the version text would not be replaced again.
  QLabel* version =
      plain_label(QStringLiteral("Version %1 / Build %2").arg(APP_VERSION, APP_BUILD));
  QLabel* about = plain_label(text(lang, "about_description"));
  about->setWordWrap(true);
  // The height of a wrapped label depends on its width, so a fixed width gives the layout a
  // definite height to size the dialog by.
  about->setFixedWidth(460);
  QLabel* email = plain_label(SUPPORT_EMAIL());
  QLabel* site = plain_label(WEBSITE_URL());
  for (QLabel* link_like : {email, site}) {
    link_like->setStyleSheet(QStringLiteral("color: #0645ad;"));
    link_like->setCursor(Qt::PointingHandCursor);
  }
  layout->addWidget(name);
  layout->addSpacing(4);
  layout->addWidget(version);
  layout->addSpacing(10);
  layout->addWidget(about);
  layout->addSpacing(10);
  layout->addWidget(email);
  layout->addWidget(site);
  layout->addSpacing(14);
  lines_ = {name, version, about, email, site};

  auto* buttons = new QHBoxLayout;
  auto* website = new QPushButton(text(lang, "website"));
  auto* close = new QPushButton(text(lang, "close"));
  website->setAccessibleName(website->text());
  close->setAccessibleName(close->text());
  // The button keeps its own copy of the callback; an empty one makes the click do nothing.
  connect(website, &QPushButton::clicked, this, [open_website] {
    if (open_website) open_website();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(website);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
}

QString AboutBox::shown_text() const {
  QStringList out;
  for (const QLabel* line : lines_) out << line->text();
  return out.join(QLatin1Char('\n'));
}

// The layout has sized the dialog by now, so width() and height() are final. For a parent at x =
// 100 and 1200 wide, a 492 wide box goes to 100 + 354 = 454; with a parent only 500 wide, half the
// difference is 4 and the minimum of 40 applies, giving 140. Without a parent the position is left
// alone.
void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred over the main window, but at least 40 pixels in from its corner.
  if (QWidget* main = parentWidget()) {
    const QRect frame = main->frameGeometry();
    const int x = frame.x() + std::max(40, (frame.width() - width()) / 2);
    const int y = frame.y() + std::max(40, (frame.height() - height()) / 2);
    move(x, y);
  }
}

}  // namespace sonvale
