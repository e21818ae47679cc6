#pragma once
// Positions of a JSON object's members by name, for objects with many thousands of members that
// are looked up and added to one at a time (the curation store's entries).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/json_io.h"

namespace sonvale::json {

// An open-addressed table of (hash, position) that compares names in the object itself: it holds
// no copy of a name and allocates nothing per entry, so a lookup touches the table and one name.
// The object is passed to each call; positions must stay valid (adding members keeps them,
// removing or reordering members needs a `clear` and a new index). Reads may run on several
// threads at once while nothing changes the index.
class MemberIndex {
 public:
  void clear();
  // Room for `count` names without growing.
  void reserve(std::size_t count);
  std::size_t size() const { return size_; }
  std::optional<rapidjson::SizeType> find(const Value& object, std::string_view name) const;
  // Notes `position` for `name`; a name already noted keeps its first position.
  void insert(const Value& object, std::string_view name, rapidjson::SizeType position);
  // Forgets `name` and returns the position it had.
  std::optional<rapidjson::SizeType> erase(const Value& object, std::string_view name);

 private:
  static constexpr rapidjson::SizeType kEmpty = 0xFFFFFFFFu;
  static constexpr rapidjson::SizeType kErased = 0xFFFFFFFEu;
  struct Slot {
    std::uint64_t hash = 0;
    rapidjson::SizeType position = kEmpty;
  };
  // The slot holding `name`, or the end of its probe sequence (an empty slot).
  std::size_t probe(const Value& object, std::string_view name, std::uint64_t hash) const;
  void grow_for(std::size_t count);
  std::vector<Slot> slots_;  // a power of two in size, at most half full with erased slots
  std::size_t size_ = 0;
  std::size_t erased_ = 0;
};

}  // namespace sonvale::json
