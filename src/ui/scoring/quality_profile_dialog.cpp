/*
 * Lets the user pick one quality profile from radio buttons built from QUALITY_PROFILES. A
 * button's id is its profile's index in that table, and this is the only link between the two, so
 * selected_key() and select() depend on it. A click updates the bold description at the bottom;
 * nothing is stored until OK runs save(), which changes the setting, tells the host and writes the
 * settings file.
 */
#include "ui/scoring/quality_profile_dialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/foundation/texts.h"
#include "core/scoring/quality_profiles.h"
#include "core/scoring/scoring_text.h"
#include "ui/analysis/analysis_host.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

using scoring_detail::qs;

QualityProfileDialog::QualityProfileDialog(AnalysisHost& host, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), host_(host), dialogs_(dialogs) {
  const QString lang = host_.lang();
  setWindowTitle(host_.t("quality_profile"));
  if (parent) setWindowIcon(parent->windowIcon());
  setModal(false);
  // The dialog deletes itself on closing, so it must be created with new, and a pointer to it must
  // not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

  group_ = new QButtonGroup(this);
  const std::string current = host_.quality_context().profile_key;
  for (int i = 0; i < int(QUALITY_PROFILES.size()); ++i) {
    const QualityProfile& profile = QUALITY_PROFILES[std::size_t(i)];
    auto* radio = new QRadioButton(quality_profile_label(profile.key, lang));
    radio->setAccessibleName(quality_profile_label(profile.key, lang));
    radio->setAccessibleDescription(quality_profile_description(profile.key, lang));
    // If the current key matches no profile, no button is checked, and selected_key() answers
    // "general".
    radio->setChecked(profile.key == current);
    // The index becomes the id: the first profile has id 0, the last one size() - 1.
    group_->addButton(radio, i);
    layout->addSpacing(3);
    layout->addWidget(radio);
    layout->addSpacing(3);
    auto* description = new QLabel(quality_profile_description(profile.key, lang));
    description->setStyleSheet(QStringLiteral("color: #4b5563;"));
    description->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(description);
  }

  layout->addSpacing(8);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  layout->addSpacing(6);
  auto* hint = new QLabel(host_.t("quality_profile_hint"));
  hint->setStyleSheet(QStringLiteral("color: #374151;"));
  layout->addWidget(hint);
  layout->addSpacing(4);
  selected_description_ = new QLabel;
  QFont bold = selected_description_->font();
  bold.setPointSize(9);
  bold.setBold(true);
  selected_description_->setFont(bold);
  selected_description_->setStyleSheet(QStringLiteral("color: #111827;"));
  // Set by hand once, because idClicked reports clicks only and not the button checked above.
  selected_description_->setText(quality_profile_description(selected_key(), lang));
  layout->addWidget(selected_description_);

  layout->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(QStringLiteral("OK"));
  ok_->setAccessibleName(text(lang, "quality_profile_save_name"));
  ok_->setDefault(true);
  auto* close = new QPushButton(host_.t("close"));
  close->setAccessibleName(host_.t("close"));
  buttons->addWidget(ok_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // The language is captured by value, so the description stays in the language the dialog was
  // opened in.
  connect(group_, &QButtonGroup::idClicked, this, [this, lang] {
    selected_description_->setText(quality_profile_description(selected_key(), lang));
  });
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (save()) this->close();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

std::string QualityProfileDialog::selected_key() const {
  const int id = group_->checkedId();
  // checkedId() is -1 when no button is checked. The upper bound keeps the index inside the table.
  if (id < 0 || id >= int(QUALITY_PROFILES.size())) return "general";
  return std::string(QUALITY_PROFILES[std::size_t(id)].key);
}

// Uses click() instead of setChecked(), because only a click emits idClicked and so updates the
// description. A key that is not in the table changes nothing.
void QualityProfileDialog::select(const std::string& key) {
  for (int i = 0; i < int(QUALITY_PROFILES.size()); ++i)
    if (QUALITY_PROFILES[std::size_t(i)].key == key) group_->button(i)->click();
}

QString QualityProfileDialog::selected_description() const { return selected_description_->text(); }

bool QualityProfileDialog::save() {
  const std::string key = selected_key();
  // The setting and the host's profile change before the file is written. If writing fails, the
  // new profile therefore stays in effect in memory, and pressing OK again repeats the attempt.
  set_setting_text(host_.settings(), settings_keys::quality_profile, qs(key));
  host_.set_quality_profile(key);
  if (auto saved = host_.save_settings(); !saved) {
    dialogs_.show_error(host_.t("quality_profile"), saved.error(), this);
    return false;
  }
  dialogs_.set_status(text_filled(host_.lang(), "quality_profile_saved",
                                  {{"name", quality_profile_label(key, host_.lang())}}));
  return true;
}

}  // namespace sonvale
