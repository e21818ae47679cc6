/*
 * Builds the index in two passes: the first numbers the distinct aliases and counts their holders,
 * the second writes the holders into one flat array at offsets summed from those counts. A lookup
 * hashes the alias, probes the table for its position and returns the slice between two
 * neighbouring offsets, so nothing is copied. The result points into the records and the keys'
 * strings and is good only while both live.
 */
#include "core/session/alias_index.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "core/foundation/parallel.h"

namespace sonvale {

std::uint64_t AliasIndex::hash_of(std::string_view alias) {
  return std::hash<std::string_view>{}(alias);
}

// The loop has no end test: it needs a table that is not empty and has a free slot, which the
// constructor's sizing ensures. The mask wraps the probe, so in 16 slots a hash of 31 starts at 15
// and goes on at 0.
std::size_t AliasIndex::slot_of(std::string_view alias, std::uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    if (table_[at] == 0 || aliases_[table_[at] - 1] == alias) return at;
}

AliasIndex::AliasIndex(const std::vector<Record*>& records, const RecordKeys& keys) {
  keys.prepare(records);  // the workers below only read the keys
  std::vector<std::size_t> start(records.size() + 1, 0);
  for (std::size_t i = 0; i < records.size(); ++i)
    start[i + 1] = start[i] + keys.aliases(records[i]).size();
  // Hashing 400 000 texts is the costly part: on all cores.
  std::vector<std::uint64_t> hashes(start.back());
  parallel_chunks(records.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t at = start[i];
      for (const std::string& alias : keys.aliases(records[i])) hashes[at++] = hash_of(alias);
    }
  });
  // Sized by occurrences, repeats included, so at most half the slots fill: 9 occurrences ask for
  // 18 and get 32.
  table_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * hashes.size())), 0);
  // First pass: the distinct aliases and how many records hold each (a record that lists an
  // alias twice holds it once); the position of each occurrence is kept for the second pass.
  std::vector<std::uint32_t> position(hashes.size());
  std::vector<std::uint32_t> count;
  std::vector<const Record*> last;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::size_t at = start[i];
    for (const std::string& alias : keys.aliases(records[i])) {
      const std::size_t slot = slot_of(alias, hashes[at]);
      if (table_[slot] == 0) {
        aliases_.push_back(alias);
        count.push_back(0);
        last.push_back(nullptr);
        table_[slot] = std::uint32_t(aliases_.size());
      }
      const std::uint32_t k = table_[slot] - 1;
      position[at++] = k;
      if (last[k] != records[i]) {
        ++count[k];
        last[k] = records[i];
      }
    }
  }
  // Counts of 2, 1 and 3 give the offsets 0, 2, 3, 6: the second alias owns just holders_[2].
  first_.assign(aliases_.size() + 1, 0);
  for (std::size_t k = 0; k < aliases_.size(); ++k) first_[k + 1] = first_[k] + count[k];
  holders_.resize(first_.back());
  // Marks left from the first pass would make the second skip the holder of an alias that has only
  // one.
  std::fill(last.begin(), last.end(), nullptr);
  std::vector<std::uint32_t> filled(first_.begin(), first_.end() - 1);
  for (std::size_t i = 0; i < records.size(); ++i)
    for (std::size_t at = start[i]; at < start[i + 1]; ++at) {
      const std::uint32_t k = position[at];
      if (last[k] == records[i]) continue;
      last[k] = records[i];
      holders_[filled[k]++] = records[i];
    }
}

std::span<Record* const> AliasIndex::holders(std::string_view alias) const {
  if (table_.empty()) return {};
  const std::uint32_t k = table_[slot_of(alias, hash_of(alias))];
  if (k == 0) return {};
  return {holders_.data() + first_[k - 1], holders_.data() + first_[k]};
}

void AliasIndex::clear() {
  aliases_.clear();
  first_.clear();
  holders_.clear();
  table_.clear();
}

}  // namespace sonvale
