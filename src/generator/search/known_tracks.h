#pragma once
// What a search must not bring in again: every track already in the catalog (by identity
// alias) and every track the person rejected (by track id, page address or fingerprint).

#include <string>
#include <unordered_set>
#include <vector>

#include "core/catalog/curation_store.h"
#include "core/catalog/record.h"

namespace sonvale::search {

// Ordered: of several matches the later one counts.
enum class KnownMatch { None, Existing, Rejected };

class KnownTracks {
 public:
  // Rejected: records whose status is "reject" (the curation file first, then the record's own
  // field), and every alias the curation file marks "reject".
  KnownTracks(const std::vector<Record*>& records, const CurationStore& curation);

  KnownMatch match(const std::vector<std::string>& aliases) const;
  // Whether a record's file has this content: the SHA-256 (hexadecimal) its provenance or its
  // own `sha256` field gives.
  bool has_content(std::string_view sha256_hex) const;
  // The stored fingerprints of rejected records, to compare a download's against.
  const std::vector<std::string>& rejected_fingerprints() const { return rejected_fingerprints_; }
  // A track accepted by this run: its aliases and its content.
  void add(const Record& record);
  std::size_t rejected_count() const { return rejected_.size(); }

 private:
  std::unordered_set<std::string> existing_;
  std::unordered_set<std::string> rejected_;
  std::unordered_set<std::string> contents_;
  std::vector<std::string> rejected_fingerprints_;
};

// The SHA-256 a record gives for its file (provenance first), lower case; empty when none.
std::string record_content_digest(const json::Value& record);

// The aliases a record-to-be of these values would have.
std::vector<std::string> prospective_aliases(const QString& track_id, const QString& title,
                                             const QString& creator, const QString& page_url,
                                             const QString& local_path);

}  // namespace sonvale::search
