/*
 * Compares a rewritten catalog file with the digests of the one in memory, entry by entry, and
 * turns the differences into a patch that is later swapped into the live catalog. Entries are
 * matched by their position alone, so the patch holds only while count and order stay the same.
 * Preparing works on its own document and never touches the session; applying tests the fit before
 * its first write, so a refused patch leaves the session as it was. Whatever cannot be patched
 * falls back to the whole read.
 */
#include "core/session/catalog_patch.h"

#include <algorithm>

#include "core/catalog/local_file_resolution.h"
#include "core/jobs/off_loop_release.h"
#include "core/scoring/runtime_fields.h"

namespace sonvale {

namespace {

constexpr std::string_view kRecords = "records";

// Takes the streamed records one at a time and keeps those that differ from the base.
class ChangeCollector {
 public:
  ChangeCollector(const CatalogReadInputs& in, const CatalogDigests& base, json::Document& doc)
      : in_(in), base_(base), kept_(doc.GetAllocator()) {}

  bool fits = true;
  std::size_t count = 0;
  std::vector<CatalogPatch::Change> changes;
  json::Value records{rapidjson::kArrayType};

  // Each refusal both sets `fits` and returns false, and the caller tests `fits` itself. The count
  // test also guards the index into the base's digests: with 5 digests, a sixth entry is refused
  // before it is compared.
  bool take(json::Value& entry) {
    if (!entry.IsObject() || count >= base_.records.size()) return fits = false;
    // The whole read adopts a renamed file's variant whether or not the record changed; the
    // path is part of the record's aliases, which only the whole read brings up to date.
    if (truthy(json::member(entry, "local_path")) &&
        resolve_record_local_path(entry, in_.root, &files_).adopt)
      return fits = false;
    // Taken before any in-memory field is computed, as the base's digests are; a digest of the
    // completed record would not compare with them.
    const std::uint64_t digest = value_digest(entry);
    if (digest != base_.records[count]) {
      // Tested before the push, so exactly kMaxPatchedRecords changes still pass and the next one
      // ends the patch.
      if (changes.size() >= kMaxPatchedRecords) return fits = false;
      changes.push_back({count, digest, {}, {}, {}});
      // Copied with the patch document's allocator, so the list can later be swapped into that
      // document without another copy. `changes` and `records` grow together: entry i of one
      // describes entry i of the other.
      records.PushBack(json::deep_copy(entry, kept_), kept_);
    }
    ++count;
    return true;
  }

 private:
  const CatalogReadInputs& in_;
  const CatalogDigests& base_;
  json::Allocator& kept_;
  FileExistenceCache files_;
};

// The in-memory fields, marks, keys and search texts of the changed records, as the whole read
// makes them for all.
void complete_changes(CatalogPatch& patch, const std::vector<Record*>& records,
                      const CatalogReadInputs& in) {
  // `records` must run parallel to patch.changes. The order of steps matters: the merge asks for
  // the aliases, so the keys come first, and the search texts are made last because their context
  // refers to both the merged curation and the keys.
  json::Allocator& allocator = patch.document->GetAllocator();
  enrich_runtime_fields(records, allocator, in.lang, in.root);
  RecordKeys keys;
  keys.prepare(records);
  merge_curation_from_records(
      patch.curation, records, allocator, in.curation_path,
      [&](const Record* r) -> const std::vector<std::string>& { return keys.aliases(r); });
  patch.curation.prepare_lookup();
  const TableContext cells = TableContext::make(in.lang, in.profile_key, in.thresholds, in.root,
                                                &patch.curation, &keys, nullptr);
  for (std::size_t i = 0; i < records.size(); ++i) {
    CatalogPatch::Change& change = patch.changes[i];
    // Copied out because `keys` ends with this function; patch_fits later compares them with the
    // session's own keys.
    change.identity = keys.identity(records[i]);
    change.aliases = keys.aliases(records[i]);
    change.search_text = search_text(*records[i], cells);
  }
}

}  // namespace

std::optional<CatalogPatch> prepare_catalog_patch(const CatalogReadInputs& in,
                                                  std::shared_ptr<const CatalogDigests> base) {
  if (!base) return std::nullopt;
  CatalogPatch patch;
  patch.base = base;
  patch.lang = in.lang;
  patch.document = std::make_unique<json::Document>();
  ChangeCollector collector(in, *base, *patch.document);
  const json::ParseOptions layout{.record_placeholders = kInMemoryMembers};
  const json::ReadResult read = json::read_object_entries(
      in.json_path, kRecords, *patch.document,
      [&](json::Value& entry) { return collector.take(entry); }, layout);
  // A file with too few entries passes every call of take(), so the lost tail shows only in this
  // count: 4 entries against 5 digests end here.
  if (read.status != json::ReadStatus::Ok || !collector.fits ||
      collector.count != base->records.size())
    return std::nullopt;
  json::Value* records = json::member(*patch.document, kRecords);
  if (!records || !records->IsArray()) return std::nullopt;
  records->Swap(collector.records);
  patch.changes = std::move(collector.changes);
  std::vector<Record*> changed;
  for (auto& r : records->GetArray()) changed.push_back(&r);
  patch.curation = load_curation_data(in.curation_path, KeepUnreadable::Yes);
  complete_changes(patch, changed, in);
  return patch;
}

// A file with no changed records still gives a patch, with an empty change list, and that patch
// still brings the root's members and the curation. The whole read runs only when there is no
// patch at all.
CatalogReload prepare_reload(const CatalogReadInputs& in,
                             std::shared_ptr<const CatalogDigests> base) {
  CatalogReload out;
  out.patch = prepare_catalog_patch(in, std::move(base));
  if (!out.patch) out.full = prepare_catalog(in);
  return out;
}

namespace {

bool patch_fits(const Session& session, const CatalogPatch& patch) {
  const Catalog& catalog = session.catalog();
  // The digests are compared as pointers, not by content. Each applied patch installs a new digest
  // object, so a second patch prepared against the same base is refused here.
  if (!catalog.document || catalog.digests != patch.base || patch.lang != session.lang() ||
      !json::member(*catalog.document, kRecords))
    return false;
  const RecordKeys& keys = session.record_keys();
  return std::all_of(patch.changes.begin(), patch.changes.end(), [&](const auto& change) {
    if (change.index >= catalog.records.size()) return false;
    const Record* r = catalog.records[change.index];
    // The alias lists must match in order too, not only as sets.
    return keys.identity(r) == change.identity && keys.aliases(r) == change.aliases;
  });
}

// The root's members as the new file has them, in its order (a rerun adds members), around
// the records in memory: moving the list keeps its entries, the records, where they are.
void take_top_level(Catalog& catalog, const json::Document& patch) {
  json::Allocator& allocator = catalog.document->GetAllocator();
  json::Value root(rapidjson::kObjectType);
  for (const auto& m : patch.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    // The patch's own "records" holds just the changed ones, so the full list is moved over from
    // memory instead. The other values are copied with the catalog's allocator because the patch's
    // document does not outlive the patch.
    json::Value value = name == kRecords ? std::move(*json::member(*catalog.document, kRecords))
                                         : json::deep_copy(m.value, allocator);
    root.AddMember(json::make_string(name, allocator), value, allocator);
  }
  // Swapped as a plain value, so only the root changes hands and the document keeps the allocator
  // its records live in.
  static_cast<json::Value&>(*catalog.document).Swap(root);
}

std::shared_ptr<const CatalogDigests> digests_after(const CatalogDigests& base,
                                                    const CatalogPatch& patch) {
  auto out = std::make_shared<CatalogDigests>(base);
  for (const auto& change : patch.changes) out->records[change.index] = change.digest;
  return out;
}

// The records of one identity share the search text of the last of them in file order.
void update_search_texts(const Session& session, const std::vector<Record*>& changed,
                         const CatalogPatch& patch, SearchIndex& index) {
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::string& identity = patch.changes[i].identity;
    std::vector<Record*> same;
    for (Record* r : session.records_with_alias(identity))
      if (session.record_keys().identity(r) == identity) same.push_back(r);
    // If records 3 and 9 share an identity and only 3 changed, nothing is set, as 9 supplies the
    // text; if 9 changed, both take its new text. This relies on the lookup giving file order.
    if (!same.empty() && same.back() == changed[i])
      index.set_text(same, patch.changes[i].search_text);
  }
}

}  // namespace

std::optional<std::vector<Record*>> apply_catalog_patch(Session& session, CatalogPatch&& patch,
                                                        TableState& table,
                                                        const TableContext& ctx) {
  if (!patch_fits(session, patch)) return std::nullopt;
  Catalog& catalog = session.catalog();
  std::vector<Record*> changed;
  for (const auto& change : patch.changes) changed.push_back(catalog.records[change.index]);
  const std::vector<Record*> affected = session.records_sharing_aliases(changed);
  // The sort column's keys before and after tell whether the order still holds.
  const bool ordered = table.sorted_records_valid && !sort_key_depends_on_files(table.sort_key);
  std::vector<std::string> keys_before;
  if (ordered)
    for (const Record* r : affected) keys_before.push_back(sort_key_text(*r, table.sort_key, ctx));
  json::Allocator& allocator = catalog.document->GetAllocator();
  json::Value& records = *json::member(*patch.document, kRecords);
  // Assigning through the pointer replaces the contents and keeps the address, so the record
  // pointers held by the indexes and sorted lists stay good.
  for (std::size_t i = 0; i < changed.size(); ++i)
    *changed[i] = json::deep_copy(records[rapidjson::SizeType(i)], allocator);
  take_top_level(catalog, *patch.document);
  catalog.digests = digests_after(*patch.base, patch);
  // Handed over before the assignment below, which would otherwise free the old contents right
  // here.
  release_off_loop(std::move(session.curation()));
  session.curation() = std::move(patch.curation);
  update_search_texts(session, changed, patch, table.search_index);
  bool order_holds = ordered;
  for (std::size_t i = 0; i < affected.size(); ++i) {
    // A key that did not move keeps its cached entry for the sort column, while those of other
    // columns are dropped, as they may have changed. One moved key is enough to invalidate the
    // order.
    if (ordered && sort_key_text(*affected[i], table.sort_key, ctx) == keys_before[i]) {
      table.sort_keys.forget_except(affected[i], table.sort_key);
    } else {
      table.sort_keys.forget(affected[i]);
      order_holds = false;
    }
  }
  table.sorted_records_valid = order_holds;
  if (!changed.empty()) session.records_replaced();
  // An empty list means the patch was applied without changed records; only nullopt means it was
  // refused.
  return affected;
}

}  // namespace sonvale
