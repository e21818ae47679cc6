#pragma once
// A set of identity aliases kept as 128-bit digests of their texts: the aliases a recovery or
// an internet search already knows.
//
// The window hands these the aliases of every record it holds: at 100 000 records about 400 000
// texts, which as a set of strings took some 40 MiB beside the catalog. As sorted digests they
// take 6 MiB, and two different texts share a digest with a chance (about n * m / 2^128) far
// below that of a flipped bit on the disk.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/catalog/record.h"

namespace sonvale {

struct AliasDigest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const AliasDigest&) const = default;
};

AliasDigest alias_digest(std::string_view alias);
// The digests of every alias of `records`, hashed on all cores: `aliases_of` is called from
// several threads at once and must only read.
using AliasesOf = std::function<const std::vector<std::string>&(const Record*)>;
std::vector<AliasDigest> alias_digests(const std::vector<Record*>& records,
                                       const AliasesOf& aliases_of);

class AliasSet {
 public:
  AliasSet() = default;
  // Many aliases at once (their digests, in any order, repeats allowed): kept as a sorted list.
  explicit AliasSet(std::vector<AliasDigest> digests);

  void insert(std::string_view alias);
  template <class Range>
  void insert_all(const Range& aliases) {
    for (const auto& alias : aliases) insert(alias);
  }
  bool contains(std::string_view alias) const;
  bool contains_any(const std::vector<std::string>& aliases) const;

 private:
  struct DigestHash {
    std::size_t operator()(const AliasDigest& d) const noexcept { return std::size_t(d.low); }
  };
  std::vector<AliasDigest> sorted_;
  std::unordered_set<AliasDigest, DigestHash> added_;  // those inserted one by one
};

}  // namespace sonvale
