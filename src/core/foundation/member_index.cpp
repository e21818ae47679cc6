/*
 * Maps member names to positions by hashing each name and walking an open-addressed table with
 * linear probing. Lookup, insertion and removal all go through probe, whose walk ends only at a
 * match or an empty slot. Insertion therefore calls reserve first, which rebuilds the table before
 * live and erased slots together fill more than half of it.
 */
#include "core/foundation/member_index.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace sonvale::json {

namespace {

std::uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::string_view name_at(const Value& object, rapidjson::SizeType position) {
  return text((object.MemberBegin() + position)->name);
}

}  // namespace

void MemberIndex::clear() {
  slots_.clear();
  size_ = 0;
  erased_ = 0;
}

void MemberIndex::reserve(std::size_t count) {
  // Erased slots count as load because probe has to walk over them too. With 16 slots the eighth
  // name fits (16 > 16 is false); the ninth gives 18 > 16 and the table grows to 32.
  if ((count + erased_) * 2 > slots_.size()) grow_for(count);
}

// A new table with room for `count` names at half load; erased slots are left behind.
void MemberIndex::grow_for(std::size_t count) {
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count * 2));
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  erased_ = 0;
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    // kErased and kEmpty are the two highest values, so one comparison drops both.
    if (s.position >= kErased) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::size_t MemberIndex::probe(const Value& object, std::string_view name,
                               std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == kEmpty) return i;
    if (s.position != kErased && s.hash == hash && name_at(object, s.position) == name) return i;
  }
}

std::optional<rapidjson::SizeType> MemberIndex::find(const Value& object,
                                                     std::string_view name) const {
  // An index that was never filled has no slots, and probe must not run on an empty table.
  if (size_ == 0) return std::nullopt;
  const Slot& s = slots_[probe(object, name, hash_of(name))];
  if (s.position == kEmpty) return std::nullopt;
  return s.position;
}

void MemberIndex::insert(const Value& object, std::string_view name, rapidjson::SizeType position) {
  reserve(size_ + 1);
  const std::uint64_t hash = hash_of(name);
  Slot& s = slots_[probe(object, name, hash)];
  if (s.position != kEmpty) return;
  s = {hash, position};
  ++size_;
}

std::optional<rapidjson::SizeType> MemberIndex::erase(const Value& object, std::string_view name) {
  if (size_ == 0) return std::nullopt;
  Slot& s = slots_[probe(object, name, hash_of(name))];
  if (s.position == kEmpty) return std::nullopt;
  const rapidjson::SizeType position = s.position;
  // Marked, not emptied: an empty slot here would end the walk early for names stored beyond it.
  s.position = kErased;
  --size_;
  ++erased_;
  return position;
}

}  // namespace sonvale::json
