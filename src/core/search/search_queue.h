#pragma once
// The search queue file (a JSON array of planned searches, in order), what counts as the same
// search, and the changes the queue window and its runner make to the items.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/json_io.h"
#include "core/foundation/result.h"

namespace sonvale {

// Reads the queue: the object elements of the array, in order. A missing file is an empty
// queue; a file that cannot be used (unreadable, not JSON, not an array) is kept aside first
// ("<name>.unreadable-<time>", its name in `kept_as`), so the next save loses nothing.
json::Document load_search_queue(const QString& path, QString* kept_as = nullptr);
// Writes the whole array atomically (a temporary file renamed over the queue).
Result<void> save_search_queue(const QString& path, const json::Value& items);

// What counts as the same search: query trimmed and case-folded, profile key ("custom" for
// keys not in the table), whole new tracks, max MB and min duration (at least 10) to 3 decimals.
struct SearchSignature {
  std::string query;
  QString profile;
  long long new_tracks = 0;
  long long max_mb_milli = 0;
  long long min_duration_milli = 0;
  bool operator==(const SearchSignature&) const = default;
};
SearchSignature search_queue_signature(const QString& query, long long new_tracks, double max_mb,
                                       double min_duration, const QString& profile);
// A stored item's: `new_tracks`, else `target`, else 0; `max_mb` or 25; `min_duration` or 10.
SearchSignature item_signature(const json::Value& item);

QString item_text(const json::Value& item, std::string_view key);
// "pending" and "retry" wait for the runner; "running" counts as active too.
bool item_waiting(const json::Value& item);
bool item_active(const json::Value& item);

// The first waiting or running item with this signature.
std::optional<int> active_duplicate(const json::Value& items, const SearchSignature& signature);

// "yyyy-MM-dd HH:mm:ss", the local time the items carry.
QString queue_time_text(const QDateTime& when);

struct QueuedSearch {
  QString query;
  QString profile;  // as passed in; stored as its key
  long long new_tracks = 0;
  double max_mb = 25;
  double min_duration = 10;
};
// The query, else the profile's label, else "Suche", trimmed and cut to 80 characters.
QString queue_item_name(const QueuedSearch& search, const QString& lang);
void append_queue_item(json::Document& items, const QueuedSearch& search, const QString& lang,
                       const QString& now);
QString queue_added_log(const QueuedSearch& search);

void set_item_status(json::Document& items, int index, const QString& status, const QString& now);
void set_item_failed(json::Document& items, int index, const QString& error, const QString& now);
// Trimmed and cut to 120 characters.
void rename_item(json::Document& items, int index, const QString& name, const QString& now);
// Failed items back to "pending"; the number changed.
int retry_failed_items(json::Document& items, const QString& now);
void remove_items(json::Document& items, std::vector<int> positions);

std::optional<int> first_waiting_item(const json::Value& items);
// The running item that was started with this `created` time and signature.
std::optional<int> find_started_item(const json::Value& items, const QString& created,
                                     const SearchSignature& signature);

// New tracks an item asks for: `new_tracks`, else for an older item `target` minus the loaded
// record count; nothing when neither can be read.
std::optional<long long> item_new_tracks(const json::Value& item, std::size_t loaded);
// The search an item stands for, with the stored values or their defaults.
QueuedSearch item_search(const json::Value& item, long long new_tracks);

// The queue window's rows: name, profile, query, new tracks, max MB, min duration, status, time.
std::vector<QStringList> search_queue_rows(const json::Value& items, const QString& lang,
                                           std::size_t loaded);
// The name the rename prompt starts with: name, else query, else profile.
QString item_display_name(const json::Value& item);

}  // namespace sonvale
