#pragma once
// The review window of catalog recovery: what would be merged and where it comes from, and
// the buttons to look at a source, to merge, and to close without change.

#include <QWidget>

#include "core/safety/recovery.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace sonvale {

class RecoveryReviewWindow : public QWidget {
  Q_OBJECT
 public:
  RecoveryReviewWindow(QWidget* parent, const QString& lang, RecoveryFinding finding);

  const RecoveryFinding& finding() const { return finding_; }
  // While the merge runs the buttons that would start another one are off.
  void set_busy(bool busy);
  // Opens the source selected in the sources tab with its associated application.
  void open_selected_source();

  QTreeWidget* sources_table() const { return sources_; }
  QTreeWidget* entries_table() const { return entries_; }
  QPushButton* apply_button() const { return apply_; }
  QPushButton* open_source_button() const { return open_source_; }
  QPushButton* close_button() const { return close_; }
  QTabWidget* tabs() const { return tabs_; }

 signals:
  void apply_requested(RecoveryReviewWindow* window);
  void open_source_failed(RecoveryReviewWindow* window, const QString& error);

 private:
  QWidget* build_sources_tab();
  QWidget* build_entries_tab();

  QString lang_;
  RecoveryFinding finding_;
  QLabel* intro_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTreeWidget* sources_ = nullptr;
  QTreeWidget* entries_ = nullptr;
  QPushButton* open_source_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace sonvale
