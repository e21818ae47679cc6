#pragma once
// The main table's model: one row per record of `visible_records`, cells and row styles from
// the table logic of the core. Rows are identified by their position.

#include <QAbstractTableModel>
#include <QItemSelection>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/catalog/local_file_resolution.h"
#include "core/table/table_view.h"

namespace sonvale {

class MusicLibraryApp;

class CatalogTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  CatalogTableModel(MusicLibraryApp* app, QObject* parent);

  // Refills every row from the app's visible records (one refresh pass).
  void refresh();
  // Headings in the current language.
  void relabel();
  // Row styles and cells of these records again, after their curation or path changed: one
  // notification for the rows between the first and the last changed one (for every row when
  // thousands changed).
  void records_changed(const std::vector<Record*>& records);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const Record* record_at(int row) const;
  RowTags tags_at(int row) const;
  // The row showing `record`, or -1; a hash lookup, made once per set of rows.
  int row_of(const Record* record) const;
  // Whole-width ranges covering `rows` (any order, repeats allowed), neighbouring rows merged
  // into one range. Selecting these with a plain Select after clearing costs one pass: Qt's own
  // row expansion merges every range into every other one.
  QItemSelection rows_selection(std::vector<int> rows) const;
  // Whether `selection` is exactly the ranges rows_selection makes of `rows` (sorted, each
  // once), in that order.
  bool is_rows_selection(const QItemSelection& selection, const std::vector<int>& rows) const;

 private:
  // Above this many changed records every row is marked changed at once.
  static constexpr std::size_t kRowwiseChangeLimit = 2000;
  MusicLibraryApp* app_;
  std::unique_ptr<FileExistenceCache> files_;  // this pass's folder listings
  TableContext ctx_;
  std::vector<Record*> rows_;
  mutable std::vector<std::optional<RowTags>> tags_;
  mutable std::unordered_map<const Record*, int> row_index_;  // empty until first asked
};

}  // namespace sonvale
