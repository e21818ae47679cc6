#pragma once
// The quality rules dialog: the two score thresholds of the quality signal.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace sonvale {

class AnalysisHost;
class Dialogs;

class QualityRulesWindow : public QDialog {
  Q_OBJECT
 public:
  QualityRulesWindow(AnalysisHost& host, Dialogs& dialogs, QWidget* parent);

  // The OK command: reads both fields, limits them, stores and saves them, redraws the table.
  // False (the dialog stays open) for a field that is not a number or a failed save.
  bool save();

  QLineEdit* green_entry() const { return green_; }
  QLineEdit* yellow_entry() const { return yellow_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  AnalysisHost& host_;
  Dialogs& dialogs_;
  QLineEdit* green_;
  QLineEdit* yellow_;
  QPushButton* ok_;
};

}  // namespace sonvale
