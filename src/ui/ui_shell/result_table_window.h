#pragma once
// The generic result-table window: a title, columns and rows, sortable by heading clicks.

#include <QDialog>
#include <QMap>
#include <QStringList>
#include <vector>

class QTreeWidget;

namespace sonvale {

struct ResultColumn {
  QString key;
  QString heading;
  int width = 100;
};

class ResultTableWindow : public QDialog {
  Q_OBJECT
 public:
  ResultTableWindow(QWidget* parent, const QString& title, std::vector<ResultColumn> columns,
                    std::vector<QStringList> rows, const QString& close_text);

  // Sorts by a column as a heading click does: first ascending, then alternating.
  void sort_by_column(int column);
  QStringList column_values(int column) const;  // as shown, top to bottom
  QTreeWidget* table() const { return table_; }

 private:
  void fill();

  QTreeWidget* table_;
  std::vector<ResultColumn> columns_;
  std::vector<QStringList> rows_;
  QMap<int, bool> descending_;  // each column's last direction
};

}  // namespace sonvale
