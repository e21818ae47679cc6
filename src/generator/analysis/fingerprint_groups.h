#pragma once
// Groups of records whose fingerprints match acoustically, with names that stay put.

#include <string>
#include <vector>

namespace sonvale::generator {

struct GroupInput {
  std::string identity;        // record_identity
  std::string existing_group;  // the record's `fingerprint_group` so far
  std::string fingerprint;     // the record's `audio_fingerprint`
};

struct GroupResult {
  // Per input: its group, "" for a record that matches no other (or whose fingerprint is too
  // steady to identify anything), and `unjudged` for a record whose text is no fingerprint.
  std::vector<std::string> groups;
  std::vector<bool> judged;
  int group_count = 0;
  int grouped_records = 0;
};

// Matching fingerprints are joined transitively. A group keeps the name most of its members
// already carry, so names survive reruns and new members; a new group is named "fp-" and
// eight hexadecimal digits derived from the identity of its first member in catalog order.
GroupResult assign_fingerprint_groups(const std::vector<GroupInput>& inputs);

}  // namespace sonvale::generator
