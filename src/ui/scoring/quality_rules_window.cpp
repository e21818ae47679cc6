/*
 * Edits the lowest scores for green and yellow. OK runs save(), which reads both fields, limits
 * the numbers, puts them into the settings, tells the host and only then writes the file. The
 * window closes after a successful save and otherwise stays open with the typed text.
 */
#include "ui/scoring/quality_rules_window.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/foundation/texts.h"
#include "core/scoring/quality_rules.h"
#include "core/scoring/scoring_text.h"
#include "ui/analysis/analysis_host.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

QualityRulesWindow::QualityRulesWindow(AnalysisHost& host, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), host_(host), dialogs_(dialogs) {
  setWindowTitle(host_.t("quality_rules_title"));
  if (parent) setWindowIcon(parent->windowIcon());
  // Blocks input to the program's other windows while it is open, although show() returns at once.
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setVerticalSpacing(4);
  grid->setHorizontalSpacing(10);
  grid->setColumnStretch(1, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

  // Builds one labelled row and returns its field, which save() reads later. The fallback goes to
  // quality_rule_field_text along with the settings key.
  const auto entry = [&](int row, std::string_view label_key, std::string_view settings_key,
                         double fallback) {
    auto* label = new QLabel(host_.t(label_key));
    auto* field = new QLineEdit(quality_rule_field_text(host_.settings(), settings_key, fallback));
    // Room for ten digits plus 12 pixels: with a digit 7 pixels wide, the field is 82 pixels wide.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
    field->setAccessibleName(host_.t(label_key));
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1, Qt::AlignLeft);
    return field;
  };
  green_ = entry(0, "quality_green_min", settings_keys::quality_green_min, 75.0);
  yellow_ = entry(1, "quality_yellow_min", settings_keys::quality_yellow_min, 55.0);

  auto* hint = new QLabel(text(host_.lang(), "quality_rules_red_below_yellow"));
  // Rows 2 and 4 are 4-pixel gaps; the fields take rows 0 and 1, the hint row 3 and the buttons
  // row 5.
  grid->addItem(new QSpacerItem(0, 4), 2, 0);
  grid->addWidget(hint, 3, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  ok_ = new QPushButton(QStringLiteral("OK"));
  ok_->setAccessibleName(text(host_.lang(), "quality_rules_save_name"));
  ok_->setDefault(true);
  auto* close = new QPushButton(host_.t("close"));
  close->setAccessibleName(host_.t("close"));
  buttons->addWidget(ok_);
  buttons->addWidget(close);
  buttons->addStretch(1);
  grid->addItem(new QSpacerItem(0, 4), 4, 0);
  grid->addLayout(buttons, 5, 0, 1, 2);

  connect(ok_, &QPushButton::clicked, this, [this] {
    if (save()) this->close();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

bool QualityRulesWindow::save() {
  const std::optional<double> green = parse_rule_number(green_->text());
  const std::optional<double> yellow = parse_rule_number(yellow_->text());
  // Both fields are checked before anything is stored, so one bad number leaves both thresholds as
  // they were.
  if (!green || !yellow) {
    dialogs_.show_error(host_.t("quality_rules_title"), host_.t("invalid_number"), this);
    return false;
  }
  // From here on only the limited values count: they are stored and named in the status line, and
  // they may differ from what was typed.
  const QualityThresholds rules = clamp_quality_rules(*green, *yellow);
  store_quality_rules(host_.settings(), rules);
  // The table follows what is in memory even when the file cannot be written.
  host_.quality_rules_changed();
  if (auto saved = host_.save_settings(); !saved) {
    dialogs_.show_error(host_.t("quality_rules_title"), saved.error(), this);
    return false;
  }
  dialogs_.set_status(quality_rules_saved_text(host_.lang(), rules));
  return true;
}

}  // namespace sonvale
