#pragma once
// The scan window's table of found files: path, size in MB and modification time, one row per
// found file in the order found. Rows arrive in batches, so thousands of files cost one
// insertion each batch, not one per file.

#include <QAbstractTableModel>
#include <vector>

#include "core/local_music/scan_walk.h"

namespace sonvale {

class FoundFilesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  FoundFilesModel(const QString& lang, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void append(std::vector<FoundFile> rows);
  void clear();
  const QString& path(int row) const { return rows_[std::size_t(row)].path; }
  QStringList paths() const;

 private:
  QString lang_;
  std::vector<FoundFile> rows_;
};

}  // namespace sonvale
