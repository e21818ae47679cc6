#pragma once
// The quarantine of newly downloaded tracks: a table of every track flagged new, and Accept
// or Reject for the chosen rows (all rows when none is selected). The window holds copies of
// the identities and texts it shows, never records, so a reload meanwhile changes nothing here.

#include <QDialog>
#include <string>
#include <vector>

#include "core/analysis/review_tables.h"

class QPushButton;
class QTreeWidget;

namespace sonvale {

class QuarantineWindow : public QDialog {
  Q_OBJECT
 public:
  QuarantineWindow(QWidget* parent, const QString& lang, std::vector<QuarantineEntry> entries);

  // The identities of the selected rows in row order, else of every row.
  std::vector<std::string> chosen_identities() const;
  // While an update runs the buttons are off, so a second click cannot start a second one.
  void set_busy(bool busy);

  QTreeWidget* table() const { return table_; }
  QPushButton* accept_button() const { return accept_; }
  QPushButton* reject_button() const { return reject_; }

 signals:
  void verdict(const std::vector<std::string>& identities, bool reject);

 private:
  std::vector<QuarantineEntry> entries_;
  QTreeWidget* table_;
  QPushButton* accept_;
  QPushButton* reject_;
  QPushButton* close_;
};

}  // namespace sonvale
