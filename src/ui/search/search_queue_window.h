#pragma once
// The queue window: the planned searches with their state, and Start, Rename, Delete, Retry.
// It shows the queue file as it stands after every change; the queue runs on without it.

#include <QDialog>
#include <vector>

class QTreeWidget;

namespace sonvale {

class SearchController;

class SearchQueueWindow : public QDialog {
  Q_OBJECT

 public:
  SearchQueueWindow(QWidget* parent, SearchController& controller);

  void refresh();
  void start();
  void rename();
  void remove();
  void retry();
  std::vector<int> selected_positions() const;  // item positions, in order
  QTreeWidget* table() const { return table_; }

 private:
  SearchController& controller_;
  QString lang_;
  QTreeWidget* table_ = nullptr;
};

}  // namespace sonvale
