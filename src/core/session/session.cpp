#include "core/session/session.h"

#include <unordered_set>

#include "core/foundation/parallel.h"
#include "core/jobs/off_loop_release.h"
#include "core/table/settings_migration.h"

namespace sonvale {

Session::Session(QObject* parent)
    : QObject(parent), text_(&text_table(lang_)), settings_(&migrate_settings) {
  connect(&settings_, &SettingsStore::save_failed, this, &Session::status_text);
}

Session::~Session() = default;

void Session::set_language_choice(const QString& choice) {
  language_choice_ = choice;
  const QString lang = resolve_language(choice);
  const bool changed = lang != lang_;
  lang_ = lang;
  text_ = &text_table(lang_);
  if (changed) emit language_changed();
}

void Session::adopt_catalog(Catalog catalog, CurationStore curation, RecordKeys keys,
                            std::optional<AliasIndex> index) {
  // The old catalog and everything made from it leave together; freeing them is slow.
  struct Old {
    Catalog catalog;
    std::vector<Record*> records;
    RecordKeys keys;
    AliasIndex by_alias;
    CurationStore curation;
  };
  release_off_loop(Old{std::move(catalog_), std::move(records_), std::move(record_keys_),
                       std::move(by_alias_), std::move(curation_)});
  record_keys_ = std::move(keys);
  by_alias_ = index ? std::move(*index) : AliasIndex{};
  index_valid_ = index.has_value();
  catalog_ = std::move(catalog);
  records_ = catalog_.records;
  curation_ = std::move(curation);
  emit catalog_reloaded();
}

void Session::build_index() const {
  by_alias_ = AliasIndex(records_, record_keys_);
  index_valid_ = true;
}

Record* Session::record_by_identity(const std::string& key) const {
  if (!index_valid_) build_index();
  const std::span<Record* const> holders = by_alias_.holders(key);
  return holders.empty() ? nullptr : holders.front();
}

std::span<Record* const> Session::records_with_alias(std::string_view key) const {
  if (!index_valid_) build_index();
  return by_alias_.holders(key);
}

// The lookups are independent per record and only read: a batch of thousands is looked up on
// all cores, then merged in order.
std::vector<Record*> Session::records_sharing_aliases(const std::vector<Record*>& changed) const {
  if (!index_valid_) build_index();
  record_keys_.prepare(changed);
  // The other holders of each record's aliases, looked up on all cores (the index only reads);
  // most records have none, so the list below is little more than the records themselves.
  std::vector<std::vector<Record*>> others(changed.size());
  parallel_chunks(changed.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (const std::string& alias : record_keys_.aliases(changed[i]))
        for (Record* other : by_alias_.holders(alias))
          if (other != changed[i]) others[i].push_back(other);
  });
  // Mostly no record shares an alias with another and none is listed twice: then the list is
  // the answer, and a sorted copy shows that faster than a set of ten thousand nodes.
  if (std::all_of(others.begin(), others.end(), [](const auto& o) { return o.empty(); })) {
    std::vector<Record*> sorted = changed;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return changed;
  }
  std::unordered_set<const Record*> seen;
  seen.reserve(changed.size());
  std::vector<Record*> out;
  out.reserve(changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (seen.insert(changed[i]).second) out.push_back(changed[i]);
    for (Record* other : others[i])
      if (seen.insert(other).second) out.push_back(other);
  }
  return out;
}

void Session::identity_changed(Record* record) {
  // The index views the strings about to go.
  by_alias_.clear();
  index_valid_ = false;
  record_keys_.forget(record);
}

}  // namespace sonvale
