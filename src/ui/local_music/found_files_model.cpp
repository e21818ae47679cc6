/*
 * Serves a growing list of found files to a view as a flat, read-only table. append() and clear()
 * change the rows between the model's begin and end calls, which keep attached views in step,
 * while data() and paths() read the same vector.
 */
#include "ui/local_music/found_files_model.h"

#include "core/foundation/texts.h"

namespace sonvale {

FoundFilesModel::FoundFilesModel(const QString& lang, QObject* parent)
    : QAbstractTableModel(parent), lang_(lang) {}

int FoundFilesModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells have no children in a flat table.
  return parent.isValid() ? 0 : int(rows_.size());
}

int FoundFilesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant FoundFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const FoundFile& row = rows_[std::size_t(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case 0:
        return row.path;
      case 1:
        return row.size_mb;
      case 2:
        return row.modified;
      default:
        return {};
    }
  }
  if (role == Qt::TextAlignmentRole)
    return int((index.column() == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

QVariant FoundFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return text(lang_, "scan_column_path");
    case 1:
      return text(lang_, "scan_column_size");
    case 2:
      return text(lang_, "scan_column_modified");
    default:
      return {};
  }
}

void FoundFilesModel::append(std::vector<FoundFile> rows) {
  // An empty batch would announce a last row before the first, which the model protocol forbids.
  if (rows.empty()) return;
  const int first = int(rows_.size());
  // The last row is inclusive: with 10 rows held and 3 arriving, rows 10 to 12 are announced.
  beginInsertRows({}, first, first + int(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

void FoundFilesModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

QStringList FoundFilesModel::paths() const {
  QStringList out;
  out.reserve(qsizetype(rows_.size()));
  for (const FoundFile& row : rows_) out << row.path;
  return out;
}

}  // namespace sonvale
