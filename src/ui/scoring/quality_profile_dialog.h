#pragma once
// The quality profile dialog: one radio button per profile with its description; OK makes the
// chosen profile current, stores it and re-sorts the table.

#include <QDialog>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace sonvale {

class AnalysisHost;
class Dialogs;

class QualityProfileDialog : public QDialog {
  Q_OBJECT
 public:
  QualityProfileDialog(AnalysisHost& host, Dialogs& dialogs, QWidget* parent);

  std::string selected_key() const;
  void select(const std::string& key);  // as a click on its radio button does
  QString selected_description() const;
  // The OK command; false (the dialog stays open) when the settings file cannot be written.
  bool save();

  QPushButton* ok_button() const { return ok_; }

 private:
  AnalysisHost& host_;
  Dialogs& dialogs_;
  QButtonGroup* group_;
  QLabel* selected_description_;
  QPushButton* ok_;
};

}  // namespace sonvale
