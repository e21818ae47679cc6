/*
 * Keeps an in-memory table of sources and the alias lists of their records, and converts it to and
 * from one JSON file. Each distinct alias list gets a number, its position in `lists_`, and a
 * source holds runs of these numbers. `load` restores the table, `find` answers for unchanged
 * files, `add` enters newly read ones, and `keep_only` drops sources before `save` writes the
 * rest. Numbers stay fixed in memory; `save` assigns new ones only in its output, so lists no
 * longer used disappear from the file.
 */
#include "core/safety/recovery_index.h"

#include <QDir>
#include <algorithm>

#include "core/foundation/atomic_file.h"
#include "core/foundation/json_io.h"

namespace sonvale {

namespace {

constexpr int kIndexVersion = 1;

// The newline after each alias keeps ("ab", "c") apart from ("a", "bc"). Order counts: the same
// aliases in another order make another key.
std::string list_key(const std::vector<std::string>& aliases) {
  std::string key;
  for (const std::string& a : aliases) {
    key += a;
    key += '\n';
  }
  return key;
}

QString text_of(const json::Value* v) {
  const std::string_view t = v ? json::text(*v) : std::string_view();
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Missing or non-numeric values give -1, which callers treat as invalid: it differs from the index
// version and is rejected as a run bound. A fraction is cut off by the cast.
qint64 integer_of(const json::Value* v) {
  const auto n = v ? json::number(*v) : std::nullopt;
  // A damaged index may hold any number; 2^63 is the first beyond qint64, NaN fails both.
  return n && *n >= -9223372036854775808.0 && *n < 9223372036854775808.0 ? qint64(*n) : -1;
}

}  // namespace

QString recovery_index_path(const QString& backup_dir) {
  return QDir(backup_dir).filePath(QStringLiteral("recovery_index.json"));
}

std::uint32_t IndexedSource::record_count() const {
  std::uint32_t n = 0;
  for (const auto& run : runs) n += run.second;
  return n;
}

// The next free number is the current length of `lists_`, so map and vector must grow together. A
// list already known gets its old number back and nothing is stored.
std::uint32_t RecoveryIndex::intern(const std::vector<std::string>& aliases) {
  const auto [it, inserted] = by_key_.try_emplace(list_key(aliases), std::uint32_t(lists_.size()));
  if (inserted) lists_.push_back(aliases);
  return it->second;
}

const IndexedSource* RecoveryIndex::find(const SourceStamp& stamp) const {
  for (const IndexedSource& s : sources_)
    if (s.stamp == stamp) return &s;
  return nullptr;
}

// The returned reference points into `sources_`; a later `add` or `keep_only` can invalidate it.
const IndexedSource& RecoveryIndex::add(const SourceStamp& stamp,
                                        const std::vector<std::vector<std::string>>* records) {
  // A changed file has the same path but another stamp, so its old entry goes by path alone; at
  // most one entry per path remains.
  std::erase_if(sources_, [&](const IndexedSource& s) { return s.stamp.path == stamp.path; });
  IndexedSource source{stamp, records != nullptr, {}};
  if (records) {
    for (const auto& aliases : *records) {
      const std::uint32_t id = intern(aliases);
      // Extends the last run only if this number directly follows it: 0, 1, 2, 7 become (0,3),
      // (7,1), while a repeated 4, 4 stays (4,1), (4,1), so both records still count.
      if (!source.runs.empty() && source.runs.back().first + source.runs.back().second == id)
        ++source.runs.back().second;
      else
        source.runs.emplace_back(id, 1);
    }
  }
  sources_.push_back(std::move(source));
  return sources_.back();
}

// Compares whole stamps, so a file with a new size or time is forgotten too. The alias lists stay,
// since the remaining runs refer to them by position.
void RecoveryIndex::keep_only(const std::vector<SourceStamp>& current) {
  std::erase_if(sources_, [&](const IndexedSource& s) {
    return std::find(current.begin(), current.end(), s.stamp) == current.end();
  });
}

RecoveryIndex RecoveryIndex::load(const QString& file) {
  RecoveryIndex index;
  json::Document doc;
  if (json::read_file(file, doc).status != json::ReadStatus::Ok || !doc.IsObject()) return index;
  const json::Value* version = json::member(doc, "version");
  const json::Value* lists = json::member(doc, "alias_lists");
  const json::Value* sources = json::member(doc, "sources");
  if (integer_of(version) != kIndexVersion || !lists || !lists->IsArray() || !sources ||
      !sources->IsArray())
    return index;
  for (const auto& list : lists->GetArray()) {
    std::vector<std::string> aliases;
    if (list.IsArray())
      for (const auto& a : list.GetArray()) aliases.emplace_back(json::text(a));
    // A duplicate list in the file keeps its first number in the map but is still appended below,
    // because the runs in the file count every position.
    index.by_key_.try_emplace(list_key(aliases), std::uint32_t(index.lists_.size()));
    index.lists_.push_back(std::move(aliases));
  }
  for (const auto& s : sources->GetArray()) {
    if (!s.IsObject()) continue;
    IndexedSource source{{text_of(json::member(s, "path")), integer_of(json::member(s, "size")),
                          integer_of(json::member(s, "mtime_ms"))},
                         json::member(s, "readable") && json::member(s, "readable")->IsTrue(),
                         {}};
    bool valid = !source.stamp.path.isEmpty();
    if (const json::Value* runs = json::member(s, "runs"); runs && runs->IsArray()) {
      for (const auto& run : runs->GetArray()) {
        const qint64 first = run.IsArray() && run.Size() == 2 ? integer_of(&run[0]) : -1;
        const qint64 count = run.IsArray() && run.Size() == 2 ? integer_of(&run[1]) : -1;
        // Rejects runs reaching past the loaded lists, as `aliases` indexes without a check. With
        // 5 lists, (3,2) passes and (3,3) does not. One bad run drops the whole source, which
        // `find` then no longer returns.
        if (first < 0 || count < 0 || first + count > qint64(index.lists_.size()))
          valid = false;
        else
          source.runs.emplace_back(std::uint32_t(first), std::uint32_t(count));
      }
    }
    if (valid) index.sources_.push_back(std::move(source));
  }
  return index;
}

Result<> RecoveryIndex::save(const QString& file) const {
  // Renumbers the alias lists the remaining sources use, in order of first use.
  std::vector<std::int64_t> new_id(lists_.size(), -1);
  std::vector<std::uint32_t> order;
  for (const IndexedSource& s : sources_)
    for (const auto& [first, count] : s.runs)
      for (std::uint32_t id = first; id < first + count; ++id)
        if (new_id[id] < 0) {
          // The new number is the position in `order`: runs (3,2) and then (2,2) give the order 3,
          // 4, 2, so old 3 becomes 0, 4 becomes 1 and 2 becomes 2.
          new_id[id] = std::int64_t(order.size());
          order.push_back(id);
        }
  json::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("version", kIndexVersion, a);
  json::Value lists(rapidjson::kArrayType);
  lists.Reserve(rapidjson::SizeType(order.size()), a);
  for (std::uint32_t id : order) {
    json::Value list(rapidjson::kArrayType);
    for (const std::string& alias : lists_[id]) list.PushBack(json::make_string(alias, a), a);
    lists.PushBack(std::move(list), a);
  }
  json::Value sources(rapidjson::kArrayType);
  for (const IndexedSource& s : sources_) {
    json::Value entry(rapidjson::kObjectType);
    entry.AddMember("path", json::make_string(s.stamp.path.toStdString(), a), a);
    entry.AddMember("size", int64_t(s.stamp.size), a);
    entry.AddMember("mtime_ms", int64_t(s.stamp.mtime_ms), a);
    entry.AddMember("readable", s.readable, a);
    // Renumbered lists are consecutive again only where this source used them first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> renumbered;
    // Runs are expanded and joined afresh under the new numbers. In the example above, the second
    // source's (2,2) means new numbers 2 and 0, and is written as (2,1), (0,1).
    for (const auto& [first, count] : s.runs)
      for (std::uint32_t id = first; id < first + count; ++id) {
        const auto n = std::uint32_t(new_id[id]);
        if (!renumbered.empty() && renumbered.back().first + renumbered.back().second == n)
          ++renumbered.back().second;
        else
          renumbered.emplace_back(n, 1);
      }
    json::Value runs(rapidjson::kArrayType);
    for (const auto& [first, count] : renumbered) {
      json::Value run(rapidjson::kArrayType);
      run.PushBack(first, a).PushBack(count, a);
      runs.PushBack(std::move(run), a);
    }
    entry.AddMember("runs", std::move(runs), a);
    sources.PushBack(std::move(entry), a);
  }
  doc.AddMember("alias_lists", std::move(lists), a);
  doc.AddMember("sources", std::move(sources), a);
  return write_file_atomic(file, json::dump(doc));
}

}  // namespace sonvale
