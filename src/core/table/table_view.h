#pragma once
// What the main table shows: cell texts, row tags, the search index, filtering and sorting.
// Widget-free, so the whole table logic is tested and measured without a window.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalog/curation_store.h"
#include "core/catalog/local_file_resolution.h"
#include "core/catalog/record.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/quality.h"

namespace sonvale {

// Identity and aliases of each loaded record, computed once per load (they hash and fold).
class RecordKeys {
 public:
  const std::string& identity(const Record* r) const;
  const std::vector<std::string>& aliases(const Record* r) const;
  // Computes the keys of every record now, so that several threads may read them afterwards.
  void prepare(const std::vector<Record*>& records) const;
  void forget(const Record* r);  // after a change of the fields they are made of
  void clear();

 private:
  struct Keys {
    std::string identity;
    std::vector<std::string> aliases;
  };
  const Keys& of(const Record* r) const;
  mutable std::unordered_map<const Record*, Keys> keys_;
};

// Everything a cell depends on besides the record.
struct TableContext {
  QString lang = QStringLiteral("en");
  std::string_view profile_key = "general";
  QualityThresholds thresholds;
  QString root;
  const CurationStore* curation = nullptr;
  const RecordKeys* keys = nullptr;
  FileExistenceCache* files = nullptr;  // one refresh pass's folder listings
  LicenseRiskLabels license_labels;
  QString new_label;  // "Neu" / "New"

  static TableContext make(const QString& lang, std::string_view profile_key,
                           const QualityThresholds& thresholds, const QString& root,
                           const CurationStore* curation, const RecordKeys* keys,
                           FileExistenceCache* files);
};

std::string_view record_curation_status(const Record& record, const TableContext& ctx);
QString table_value(const Record& record, std::string_view key, const TableContext& ctx);

struct RowTags {
  QString license;            // license_safe, license_attribution, license_review
  std::string_view curation;  // favorite, reject, neutral
};
RowTags row_tags(const Record& record, const TableContext& ctx);

// The case-folded searchable text of every record, looked up by identity: records of the same
// identity share the text of the last of them. The texts lie in a few large buffers with an
// entry per record, instead of a string and a map node per record.
class SearchIndex {
 public:
  // How many identities hold a text.
  std::size_t size() const { return identities_; }
  bool empty() const { return identities_ == 0; }
  // The text the filter searches for `record`; nothing for a record the index was not built of.
  std::optional<std::string_view> text_of(const Record* record) const;
  // The memory the index holds.
  std::size_t bytes() const;
  // Gives `records` (the records of one identity) `text`, after a record changed in place;
  // records the index was not built of stay out of it.
  void set_text(const std::vector<Record*>& records, std::string_view text);

 private:
  friend SearchIndex build_search_index(const std::vector<Record*>&, const TableContext&);
  struct Text {
    std::uint32_t chunk;
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::vector<std::string> chunks_;
  // By record address, for a binary search; the text of its identity's last record.
  std::vector<std::pair<const Record*, Text>> records_;
  std::size_t identities_ = 0;
  bool updates_ = false;  // the last chunk holds texts set after the build
};
SearchIndex build_search_index(const std::vector<Record*>& records, const TableContext& ctx);
std::string search_text(const Record& record, const TableContext& ctx);

// Whether a column's text, and so its sort key, changes with the language: the labels and the
// in-memory fields computed in the person's language.
bool column_follows_language(std::string_view key);

// The records, in catalog order, that pass the curation filter and contain the filter text.
std::vector<Record*> filter_records(const std::vector<Record*>& records, const SearchIndex& index,
                                    const QString& filter_text, std::string_view curation_filter,
                                    const TableContext& ctx);

// Sort keys of the columns sorted so far, kept between sorts so that a keystroke in the filter,
// or a click back to a column sorted before, re-sorts without recomputing every key. Columns
// other than the one sorted last give way, least recently sorted first, once the keys held
// exceed the budget. Whoever changes what a key depends on (a load, the language, the profile,
// a record's curation or fields) clears it or forgets the record. Keys that depend on whether
// a file exists (the quality signal) are never kept: a file can come or go between two sorts.
class SortKeyCache {
 public:
  // Two text columns and a number column of 100 000 records fit.
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t(32) << 20;
  explicit SortKeyCache(std::size_t budget_bytes = kDefaultBudgetBytes) : budget_(budget_bytes) {}

  void clear();
  // The keys of the columns whose text follows the language (column_follows_language).
  void forget_language_columns();
  void forget(const Record* r);
  // The key of `r` in one column only (a change that only that column shows).
  void forget(const Record* r, std::string_view column);
  // The keys of `r` in every column but `kept` (a change that did not move its key there).
  void forget_except(const Record* r, std::string_view kept);
  // Whether keys of this column are held now, and how many keys were computed so far.
  bool holds(std::string_view column) const { return columns_.find(column) != columns_.end(); }
  std::size_t keys_computed() const { return computed_; }
  std::size_t bytes() const;

 private:
  friend void sort_table_records(std::vector<Record*>&, std::string_view, bool, const TableContext&,
                                 SortKeyCache*);
  struct ColumnKeys {
    std::unordered_map<const Record*, std::string> text;
    std::unordered_map<const Record*, double> number;
    // The position of each text key among all cached keys (equal keys share one), so that a
    // later sort compares numbers instead of texts. Made again when keys were added.
    std::unordered_map<const Record*, std::uint32_t> rank;
    bool ranks_stale = true;
    std::size_t text_bytes = 0;  // the texts' own storage
    std::uint64_t last_sorted = 0;
    std::size_t bytes() const;
    void forget(const Record* r);
  };
  ColumnKeys& column(std::string_view key);
  // Drops the least recently sorted columns but `kept` until the rest fit the budget.
  void keep_within_budget(const ColumnKeys& kept);

  std::map<std::string, ColumnKeys, std::less<>> columns_;
  std::uint64_t sorts_ = 0;
  std::size_t computed_ = 0;
  std::size_t budget_;
};

// True for sort columns whose key depends on more than the record (a file that exists or not).
bool sort_key_depends_on_files(std::string_view sort_key);

// The key `r` sorts by in the column `sort_key` (a number as its text), to tell whether a
// change of the record moves it.
std::string sort_key_text(const Record& r, std::string_view sort_key, const TableContext& ctx);

// Stable sort by a column as the table sorts (descending keeps equal records in order too).
void sort_table_records(std::vector<Record*>& records, std::string_view sort_key, bool reverse,
                        const TableContext& ctx, SortKeyCache* cache = nullptr);

}  // namespace sonvale
