#include "generator/analysis/fingerprint_groups.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/catalog/record.h"
#include "generator/analysis/fingerprint.h"

namespace sonvale::generator {

namespace {

constexpr std::size_t kIndexedItems = 485;       // the first minute is indexed; matches align there
constexpr std::size_t kCommonKeyPostings = 256;  // item values this frequent identify nothing
constexpr int kMinVotes = 2;

struct Node {
  RawFingerprint raw;
  std::vector<std::size_t> inputs;  // inputs holding exactly this fingerprint text
};

class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) {
    std::iota(parent_.begin(), parent_.end(), std::size_t(0));
  }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

// One node per distinct, decodable, active fingerprint text.
std::vector<Node> build_nodes(const std::vector<GroupInput>& inputs, GroupResult& result) {
  std::vector<std::optional<RawFingerprint>> decoded(inputs.size());
  std::vector<std::size_t> order(inputs.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  QtConcurrent::blockingMap(
      order, [&](std::size_t i) { decoded[i] = decode_fingerprint(inputs[i].fingerprint); });
  std::vector<Node> nodes;
  std::unordered_map<std::string_view, std::size_t> by_text;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!decoded[i]) continue;
    result.judged[i] = true;
    if (!identifies_music(*decoded[i])) continue;
    const auto [it, fresh] = by_text.try_emplace(inputs[i].fingerprint, nodes.size());
    if (fresh) nodes.push_back({std::move(*decoded[i]), {}});
    nodes[it->second].inputs.push_back(i);
  }
  return nodes;
}

// Every item of the first minute of every node as (value << 32 | node << 10 | position),
// ordered by value (stably, so that within one value the nodes stay in order).
std::vector<uint64_t> build_index(const std::vector<Node>& nodes) {
  std::vector<uint64_t> index;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const std::size_t count = std::min(nodes[n].raw.size(), kIndexedItems);
    for (std::size_t p = 0; p < count; ++p)
      index.push_back(uint64_t(nodes[n].raw[p]) << 32 | uint64_t(n) << 10 | uint64_t(p));
  }
  // Radix sort on the 32 value bits: four passes of eight bits.
  std::vector<uint64_t> scratch(index.size());
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const uint64_t e : index) ++start[((e >> shift) & 0xff) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (const uint64_t e : index) scratch[start[(e >> shift) & 0xff]++] = e;
    index.swap(scratch);
  }
  return index;
}

// Pairs of nodes that share item values at one offset often enough to be worth comparing:
// (a, b, offset) with a < b, where item i of a equals item i - offset of b.
std::vector<std::tuple<std::size_t, std::size_t, int>> candidate_pairs(
    const std::vector<Node>& nodes) {
  const std::vector<uint64_t> index = build_index(nodes);
  const int reach = int(std::lround(kMaxOffsetSeconds / fingerprint_item_seconds()));
  std::vector<uint64_t> votes;  // a << 42 | b << 20 | (offset + 2^19)
  for (std::size_t run = 0; run < index.size();) {
    std::size_t end = run + 1;
    while (end < index.size() && (index[end] >> 32) == (index[run] >> 32)) ++end;
    if (end - run > 1 && end - run <= kCommonKeyPostings) {
      for (std::size_t x = run; x < end; ++x)
        for (std::size_t y = x + 1; y < end; ++y) {
          const uint64_t a = (index[x] >> 10) & 0x3fffff, b = (index[y] >> 10) & 0x3fffff;
          const int offset = int(index[x] & 0x3ff) - int(index[y] & 0x3ff);
          if (a != b && std::abs(offset) <= reach)
            votes.push_back(a << 42 | b << 20 | uint64_t(offset + (1 << 19)));
        }
    }
    run = end;
  }
  std::sort(votes.begin(), votes.end());
  std::map<std::pair<std::size_t, std::size_t>, std::pair<int, int>>
      best;  // (a, b) -> (votes, offset)
  for (std::size_t v = 0; v < votes.size();) {
    std::size_t end = v + 1;
    while (end < votes.size() && votes[end] == votes[v]) ++end;
    const std::size_t a = std::size_t(votes[v] >> 42), b = std::size_t((votes[v] >> 20) & 0x3fffff);
    auto& slot = best[{a, b}];
    if (int(end - v) > slot.first) slot = {int(end - v), int(votes[v] & 0xfffff) - (1 << 19)};
    v = end;
  }
  std::vector<std::tuple<std::size_t, std::size_t, int>> out;
  for (const auto& [pair, vote] : best)
    if (vote.first >= kMinVotes) out.emplace_back(pair.first, pair.second, vote.second);
  return out;
}

void join_matches(const std::vector<Node>& nodes, UnionFind& sets) {
  const auto pairs = candidate_pairs(nodes);
  std::vector<char> matched(pairs.size(), 0);
  std::vector<std::size_t> order(pairs.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  QtConcurrent::blockingMap(order, [&](std::size_t i) {
    const auto& [a, b, offset] = pairs[i];
    // The vote fixes the offset to within a few items; the exact one is searched around it.
    const FingerprintMatch m =
        compare_fingerprints(nodes[a].raw, nodes[b].raw, offset - 3, offset + 3);
    matched[i] = is_match(m, nodes[a].raw.size(), nodes[b].raw.size()) ? 1 : 0;
  });
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (matched[i]) sets.join(std::get<0>(pairs[i]), std::get<1>(pairs[i]));
}

QString unused_name(const std::string& identity, const std::map<std::string, bool>& taken) {
  const std::string base = "fp-" + sha1_prefix16(identity).substr(0, 8);
  std::string name = base;
  for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n);
  return QString::fromStdString(name);
}

struct NameClaim {
  int holders = 0;
  std::size_t first_holder = 0;
  std::size_t group = 0;
  std::string name;
};

// Every name the members of each group carry, the most widely held first.
std::vector<NameClaim> name_claims(const std::vector<std::vector<std::size_t>>& groups,
                                   const std::vector<GroupInput>& inputs) {
  std::vector<NameClaim> claims;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::map<std::string, NameClaim> by_name;
    for (const std::size_t m : groups[g]) {
      const std::string& name = inputs[m].existing_group;
      if (name.empty()) continue;
      auto [it, fresh] = by_name.try_emplace(name, NameClaim{0, m, g, name});
      ++it->second.holders;
    }
    for (auto& [name, claim] : by_name) claims.push_back(std::move(claim));
  }
  std::sort(claims.begin(), claims.end(), [](const NameClaim& a, const NameClaim& b) {
    return a.holders != b.holders ? a.holders > b.holders : a.first_holder < b.first_holder;
  });
  return claims;
}

// A name already in use goes to the group where most members carry it; every other group
// gets a new one.
std::vector<std::string> choose_names(const std::vector<std::vector<std::size_t>>& groups,
                                      const std::vector<GroupInput>& inputs,
                                      std::map<std::string, bool>& taken) {
  std::vector<std::string> names(groups.size());
  for (const NameClaim& claim : name_claims(groups, inputs)) {
    if (!names[claim.group].empty() || taken.count(claim.name)) continue;
    names[claim.group] = claim.name;
    taken[claim.name] = true;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!names[g].empty()) continue;
    names[g] = unused_name(inputs[groups[g].front()].identity, taken).toStdString();
    taken[names[g]] = true;
  }
  return names;
}

}  // namespace

GroupResult assign_fingerprint_groups(const std::vector<GroupInput>& inputs) {
  GroupResult result;
  result.groups.assign(inputs.size(), std::string());
  result.judged.assign(inputs.size(), false);
  const std::vector<Node> nodes = build_nodes(inputs, result);
  UnionFind sets(nodes.size());
  join_matches(nodes, sets);

  // Members of each set in catalog order; sets ordered by their first member.
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t n = 0; n < nodes.size(); ++n)
    for (const std::size_t i : nodes[n].inputs) by_root[sets.find(n)].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  for (auto& [root, members] : by_root) {
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end());
    groups.push_back(std::move(members));
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });

  // Names of records that cannot be judged stay theirs; a new name never reuses one.
  std::map<std::string, bool> taken;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!result.judged[i] && !inputs[i].existing_group.empty())
      taken[inputs[i].existing_group] = true;
  const std::vector<std::string> names = choose_names(groups, inputs, taken);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const std::size_t m : groups[g]) result.groups[m] = names[g];
    ++result.group_count;
    result.grouped_records += int(groups[g].size());
  }
  return result;
}

}  // namespace sonvale::generator
