#include "ui/table/catalog_table_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <unordered_set>

#include "core/table/columns.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

QColor background_of(const QString& license_tag) {
  if (license_tag == QStringLiteral("license_safe")) return QColor(QStringLiteral("#eef8ef"));
  if (license_tag == QStringLiteral("license_attribution"))
    return QColor(QStringLiteral("#fff6d8"));
  return QColor(QStringLiteral("#ffecef"));
}

}  // namespace

CatalogTableModel::CatalogTableModel(MusicLibraryApp* app, QObject* parent)
    : QAbstractTableModel(parent), app_(app) {}

void CatalogTableModel::refresh() {
  files_ = std::make_unique<FileExistenceCache>();
  ctx_ = app_->table().table_context(files_.get());
  tags_.assign(app_->table().state().visible_records.size(), std::nullopt);
  if (!rows_.empty() && rows_ == app_->table().state().visible_records) {
    // The same rows (a language switch, a filter that kept every row): their cells are made
    // again, and the selection and scroll position stay.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  rows_ = app_->table().state().visible_records;
  endResetModel();
}

void CatalogTableModel::relabel() {
  ctx_ = app_->table().table_context(files_.get());
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void CatalogTableModel::records_changed(const std::vector<Record*>& records) {
  if (records.empty() || rows_.empty()) return;
  const std::unordered_set<const Record*> changed(records.begin(), records.end());
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!changed.count(rows_[i])) continue;
    tags_[i].reset();
    if (first < 0) first = int(i);
    last = int(i);
  }
  if (first >= 0) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

int CatalogTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int CatalogTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(COLUMNS.size());
}

const Record* CatalogTableModel::record_at(int row) const {
  return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : nullptr;
}

RowTags CatalogTableModel::tags_at(int row) const {
  auto& slot = tags_[std::size_t(row)];
  if (!slot) slot = row_tags(*rows_[std::size_t(row)], ctx_);
  return *slot;
}

QVariant CatalogTableModel::data(const QModelIndex& index, int role) const {
  const Record* record = record_at(index.row());
  if (!record || index.column() < 0 || index.column() >= int(COLUMNS.size())) return {};
  const ColumnSpec& column = COLUMNS[std::size_t(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return table_value(*record, column.key, ctx_);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(column.kind == ColumnKind::Number
                                     ? Qt::AlignRight | Qt::AlignVCenter
                                     : Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      return QBrush(background_of(tags_at(index.row()).license));
    case Qt::ForegroundRole: {
      const auto curation = tags_at(index.row()).curation;
      if (curation == "favorite") return QBrush(QColor(QStringLiteral("#047857")));
      if (curation == "reject") return QBrush(QColor(QStringLiteral("#b91c1c")));
      return {};
    }
    case Qt::FontRole: {
      const auto curation = tags_at(index.row()).curation;
      if (curation != "favorite" && curation != "reject") return {};
      QFont f = QApplication::font();
      f.setPointSize(9);
      f.setBold(true);
      return f;
    }
    default:
      return {};
  }
}

QVariant CatalogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(COLUMNS.size())) return {};
  if (role == Qt::DisplayRole)
    return column_label(app_->session().lang(), COLUMNS[std::size_t(section)].key);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(COLUMNS[std::size_t(section)].kind == ColumnKind::Number
                                   ? Qt::AlignRight | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace sonvale
