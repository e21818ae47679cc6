/*
 * Turns the typed form into limited numbers and then into generator arguments, and counts what a
 * run brought. One reader serves both the start of a search, which refuses bad counts, and the
 * draft, which raises them; settings travel the other way, back into form text. The known set has
 * to be built from the records before a run and compared with those after it, since a set built
 * later would already hold the new ones.
 */
#include "core/search/search_request.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/search/generator_command.h"
#include "core/search/search_profiles.h"
#include "core/table/table_view.h"

namespace sonvale {

namespace keys = settings_keys;

namespace {

struct ReadForm {
  long long new_tracks;
  double max_mb;
  double min_duration;
};

// One unreadable field rejects all three. Size and duration are raised to their limits here, but
// the count is passed on as typed, so that for 0 search_values can refuse while search_draft
// stores 1.
std::optional<ReadForm> read_numbers(const SearchForm& form) {
  const auto n = parse_whole_number(form.new_tracks);
  const auto mb = parse_decimal(form.max_mb);
  const auto duration = parse_decimal(form.min_duration);
  if (!n || !mb || !duration) return std::nullopt;
  return ReadForm{*n, std::max(1.0, *mb), std::max(10.0, *duration)};
}

}  // namespace

std::expected<SearchValues, std::string_view> search_values(const SearchForm& form) {
  const auto read = read_numbers(form);
  if (!read) return std::unexpected(text_key("invalid_number"));
  if (read->new_tracks <= 0) return std::unexpected(text_key("search_refuse_shrink"));
  return SearchValues{read->new_tracks, read->max_mb, form.query.trimmed(), read->min_duration,
                      search_profile_key(form.profile)};
}

std::optional<SearchValues> search_draft(const SearchForm& form) {
  const auto read = read_numbers(form);
  if (!read) return std::nullopt;
  return SearchValues{std::max(1LL, read->new_tracks), read->max_mb, form.query.trimmed(),
                      read->min_duration, search_profile_key(form.profile)};
}

// The limits are applied again because a SearchValues can be filled without passing through
// search_values.
void store_search_values(SettingsStore& settings, const SearchValues& v) {
  settings.set_text(keys::search_query, v.query);
  settings.set_int(keys::search_new_tracks, std::max(1LL, v.new_tracks));
  settings.set_real(keys::search_max_mb, std::max(1.0, v.max_mb));
  settings.set_real(keys::search_min_duration, std::max(10.0, v.min_duration));
  settings.set_text(keys::search_profile, search_profile_key(v.profile));
}

SearchForm search_form_from_settings(const SettingsStore& settings) {
  SearchForm form;
  form.profile = search_profile_key(settings.text(keys::search_profile, QStringLiteral("custom")));
  form.query = settings.text(keys::search_query);
  const auto number_text = [&](std::string_view key, double fallback) {
    return generator_duration_text(settings.number(key).value_or(fallback));
  };
  // The count is read from the JSON value itself so that it stays a whole number; absent and
  // unreadable both give 25. No lower limit is applied here, as search_values checks the form
  // later.
  const json::Value* n = json::member(settings.map(), keys::search_new_tracks);
  form.new_tracks = QString::number(n ? whole_number(*n).value_or(25) : 25);
  form.max_mb = number_text(keys::search_max_mb, 25);
  form.min_duration = number_text(keys::search_min_duration, 10);
  return form;
}

void apply_profile_defaults_to(SearchForm& form, const QString& key, bool force) {
  const SearchProfile& p = search_profile_or_custom(key);
  // An unknown key has already become "custom" at this point, so it changes nothing either unless
  // forced.
  if (QLatin1String(p.key) == QLatin1String("custom") && !force) return;
  const QString query = QString::fromUtf8(p.query);
  // Without `force`, "piano" leaves a typed "jazz" alone but still sets 20 and 35 below. A forced
  // "custom" keeps the query too, because its own is empty.
  if (!query.isEmpty() && (force || form.query.trimmed().isEmpty())) form.query = query;
  form.min_duration = generator_duration_text(p.min_duration);
  form.max_mb = generator_duration_text(p.max_mb);
}

// With 100 records loaded, 25 wanted gives 125 and 0 wanted gives 101, which keeps the total above
// the loaded count as search_builder_args demands.
long long search_target_total(std::size_t loaded, long long new_tracks) {
  return (long long)loaded + std::max(1LL, new_tracks);
}

Result<QStringList> search_builder_args(std::size_t loaded, long long target, double max_mb,
                                        const QString& query, double min_duration,
                                        const QString& profile, const QString& lang) {
  // `target` is a total including the loaded records, not the number of new tracks.
  if (target <= (long long)loaded) return failure(text(lang, "search_refuse_shrink"));
  GeneratorSearch s;
  s.target_total = target;
  // The limits are needed here as well, since a size from item_search has no lower limit: 0.5
  // becomes 1.
  s.min_duration = std::max(10.0, min_duration == 0.0 ? 10.0 : min_duration);
  s.max_mb = std::max(1.0, max_mb == 0.0 ? 1.0 : max_mb);
  s.profile = search_profile_key(profile);
  s.extra_query = query.trimmed();
  return generator_search_args(s);
}

// The "target" label stands before the new tracks wanted, not the total of search_target_total.
// Rounding affects only the display: a size of 25.04 reads 25.0.
QString search_start_line(const SearchValues& v, const QString& lang) {
  const QString gap = QStringLiteral("    ");
  const QString query = v.query.isEmpty() ? QStringLiteral("-") : v.query;
  return text(lang, "target") + QStringLiteral(": ") + QString::number(v.new_tracks) + gap +
         text(lang, "max_mb") + QStringLiteral(": ") + QString::number(v.max_mb, 'f', 1) + gap +
         text(lang, "min_duration") + QStringLiteral(": ") +
         QString::number(v.min_duration, 'f', 0) + gap + text(lang, "search_profile") +
         QStringLiteral(": ") + search_profile_label(v.profile, lang) + gap + text(lang, "query") +
         QStringLiteral(": ") + query;
}

AliasSet catalog_identity_set(const std::vector<Record*>& records, const RecordKeys& keys) {
  keys.prepare(records);  // the threads that hash only read the keys
  // The lambda names its return type to keep the reference; a deduced type would copy each alias
  // list.
  return AliasSet(alias_digests(
      records,
      [&keys](const Record* r) -> const std::vector<std::string>& { return keys.aliases(r); }));
}

SearchCounts search_result_counts(const AliasSet& known, const std::vector<Record*>& records,
                                  const RecordKeys& keys) {
  SearchCounts c;
  c.total = (long long)records.size();
  for (const Record* r : records) {
    const auto& aliases = keys.aliases(r);
    // One shared alias is enough to make a record known. A record without aliases counts as fresh,
    // because none_of is true for an empty list. `known` is not extended in the loop, so two new
    // records sharing an alias both count.
    if (std::none_of(aliases.begin(), aliases.end(),
                     [&](const std::string& a) { return known.contains(a); }))
      ++c.fresh;
  }
  c.known = std::max(0LL, c.total - c.fresh);
  return c;
}

QString search_summary_text(const QString& lang, const SearchCounts& c, long long wanted,
                            double min_duration) {
  return text_filled(lang, "search_summary",
                     {{"target", wanted},
                      {"min_duration", min_duration},
                      {"new", c.fresh},
                      {"known", c.known},
                      {"total", c.total}});
}

}  // namespace sonvale
