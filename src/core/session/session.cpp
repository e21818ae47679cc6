#include "core/session/session.h"

namespace sonvale {

Session::Session(QObject* parent) : QObject(parent), text_(&text_table(lang_)) {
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

void Session::adopt_catalog(Catalog catalog, CurationStore curation) {
  record_keys_.clear();
  by_alias_.clear();
  index_valid_ = false;
  catalog_ = std::move(catalog);
  records_ = catalog_.records;
  curation_ = std::move(curation);
  emit catalog_reloaded();
}

void Session::build_index() const {
  by_alias_.clear();
  by_alias_.reserve(records_.size() * 3);
  for (Record* r : records_)
    for (const std::string& alias : record_keys_.aliases(r)) by_alias_.try_emplace(alias, r);
  index_valid_ = true;
}

Record* Session::record_by_identity(const std::string& key) const {
  if (!index_valid_) build_index();
  const auto it = by_alias_.find(key);
  return it == by_alias_.end() ? nullptr : it->second;
}

void Session::identity_changed(Record* record) {
  record_keys_.forget(record);
  index_valid_ = false;
}

}  // namespace sonvale
