/*
 * Keeps planned searches as JSON objects in one array: the queue is loaded, changed in memory by
 * index, and written back whole. The editing functions leave the file alone, so a change lasts
 * only once save_search_queue has run. Reading an item fills gaps with defaults, and new and
 * stored searches are compared through one signature function. Positions are plain array indexes
 * and go stale when an item before them is removed.
 */
#include "core/search/search_queue.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "core/foundation/atomic_file.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/search/search_profiles.h"

namespace sonvale {

json::Document load_search_queue(const QString& path, QString* kept_as) {
  json::Document read;
  const json::ReadResult result = json::read_file(path, read);
  json::Document items;
  items.SetArray();
  // Tested before the other failures, because with no file there is nothing to set aside.
  if (result.status == json::ReadStatus::Missing) return items;
  if (result.status != json::ReadStatus::Ok || !read.IsArray()) {
    const QString kept = keep_unreadable_file(path);
    if (kept_as) *kept_as = kept;
    return items;
  }
  // The copies use the allocator of `items`, since `read` and its memory are gone after the
  // return. Elements that are not objects are dropped here, so the next save writes the queue
  // without them.
  for (json::Value& element : read.GetArray())
    if (element.IsObject())
      items.PushBack(json::deep_copy(element, items.GetAllocator()), items.GetAllocator());
  return items;
}

Result<void> save_search_queue(const QString& path, const json::Value& items) {
  return write_file_atomic(path, json::dump(items));
}

namespace {

// Whole thousandths let signatures be compared with ==: 25.0004 and 25 both become 25000, while
// 25.001 becomes 25001.
long long milli(double value) { return std::llround(value * 1000.0); }

std::optional<double> number_member(const json::Value& item, std::string_view key) {
  const json::Value* v = json::member(item, key);
  if (!v) return std::nullopt;
  if (auto n = json::number(*v)) return n;
  if (v->IsString()) {
    bool ok = false;
    const double d =
        QString::fromUtf8(v->GetString(), v->GetStringLength()).trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

std::optional<long long> whole_member(const json::Value& item, std::string_view key) {
  const json::Value* v = json::member(item, key);
  // Null and empty text count as absent, which lets callers go on to `target`.
  if (!v || v->IsNull() || (v->IsString() && v->GetStringLength() == 0)) return std::nullopt;
  return whole_number(*v);
}

// A truthy number: present, and not 0.
double number_or(const json::Value& item, std::string_view key, double fallback) {
  // A stored 0 gives the fallback too: `max_mb` 0 is read as 25 by callers that pass 25.
  const auto n = number_member(item, key);
  return n && *n != 0.0 ? *n : fallback;
}

QString number_cell(const json::Value& item, std::string_view key) {
  const json::Value* v = json::member(item, key);
  if (!v || v->IsNull()) return {};
  // Integers are tested first, so they are not printed through the format for reals.
  if (v->IsInt64()) return QString::number(v->GetInt64());
  if (v->IsNumber()) return QString::fromStdString(json::format_real(v->GetDouble()));
  return QString::fromUtf8(json::text(*v).data(), qsizetype(json::text(*v).size()));
}

// `a` must be the allocator of the document that owns `item`, or the text could outlive its
// memory.
void set_text(json::Value& item, std::string_view key, const QString& value, json::Allocator& a) {
  const QByteArray utf8 = value.toUtf8();
  json::set_member(
      item, key, json::make_string(std::string_view(utf8.constData(), std::size_t(utf8.size())), a),
      a);
}

}  // namespace

SearchSignature search_queue_signature(const QString& query, long long new_tracks, double max_mb,
                                       double min_duration, const QString& profile) {
  const QByteArray utf8 = query.trimmed().toUtf8();
  SearchSignature s;
  s.query = fold_case(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  s.profile = search_profile_key(profile);
  s.new_tracks = new_tracks;
  s.max_mb_milli = milli(max_mb);
  // Durations of 0, 5 and 10 all give 10000. append_queue_item applies the same lower limit, so a
  // stored duration still matches the one it was planned with.
  s.min_duration_milli = milli(std::max(10.0, min_duration == 0.0 ? 10.0 : min_duration));
  return s;
}

// A readable `new_tracks` wins even when it is 0; `target` counts only when the first is absent or
// unreadable.
SearchSignature item_signature(const json::Value& item) {
  const long long n =
      whole_member(item, "new_tracks").value_or(whole_member(item, "target").value_or(0));
  return search_queue_signature(item_text(item, "query"), n, number_or(item, "max_mb", 25),
                                number_or(item, "min_duration", 10), item_text(item, "profile"));
}

QString item_text(const json::Value& item, std::string_view key) {
  const std::string_view t = json::text_member(item, key);
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Other statuses, such as "failed", are passed over by first_waiting_item until something sets
// them back.
bool item_waiting(const json::Value& item) {
  const QString status = item_text(item, "status");
  return status == u"pending" || status == u"retry";
}

bool item_active(const json::Value& item) {
  return item_waiting(item) || item_text(item, "status") == u"running";
}

// Items that neither wait nor run are ignored, so a failed search can be planned again without
// being reported as a duplicate.
std::optional<int> active_duplicate(const json::Value& items, const SearchSignature& signature) {
  for (rapidjson::SizeType i = 0; i < items.Size(); ++i)
    if (item_active(items[i]) && item_signature(items[i]) == signature) return int(i);
  return std::nullopt;
}

// The text has a resolution of one second, so items planned within the same second can carry the
// same `created`; find_started_item compares the signature as well.
QString queue_time_text(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString queue_item_name(const QueuedSearch& s, const QString& lang) {
  QString name = s.query;
  if (name.trimmed().isEmpty()) name = search_profile_label(s.profile, lang);
  if (name.trimmed().isEmpty()) name = QStringLiteral("Suche");
  return name.trimmed().left(80);
}

// Adds without looking for duplicates; a caller that wants none has to ask active_duplicate first.
void append_queue_item(json::Document& items, const QueuedSearch& s, const QString& lang,
                       const QString& now) {
  json::Allocator& a = items.GetAllocator();
  json::Value item(rapidjson::kObjectType);
  set_text(item, "name", queue_item_name(s, lang), a);
  set_text(item, "query", s.query, a);
  set_text(item, "profile", search_profile_key(s.profile), a);
  json::set_member(item, "new_tracks", json::Value(int64_t(s.new_tracks)), a);
  json::set_member(item, "max_mb", json::Value(s.max_mb), a);
  json::set_member(item, "min_duration", json::Value(std::max(10.0, s.min_duration)), a);
  set_text(item, "status", QStringLiteral("pending"), a);
  set_text(item, "created", now, a);
  // PushBack moves `item` into the array and leaves it null, so all members must be set before
  // this.
  items.PushBack(item, a);
}

// Prints the values as passed in: an unknown profile key or a duration of 5 appears unchanged
// here, while the item stores "custom" and 10.
QString queue_added_log(const QueuedSearch& s) {
  return QStringLiteral("Suche eingeplant: profile=") + s.profile + QStringLiteral(" query=") +
         (s.query.isEmpty() ? QStringLiteral("-") : s.query) + QStringLiteral(" new_tracks=") +
         QString::number(s.new_tracks) + QStringLiteral(" max_mb=") +
         QString::fromStdString(json::format_real(s.max_mb)) + QStringLiteral(" min_duration=") +
         QString::fromStdString(json::format_real(s.min_duration));
}

// `index` must lie inside the array, as it is not checked here. The time is written with the
// status, and search_queue_rows shows it in place of `created`.
void set_item_status(json::Document& items, int index, const QString& status, const QString& now) {
  json::Allocator& a = items.GetAllocator();
  set_text(items[rapidjson::SizeType(index)], "status", status, a);
  set_text(items[rapidjson::SizeType(index)], "updated", now, a);
}

void set_item_failed(json::Document& items, int index, const QString& error, const QString& now) {
  set_item_status(items, index, QStringLiteral("failed"), now);
  set_text(items[rapidjson::SizeType(index)], "error", error, items.GetAllocator());
}

// A blank name is stored as empty text, and item_display_name then goes on to the query.
void rename_item(json::Document& items, int index, const QString& name, const QString& now) {
  json::Allocator& a = items.GetAllocator();
  set_text(items[rapidjson::SizeType(index)], "name", name.trimmed().left(120), a);
  set_text(items[rapidjson::SizeType(index)], "updated", now, a);
}

// Items keep their place, so a retried item at index 0 is found by first_waiting_item before
// pending ones behind it.
int retry_failed_items(json::Document& items, const QString& now) {
  int changed = 0;
  for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
    if (item_text(items[i], "status") != u"failed") continue;
    set_item_status(items, int(i), QStringLiteral("pending"), now);
    ++changed;
  }
  return changed;
}

// Erasing shifts the later items down, so positions are worked off from the highest: {1, 3, 3}
// becomes 3, then 1. In rising order, erasing 1 would move item 3 to index 2. Repeats must go, or
// the second 3 would remove the item that moved into its place.
void remove_items(json::Document& items, std::vector<int> positions) {
  std::sort(positions.begin(), positions.end(), std::greater<>());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int p : positions)
    if (p >= 0 && p < int(items.Size())) items.Erase(items.Begin() + p);
}

std::optional<int> first_waiting_item(const json::Value& items) {
  for (rapidjson::SizeType i = 0; i < items.Size(); ++i)
    if (item_waiting(items[i])) return int(i);
  return std::nullopt;
}

// Finds the item again after the array may have shifted since its start. A rename in between does
// no harm, since the name is not part of the signature.
std::optional<int> find_started_item(const json::Value& items, const QString& created,
                                     const SearchSignature& signature) {
  for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
    const json::Value& item = items[i];
    if (item_text(item, "status") == u"running" && item_text(item, "created") == created &&
        item_signature(item) == signature)
      return int(i);
  }
  return std::nullopt;
}

std::optional<long long> item_new_tracks(const json::Value& item, std::size_t loaded) {
  if (auto n = whole_member(item, "new_tracks")) return n;
  // With `target` 120 and 100 records loaded this gives 20; with 130 loaded it gives -10, so
  // callers must be ready for 0 and negative counts.
  if (auto target = whole_member(item, "target")) return *target - (long long)loaded;
  return std::nullopt;
}

// The count is passed in because for an item with only a `target` it depends on the loaded
// records; item_new_tracks works it out.
QueuedSearch item_search(const json::Value& item, long long new_tracks) {
  QueuedSearch s;
  s.query = item_text(item, "query");
  s.profile = search_profile_key(item_text(item, "profile"));
  s.new_tracks = new_tracks;
  s.max_mb = number_or(item, "max_mb", 25);
  s.min_duration = std::max(10.0, number_or(item, "min_duration", 10));
  return s;
}

QString item_display_name(const json::Value& item) {
  for (const char* key : {"name", "query", "profile"})
    if (const QString t = item_text(item, key); !t.isEmpty()) return t;
  return {};
}

std::vector<QStringList> search_queue_rows(const json::Value& items, const QString& lang,
                                           std::size_t loaded) {
  std::vector<QStringList> rows;
  for (const json::Value& item : items.GetArray()) {
    QString name = item_display_name(item);
    if (name.isEmpty()) name = QStringLiteral("-");
    const QString query = item_text(item, "query");
    QString wanted = number_cell(item, "new_tracks");
    // Shown as at least 0, unlike the result of item_new_tracks: `target` 120 with 130 records
    // loaded gives "0".
    if (!json::member(item, "new_tracks"))
      if (auto target = whole_member(item, "target"))
        wanted = QString::number(std::max(0LL, *target - (long long)loaded));
    QString min_duration = number_cell(item, "min_duration");
    // With a fallback of 0, one comparison covers a missing, an unreadable and a zero duration,
    // and all three show the default 10.
    if (min_duration.isEmpty() || number_or(item, "min_duration", 0) == 0)
      min_duration = QStringLiteral("10");
    QString when = item_text(item, "updated");
    if (when.isEmpty()) when = item_text(item, "created");
    rows.push_back({name, search_profile_label(item_text(item, "profile"), lang),
                    query.isEmpty() ? QStringLiteral("-") : query, wanted,
                    number_cell(item, "max_mb"), min_duration, item_text(item, "status"), when});
  }
  return rows;
}

}  // namespace sonvale
