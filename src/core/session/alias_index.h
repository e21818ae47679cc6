#pragma once
// Alias -> the records holding it, for a whole catalog: made once per read, then only read.
//
// At 100 000 records the catalog has some 400 000 aliases. A hash map with a list of holders per
// alias took 37 MiB; here the distinct aliases, their holders and an open-addressed table of
// positions lie in four flat arrays (about 18 MiB), and a build allocates nothing per alias.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/catalog/record.h"
#include "core/table/table_view.h"

namespace sonvale {

class AliasIndex {
 public:
  AliasIndex() = default;
  // The keys view the strings of `keys`, which stay put while those keys live (moving them
  // keeps them in place). The records' keys are made first, on all cores.
  AliasIndex(const std::vector<Record*>& records, const RecordKeys& keys);

  // The records one of whose aliases is `alias`, in file order, each once; empty if none.
  std::span<Record* const> holders(std::string_view alias) const;
  void clear();

 private:
  static std::uint64_t hash_of(std::string_view alias);
  // The table slot of `alias`: the one holding it, or the empty one ending its probe.
  std::size_t slot_of(std::string_view alias, std::uint64_t hash) const;

  std::vector<std::string_view> aliases_;  // distinct, in order of first appearance
  std::vector<std::uint32_t> first_;       // aliases_.size() + 1 offsets into holders_
  std::vector<Record*> holders_;
  std::vector<std::uint32_t> table_;  // alias position + 1, 0 for empty; a power of two
};

}  // namespace sonvale
