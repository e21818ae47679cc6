/*
 * Serves the main table's cells, row styles and headings to the view, working each out only when
 * Qt asks for it. refresh() takes a snapshot: the rows shown, the context their cells are made
 * with and an emptied tag cache. relabel() and records_changed() renew parts of that snapshot and
 * signal which cells to read again. tags_ and rows_ are indexed by the same row number, so they
 * must keep the same length.
 */
#include "ui/table/catalog_table_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

#include "core/table/columns.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

QColor background_of(const QString& license_tag) {
  if (license_tag == QStringLiteral("license_safe")) return QColor(QStringLiteral("#eef8ef"));
  if (license_tag == QStringLiteral("license_attribution"))
    return QColor(QStringLiteral("#fff6d8"));
  // Whatever the other two tests don't match lands here, an empty tag included.
  return QColor(QStringLiteral("#ffecef"));
}

}  // namespace

CatalogTableModel::CatalogTableModel(MusicLibraryApp* app, QObject* parent)
    : QAbstractTableModel(parent), app_(app) {}

void CatalogTableModel::refresh() {
  files_ = std::make_unique<FileExistenceCache>();
  // The context is built from the pointer to the new cache, so the two are replaced together.
  ctx_ = app_->table().table_context(files_.get());
  tags_.assign(app_->table().state().visible_records.size(), std::nullopt);
  // This compares record pointers and their order, so a new sort order takes the reset below. An
  // empty table does too, as it has no last row to signal.
  if (!rows_.empty() && rows_ == app_->table().state().visible_records) {
    // The same rows (a language switch, a filter that kept every row): their cells are made
    // again, and the selection and scroll position stay.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  rows_ = app_->table().state().visible_records;
  // row_of() builds the map again from the new rows; old entries would give wrong positions.
  row_index_.clear();
  endResetModel();
}

// Keeps the folder listings and row tags of the last refresh; only the context is made again for
// the new language.
void CatalogTableModel::relabel() {
  ctx_ = app_->table().table_context(files_.get());
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void CatalogTableModel::records_changed(const std::vector<Record*>& records) {
  if (records.empty() || rows_.empty()) return;
  if (records.size() > kRowwiseChangeLimit) {
    // Finding thousands of rows costs more than making every cell again when it is shown.
    tags_.assign(rows_.size(), std::nullopt);
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  int first = -1;
  int last = -1;
  for (const Record* r : records) {
    const int row = row_of(r);
    if (row < 0) continue;
    tags_[std::size_t(row)].reset();
    // -1 means no row found yet, so it must not reach std::min. Changed rows 3 and 40 give one
    // signal for 3 to 40; the rows between are read again, but their cached tags stay.
    first = first < 0 ? row : std::min(first, row);
    last = std::max(last, row);
  }
  if (first >= 0) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

int CatalogTableModel::row_of(const Record* record) const {
  // An empty map beside filled rows means it has not been built since the last reset.
  if (row_index_.empty() && !rows_.empty()) {
    row_index_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) row_index_.emplace(rows_[i], int(i));
  }
  const auto it = row_index_.find(record);
  return it == row_index_.end() ? -1 : it->second;
}

QItemSelection CatalogTableModel::rows_selection(std::vector<int> rows) const {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QItemSelection selection;
  const int last_column = columnCount() - 1;
  // Each turn takes one run of neighbouring rows: 7, 3, 4, 4 is by now 3, 4, 7 and gives the
  // ranges 3-4 and 7-7.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) ++end;
    if (rows[i] >= 0 && rows[end] < rowCount())
      selection.append(QItemSelectionRange(index(rows[i], 0), index(rows[end], last_column)));
    i = end + 1;
  }
  return selection;
}

// Walks the same runs as rows_selection() and compares them in place, without building a second
// selection.
bool CatalogTableModel::is_rows_selection(const QItemSelection& selection,
                                          const std::vector<int>& rows) const {
  const int last_column = columnCount() - 1;
  qsizetype at = 0;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) ++end;
    if (at == selection.size()) return false;
    const QItemSelectionRange& range = selection[at++];
    if (range.top() != rows[i] || range.bottom() != rows[end] || range.left() != 0 ||
        range.right() != last_column)
      return false;
    i = end + 1;
  }
  // Ranges left over after the last run mean that more is selected than `rows`.
  return at == selection.size();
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

// `row` must be a valid row, as there is no check here; data() makes sure through record_at(). The
// tags are worked out on first use and kept, so the three style roles of a row share one
// computation.
RowTags CatalogTableModel::tags_at(int row) const {
  auto& slot = tags_[std::size_t(row)];
  if (!slot) slot = row_tags(*rows_[std::size_t(row)], ctx_);
  return *slot;
}

QVariant CatalogTableModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, for which record_at() gives null and the cell stays empty.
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
      // Without a font of its own, the cell is drawn in the view's font.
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

// The label is looked up in the session's language on each call, so relabel() only has to signal
// the change.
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
