/*
 * Keeps aliases as digests and answers membership by comparing digests alone. A sorted vector
 * holds what the constructor received in bulk, a hash set takes later single inserts without
 * shifting that vector, and lookups consult both. Every digest must come from alias_digest, or
 * equal texts would not match.
 */
#include "core/catalog/alias_set.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/parallel.h"

namespace sonvale {

namespace {

// Each step is reversible, so two different inputs never give the same result.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Eight bytes at a time, each word multiplied in with its own seed and position, avalanched at
// the end: two seeds give two independent halves.
std::uint64_t text_hash(std::string_view text, std::uint64_t seed) {
  // The length enters the start value because the tail is zero-padded: "a" and "a" plus a zero
  // byte would otherwise hash alike.
  std::uint64_t h = seed ^ (text.size() * 0x9e3779b97f4a7c15ULL);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ mix(word + seed)) * 0x9e3779b97f4a7c15ULL;
    h = (h << 27) | (h >> 37);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  h = (h ^ mix(tail + seed + 1)) * 0x9e3779b97f4a7c15ULL;
  return mix(h);
}

}  // namespace

AliasDigest alias_digest(std::string_view alias) {
  return {text_hash(alias, 0x243f6a8885a308d3ULL), text_hash(alias, 0x13198a2e03707344ULL)};
}

AliasSet::AliasSet(std::vector<AliasDigest> digests) : sorted_(std::move(digests)) {
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  sorted_.shrink_to_fit();
}

void AliasSet::insert(std::string_view alias) {
  const AliasDigest d = alias_digest(alias);
  // Skipping digests already in the vector keeps the two stores disjoint.
  if (!std::binary_search(sorted_.begin(), sorted_.end(), d)) added_.insert(d);
}

bool AliasSet::contains(std::string_view alias) const {
  const AliasDigest d = alias_digest(alias);
  return std::binary_search(sorted_.begin(), sorted_.end(), d) || added_.contains(d);
}

std::vector<AliasDigest> alias_digests(const std::vector<Record*>& records,
                                       const AliasesOf& aliases_of) {
  // `first[i]` is the slot of record i's first digest: alias counts 2, 0, 3 give 0, 2, 2, 5. Each
  // chunk thus writes its own range without locking, provided `aliases_of` returns the same lists
  // in both passes.
  std::vector<std::size_t> first(records.size() + 1, 0);
  for (std::size_t i = 0; i < records.size(); ++i)
    first[i + 1] = first[i] + aliases_of(records[i]).size();
  std::vector<AliasDigest> digests(first.back());
  parallel_chunks(records.size(), 2048, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t at = first[i];
      for (const std::string& alias : aliases_of(records[i])) digests[at++] = alias_digest(alias);
    }
  });
  return digests;
}

bool AliasSet::contains_any(const std::vector<std::string>& aliases) const {
  return std::any_of(aliases.begin(), aliases.end(),
                     [&](const std::string& a) { return contains(a); });
}

}  // namespace sonvale
