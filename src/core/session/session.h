#pragma once
// The application's state without widgets: the catalog and its records, the identity index,
// the record keys, the curation store with its undo and redo stacks, the language and the
// settings store. Windows and controllers read it and listen to its signals instead of
// polling or comparing pointers. It lives on the event loop; workers never touch it.

#include <QObject>
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_marks.h"
#include "core/catalog/curation_store.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/session/alias_index.h"
#include "core/table/table_view.h"

namespace sonvale {

// What a change of records touched: only their curation marks (their curation column and
// filter), or any of their fields.
enum class ChangedFields { Curation, Any };

class Session : public QObject {
  Q_OBJECT

 public:
  explicit Session(QObject* parent = nullptr);
  ~Session() override;

  // ---- language ----
  // The stored choice ("auto", "de", "en") and the language it resolves to.
  const QString& language_choice() const { return language_choice_; }
  const QString& lang() const { return lang_; }
  const TextMap& text() const { return *text_; }
  QString t(std::string_view key) const { return text_->get(key); }
  // Resolves and stores the choice; emits language_changed when the language differs.
  void set_language_choice(const QString& choice);

  // ---- settings ----
  SettingsStore& settings() { return settings_; }
  const SettingsStore& settings() const { return settings_; }

  // ---- catalog ----
  Catalog& catalog() { return catalog_; }
  const Catalog& catalog() const { return catalog_; }
  // All records, file order.
  const std::vector<Record*>& records() const { return records_; }
  // Takes a freshly read catalog in one step: the records, keys and index follow it and
  // catalog_reloaded is emitted. Pointers into the old catalog are invalid afterwards; the old
  // catalog is freed on a worker. `index`, when given, was built from these records and `keys`.
  void adopt_catalog(Catalog catalog, CurationStore curation, RecordKeys keys = {},
                     std::optional<AliasIndex> index = std::nullopt);
  // After a reload put changed records in place of the old ones (at the same addresses, with
  // the same aliases): whoever counts or shows records takes them in again.
  void records_replaced() { emit catalog_reloaded(); }
  // The first record in file order one of whose identity aliases is `key`; null if none.
  Record* record_by_identity(const std::string& key) const;
  // Every record one of whose identity aliases is `key`, in file order (empty if none).
  std::span<Record* const> records_with_alias(std::string_view key) const;
  // After fields that a record's identity is made of changed (a new local path).
  void identity_changed(Record* record);
  // `changed` and every record sharing an identity alias with one of them (each once): their
  // curation status may have changed with them.
  std::vector<Record*> records_sharing_aliases(const std::vector<Record*>& changed) const;
  RecordKeys& record_keys() { return record_keys_; }
  const RecordKeys& record_keys() const { return record_keys_; }

  // ---- curation ----
  CurationStore& curation() { return curation_; }
  const CurationStore& curation() const { return curation_; }
  std::vector<CurationAction>& undo_stack() { return undo_stack_; }
  std::vector<CurationAction>& redo_stack() { return redo_stack_; }

  // ---- what changed ----
  // Emits records_changed for `changed` and every record sharing an alias with one of them
  // (their marks may have changed with them); returns those records.
  std::vector<Record*> notify_records_changed(const std::vector<Record*>& changed,
                                              ChangedFields what = ChangedFields::Any) {
    ++change_count_;
    std::vector<Record*> affected = records_sharing_aliases(changed);
    emit records_changed(affected, what);
    return affected;
  }
  // Counts in-memory record changes: a catalog read that began before a change is out of date.
  quint64 change_count() const { return change_count_; }
  void set_status(const QString& text) { emit status_text(text); }

 signals:
  void catalog_reloaded();
  // Records whose fields or curation changed in memory, with every record sharing an identity
  // alias with one of them (their rows, keys and sort keys follow).
  void records_changed(const std::vector<Record*>& changed, ChangedFields what);
  void language_changed();
  // A line for the status bar.
  void status_text(const QString& text);

 private:
  void build_index() const;

  QString language_choice_ = QStringLiteral("auto");
  QString lang_ = QStringLiteral("en");
  const TextMap* text_ = nullptr;
  SettingsStore settings_;

  Catalog catalog_;
  std::vector<Record*> records_;
  RecordKeys record_keys_;
  // Built on the first lookup after a change (or handed in with the catalog); views the strings
  // of record_keys_.
  mutable AliasIndex by_alias_;
  mutable bool index_valid_ = false;

  quint64 change_count_ = 0;
  CurationStore curation_;
  std::vector<CurationAction> undo_stack_;
  std::vector<CurationAction> redo_stack_;
};

}  // namespace sonvale
