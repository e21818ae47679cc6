/*
 * Builds lookup sets of aliases and content digests, plus a list of fingerprints, from the catalog
 * records and the curation file, so that a search can refuse a track it meets again. The
 * constructor fills them once; add() then extends the existing aliases and digests as a run
 * accepts tracks and leaves the rejected ones alone. prospective_aliases() gives the aliases of a
 * track that has no record yet, in the form match() takes.
 */
#include "generator/search/known_tracks.h"

#include "core/foundation/text_fold.h"

namespace sonvale::search {

namespace {
std::string trimmed(std::string_view s) { return std::string(trim_view(s)); }

}  // namespace

std::string record_content_digest(const json::Value& record) {
  std::string digest;
  if (const json::Value* provenance = json::member(record, "provenance");
      provenance && provenance->IsObject())
    digest = trimmed(json::text_member(*provenance, "sha256"));
  // A blank provenance digest counts as missing, so the record's own field is still tried.
  if (digest.empty()) digest = trimmed(json::text_member(record, "sha256"));
  return fold_case(digest);
}

KnownTracks::KnownTracks(const std::vector<Record*>& records, const CurationStore& curation) {
  for (const Record* r : records) {
    const std::vector<std::string> aliases = record_identity_aliases(*r);
    existing_.insert(aliases.begin(), aliases.end());
    if (std::string digest = record_content_digest(*r); !digest.empty())
      contents_.insert(std::move(digest));
    if (curation_status(curation, *r, aliases) != kReject) continue;
    rejected_.insert(aliases.begin(), aliases.end());
    if (const std::string fp = trimmed(json::text_member(*r, "audio_fingerprint")); !fp.empty())
      rejected_fingerprints_.push_back(fp);
  }
  // These entries count even when no record carries the alias. They give aliases only, never a
  // fingerprint.
  const json::Value* tracks = json::member(curation.document(), "tracks");
  if (!tracks || !tracks->IsObject()) return;
  for (const auto& m : tracks->GetObject()) {
    if (!m.value.IsObject() || trimmed(json::text_member(m.value, "status")) != kReject) continue;
    rejected_.insert(std::string(m.name.GetString(), m.name.GetStringLength()));
  }
}

KnownMatch KnownTracks::match(const std::vector<std::string>& aliases) const {
  // Two full passes, because a rejected record's aliases are in both sets: with aliases x
  // (existing) and y (rejected) the answer is Rejected, though x comes first.
  for (const auto& a : aliases)
    if (rejected_.count(a)) return KnownMatch::Rejected;
  for (const auto& a : aliases)
    if (existing_.count(a)) return KnownMatch::Existing;
  return KnownMatch::None;
}

bool KnownTracks::has_content(std::string_view sha256_hex) const {
  return !sha256_hex.empty() && contents_.count(fold_case(sha256_hex)) > 0;
}

void KnownTracks::add(const Record& record) {
  for (auto& a : record_identity_aliases(record)) existing_.insert(std::move(a));
  if (std::string digest = record_content_digest(record); !digest.empty())
    contents_.insert(std::move(digest));
}

std::vector<std::string> prospective_aliases(const QString& track_id, const QString& title,
                                             const QString& creator, const QString& page_url,
                                             const QString& local_path) {
  // A throwaway record goes through the same alias function as the catalog's records, so both
  // sides of a comparison are formed alike.
  json::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  const auto put = [&](const char* key, const QString& value) {
    json::set_member(doc, key, json::make_string(value.toStdString(), a), a);
  };
  put("track_id", track_id);
  put("title", title);
  put("creator", creator);
  put("page_url", page_url);
  put("local_path", local_path);
  return record_identity_aliases(doc);
}

}  // namespace sonvale::search
