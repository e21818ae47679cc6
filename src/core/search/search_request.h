#pragma once
// What one internet search asks for: the search window's form and its checks, the profile
// defaults, the target total and argument list of a run, and the count of new tracks after it
// against the identities known before (the known set).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/alias_set.h"
#include "core/catalog/record.h"
#include "core/foundation/result.h"
#include "core/foundation/typed_numbers.h"

namespace sonvale {

class RecordKeys;
class SettingsStore;

// The form's fields as typed, and the chosen profile key.
struct SearchForm {
  QString query;
  QString new_tracks = QStringLiteral("25");
  QString max_mb = QStringLiteral("25");
  QString min_duration = QStringLiteral("10");
  QString profile = QStringLiteral("custom");
};

struct SearchValues {
  long long new_tracks = 25;
  double max_mb = 25.0;
  QString query;  // trimmed
  double min_duration = 10.0;
  QString profile = QStringLiteral("custom");
};

// `values`: the numbers read (max MB at least 1, min duration at least 10). A field that cannot
// be read gives the text key "invalid_number", new songs of 0 or less "search_refuse_shrink".
std::expected<SearchValues, std::string_view> search_values(const SearchForm& form);
// What the draft stores (new songs at least 1 as well); nothing when a field cannot be read.
std::optional<SearchValues> search_draft(const SearchForm& form);
void store_search_values(SettingsStore& settings, const SearchValues& values);
// The form as the settings remember it (a profile key not in the table becomes "custom").
SearchForm search_form_from_settings(const SettingsStore& settings);

// The profile's defaults into the form: nothing for "custom" unless `force`; the profile's
// query only replaces a blank query unless `force`; min duration and max MB always, in %g form.
void apply_profile_defaults_to(SearchForm& form, const QString& key, bool force);

// The loaded record count plus the larger of 1 and the new tracks wanted.
long long search_target_total(std::size_t loaded, long long new_tracks);
// The search arguments; fails with text `search_refuse_shrink` when `target` does not exceed
// the loaded record count.
Result<QStringList> search_builder_args(std::size_t loaded, long long target, double max_mb,
                                        const QString& query, double min_duration,
                                        const QString& profile, const QString& lang);

// The line the search window writes before its run: wanted values with their labels.
QString search_start_line(const SearchValues& values, const QString& lang);

// The identity aliases of records before a search (the known set), as digests: a catalog of a
// hundred thousand records is noted and looked up without copying a text.
AliasSet catalog_identity_set(const std::vector<Record*>& records, const RecordKeys& keys);

struct SearchCounts {
  long long fresh = 0;  // records none of whose aliases is known
  long long known = 0;
  long long total = 0;
};
SearchCounts search_result_counts(const AliasSet& known, const std::vector<Record*>& records,
                                  const RecordKeys& keys);
// Text `search_summary` filled.
QString search_summary_text(const QString& lang, const SearchCounts& counts, long long wanted,
                            double min_duration);

}  // namespace sonvale
