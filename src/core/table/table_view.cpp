/*
 * Derives a cell's text from a record and a TableContext, then builds searching and sorting on it.
 * build_search_index joins and folds a record's cells, filter_records looks for the folded filter
 * text in them, and sort_table_records orders rows by keys held per column in a SortKeyCache. The
 * parallel steps share the RecordKeys and the curation store, so both are prepared on the calling
 * thread first, and workers then write to slots of their own. RecordKeys and SortKeyCache go by
 * record address: after a record changes, its entries must be forgotten or the old values stay in
 * use.
 */
#include "core/table/table_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "core/foundation/parallel.h"
#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/scoring/runtime_fields.h"
#include "core/table/columns.h"

namespace sonvale {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), std::size_t(b.size()));
}

// The cell needs only the level's label, not the reasons.
QString quality_label(const Record& r, const TableContext& ctx) {
  QualityContext q;
  q.lang = ctx.lang;
  q.profile_key = ctx.profile_key;
  q.thresholds = ctx.thresholds;
  q.root = ctx.root;
  q.files = ctx.files;
  return quality_level_label(quality_level(r, q), ctx.lang);
}

// Sort keys of one column for all records, computed once before sorting.
template <typename Key>
void stable_sort_by(std::vector<Record*>& records, std::vector<Key> keys, bool reverse) {
  // Positions are sorted instead of the records, because keys[i] belongs to the record at position
  // i before the sort; moving the records themselves would break that pairing.
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  // Descending order swaps the operands instead of turning the result round, so equal keys keep
  // their incoming order: keys 2, 1, 2 give positions 0, 2, 1 and not 2, 0, 1.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return reverse ? keys[b] < keys[a] : keys[a] < keys[b];
  });
  std::vector<Record*> sorted;
  sorted.reserve(records.size());
  for (std::size_t i : order) sorted.push_back(records[i]);
  records = std::move(sorted);
}

}  // namespace

// Computes on first use and so writes to the mutable map on a miss; threads may share it only
// after prepare has covered their records. The reference outlives later insertions, since the
// map's nodes do not move, but ends with forget or clear.
const RecordKeys::Keys& RecordKeys::of(const Record* r) const {
  auto it = keys_.find(r);
  if (it != keys_.end()) return it->second;
  Keys k{record_identity(*r), record_identity_aliases(*r)};
  return keys_.emplace(r, std::move(k)).first->second;
}
const std::string& RecordKeys::identity(const Record* r) const { return of(r).identity; }
const std::vector<std::string>& RecordKeys::aliases(const Record* r) const { return of(r).aliases; }
// A record listed twice is computed twice, and the second emplace changes nothing.
void RecordKeys::prepare(const std::vector<Record*>& records) const {
  std::vector<const Record*> missing;
  for (const Record* r : records)
    if (!keys_.count(r)) missing.push_back(r);
  if (missing.empty()) return;
  // Hashing and folding are independent per record: compute on all cores, insert here.
  std::vector<Keys> computed(missing.size());
  parallel_chunks(missing.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      computed[i] = Keys{record_identity(*missing[i]), record_identity_aliases(*missing[i])};
  });
  keys_.reserve(keys_.size() + missing.size());
  for (std::size_t i = 0; i < missing.size(); ++i)
    keys_.emplace(missing[i], std::move(computed[i]));
}
void RecordKeys::forget(const Record* r) { keys_.erase(r); }
void RecordKeys::clear() { keys_.clear(); }

// The translated labels are looked up once here instead of once per cell, so a change of language
// needs a new context. profile_key is kept as a view: its text must outlive the context.
TableContext TableContext::make(const QString& lang, std::string_view profile_key,
                                const QualityThresholds& thresholds, const QString& root,
                                const CurationStore* curation, const RecordKeys* keys,
                                FileExistenceCache* files) {
  TableContext ctx;
  ctx.lang = lang;
  ctx.profile_key = profile_key;
  ctx.thresholds = thresholds;
  ctx.root = root;
  ctx.curation = curation;
  ctx.keys = keys;
  ctx.files = files;
  ctx.license_labels = LicenseRiskLabels::of(lang);
  ctx.new_label = text(lang, "new_label");
  return ctx;
}

// Without a store the record's own field decides. With one, the cached aliases spare hashing the
// record again for each row.
std::string_view record_curation_status(const Record& record, const TableContext& ctx) {
  if (!ctx.curation)
    return normalized_curation_status(json::text_member(record, "curation_status"));
  if (ctx.keys) return curation_status(*ctx.curation, record, ctx.keys->aliases(&record));
  return curation_status(*ctx.curation, record);
}

// Columns with a symbol, label or link text are handled one by one, and the rest fall through to
// the field's display text. A column added here with a text of its own also belongs in
// plain_value_column, or it would sort by the raw field.
QString table_value(const Record& record, std::string_view key, const TableContext& ctx) {
  if (key == "curation_status") return curation_symbol(record_curation_status(record, ctx));
  if (key == "is_new") return truthy(json::member(record, "is_new")) ? ctx.new_label : QString();
  if (key == "added_at") return qs(format_added_date(json::member(record, "added_at")));
  if (key == "quality_signal") return quality_label(record, ctx);
  // A computed score is shown without decimals, 71.6 as "72"; a record without one shows what the
  // field itself holds.
  if (key == "quality_score") {
    const auto score = quality_profile_score_value(record, ctx.profile_key);
    if (score) return QString::fromStdString(fmt::format("{:.0f}", *score));
    return qs(record_value(record, key));
  }
  if (key == "license_risk") return license_risk_info(record, ctx.lang, ctx.license_labels).label;
  if (key == "local_path")
    return truthy(json::member(record, "local_path")) ? QStringLiteral("Local >>") : QString();
  if (key == "page_url")
    return truthy(json::member(record, "page_url")) ? QStringLiteral("URL >>") : QString();
  return qs(record_value(record, key));
}

RowTags row_tags(const Record& record, const TableContext& ctx) {
  return {license_tag_for_severity(license_severity(record)), record_curation_status(record, ctx)};
}

// Goes through all of COLUMNS, so a hidden column is searched too. The space between cells keeps
// "rain" and "bow" from matching "rainbow". Folding comes last and is the same as for the filter
// text, which is what makes the search ignore case.
std::string search_text(const Record& record, const TableContext& ctx) {
  std::string joined;
  joined.reserve(512);
  for (const auto& column : COLUMNS) {
    if (!joined.empty()) joined.push_back(' ');
    joined += utf8(table_value(record, column.key, ctx));
  }
  for (std::string_view field : {"license_risk_reason", "track_structure", "track_structure_reason",
                                 "loudness_hint", "loudness_reason", "quality_explanation"}) {
    joined.push_back(' ');
    joined += record_value(record, field);
  }
  return fold_case(joined);
}

// Needs records_ sorted by address. The view points into a chunk, so use it before the next
// set_text, which may move that storage.
std::optional<std::string_view> SearchIndex::text_of(const Record* record) const {
  const auto it = std::lower_bound(
      records_.begin(), records_.end(), record,
      [](const std::pair<const Record*, Text>& e, const Record* r) { return e.first < r; });
  if (it == records_.end() || it->first != record) return std::nullopt;
  const Text& t = it->second;
  return std::string_view(chunks_[t.chunk]).substr(t.offset, t.length);
}

void SearchIndex::set_text(const std::vector<Record*>& records, std::string_view text) {
  // Changed texts go to a buffer of their own at the end; the old ones stay where they are
  // until the next build.
  if (!updates_) {
    // The first update opens a new chunk, and later ones append to it, so the large buffers of the
    // build need not grow.
    chunks_.emplace_back();
    updates_ = true;
  }
  std::string& buffer = chunks_.back();
  // Taken before the append, when the buffer's size is still the start of the new text: with 40
  // bytes present, a text of 12 gets offset 40 and length 12. Offsets have 32 bits, so a chunk
  // must stay below 4 GiB.
  const Text entry{std::uint32_t(chunks_.size() - 1), std::uint32_t(buffer.size()),
                   std::uint32_t(text.size())};
  buffer += text;
  for (const Record* record : records) {
    const auto it = std::lower_bound(
        records_.begin(), records_.end(), record,
        [](const std::pair<const Record*, Text>& e, const Record* r) { return e.first < r; });
    if (it != records_.end() && it->first == record) it->second = entry;
  }
}

// Counts capacity, not size, since reserved space is held as well; texts replaced by set_text
// still count.
std::size_t SearchIndex::bytes() const {
  std::size_t total = records_.capacity() * sizeof(records_[0]);
  for (const std::string& chunk : chunks_) total += chunk.capacity() + sizeof(chunk);
  return total;
}

SearchIndex build_search_index(const std::vector<Record*>& records, const TableContext& ctx) {
  // The texts are independent per record: compute them on all cores, each worker with its
  // own folder listings and its own buffer.
  if (ctx.keys) ctx.keys->prepare(records);  // the workers only read the keys
  // Comes before the workers start, because they all ask this one store for curation statuses.
  if (ctx.curation) ctx.curation->prepare_lookup();
  constexpr std::size_t kChunk = 2048;
  // Rounds up: 5000 records make 3 chunks of 2048, 2048 and 904, and no records make none.
  const std::size_t chunks = (records.size() + kChunk - 1) / kChunk;
  SearchIndex index;
  index.chunks_.resize(chunks);
  std::vector<SearchIndex::Text> texts(records.size());
  // Chunk c and the entries of texts for its records belong to one worker, so no lock is needed.
  parallel_chunks(chunks, 1, [&](std::size_t first, std::size_t last) {
    FileExistenceCache files;  // each worker lists folders on its own
    // The context is copied so that its files pointer can lead to this worker's own listings; with
    // ctx itself, all workers would share one cache.
    TableContext local = ctx;
    local.files = &files;
    for (std::size_t c = first; c < last; ++c) {
      std::string& buffer = index.chunks_[c];
      for (std::size_t i = c * kChunk; i < std::min(records.size(), (c + 1) * kChunk); ++i) {
        const std::string text = search_text(*records[i], local);
        texts[i] = {std::uint32_t(c), std::uint32_t(buffer.size()), std::uint32_t(text.size())};
        buffer += text;
      }
      buffer.shrink_to_fit();
    }
  });
  // A later record of the same identity wins.
  std::vector<std::string> computed;  // identities, when no keys are at hand
  // Filled completely before the map below takes views of its strings, as a growing vector could
  // move them.
  if (!ctx.keys) {
    computed.reserve(records.size());
    for (const Record* r : records) computed.push_back(record_identity(*r));
  }
  const auto identity = [&](std::size_t i) -> const std::string& {
    return ctx.keys ? ctx.keys->identity(records[i]) : computed[i];
  };
  // The keys are views of identities held by ctx.keys or computed, and both stay unchanged while
  // the map lives.
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(records.size());
  // Going forward overwrites earlier positions: identities A, B, A leave A at 2 and B at 1.
  // Records 0 and 2 then both point to text 2, and size() is 2 although three records have
  // entries.
  for (std::size_t i = 0; i < records.size(); ++i) last[identity(i)] = i;
  index.identities_ = last.size();
  index.records_.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    index.records_.emplace_back(records[i], texts[last.at(identity(i))]);
  // text_of and set_text search by address and would miss entries in any other order.
  std::sort(index.records_.begin(), index.records_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return index;
}

std::vector<Record*> filter_records(const std::vector<Record*>& records, const SearchIndex& index,
                                    const QString& filter_text, std::string_view curation_filter,
                                    const TableContext& ctx) {
  // Trimmed first, so a filter of blanks alone counts as empty and lets all texts pass.
  const std::string needle = fold_case(utf8(filter_text.trimmed()));
  // Any other value, such as "all", switches the curation test off.
  const bool by_curation =
      curation_filter == "favorite" || curation_filter == "reject" || curation_filter == "neutral";
  if (ctx.keys) ctx.keys->prepare(records);  // the workers only read the keys
  if (ctx.curation) ctx.curation->prepare_lookup();
  // With a filter text, a record unknown to the index is left out; with an empty one it passes, as
  // the index is not asked.
  const auto passes = [&](const Record* r) {
    if (by_curation && record_curation_status(*r, ctx) != curation_filter) return false;
    if (needle.empty()) return true;
    const auto text = index.text_of(r);
    return text && text->find(needle) != std::string_view::npos;
  };
  // Each record is tested on its own: split the work over all cores, keep catalog order.
  std::vector<char> keep(records.size(), 0);
  // The flags are chars because vector<bool> packs bits, and two workers could then write to the
  // same byte.
  parallel_chunks(records.size(), 8192, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) keep[i] = passes(records[i]) ? 1 : 0;
  });
  std::vector<Record*> out;
  out.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    if (keep[i]) out.push_back(records[i]);
  return out;
}

void SortKeyCache::clear() { columns_.clear(); }

void SortKeyCache::forget_language_columns() {
  std::erase_if(columns_, [](const auto& column) { return column_follows_language(column.first); });
}

// A column whose text depends on the language has to be in one of these two lists, or its cached
// keys outlast a change of language.
bool column_follows_language(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kLabels{"is_new", "quality_signal",
                                                           "quality_reason", "quality_explanation"};
  return std::find(kLabels.begin(), kLabels.end(), key) != kLabels.end() ||
         std::find(kRuntimeLabels.begin(), kRuntimeLabels.end(), key) != kRuntimeLabels.end();
}

void SortKeyCache::forget(const Record* r) {
  for (auto& [key, c] : columns_) c.forget(r);
}

void SortKeyCache::forget(const Record* r, std::string_view column) {
  if (const auto it = columns_.find(column); it != columns_.end()) it->second.forget(r);
}

void SortKeyCache::forget_except(const Record* r, std::string_view kept) {
  for (auto& [key, c] : columns_)
    if (key != kept) c.forget(r);
}

// The capacity is subtracted before the erase, while the string still exists. A column holds
// either texts with ranks or numbers, and erasing from the unused maps does nothing.
void SortKeyCache::ColumnKeys::forget(const Record* r) {
  if (const auto it = text.find(r); it != text.end()) {
    text_bytes -= it->second.capacity();
    text.erase(it);
    ranks_stale = true;
  }
  number.erase(r);
  rank.erase(r);
}

// A node of a hash map holds the key, the value, a link and the cached hash, plus a bucket.
std::size_t SortKeyCache::ColumnKeys::bytes() const {
  // An estimate: with 8-byte pointers a node comes to 32 bytes, so a number key takes 40 and 100
  // 000 of them about 4 MB.
  constexpr std::size_t kNode = 2 * sizeof(void*) + sizeof(std::size_t) + sizeof(void*);
  return text.size() * (kNode + sizeof(std::string)) + text_bytes +
         number.size() * (kNode + sizeof(double)) + rank.size() * (kNode + sizeof(std::uint32_t));
}

std::size_t SortKeyCache::bytes() const {
  std::size_t total = 0;
  for (const auto& [key, c] : columns_) total += c.bytes();
  return total;
}

// Creates the column on first use and stamps it with a rising counter, so no two columns tie for
// the oldest. The reference stays valid while other columns are added or dropped, because std::map
// does not move its nodes.
SortKeyCache::ColumnKeys& SortKeyCache::column(std::string_view key) {
  auto it = columns_.find(key);
  if (it == columns_.end()) it = columns_.emplace(std::string(key), ColumnKeys{}).first;
  it->second.last_sorted = ++sorts_;
  return it->second;
}

// `kept` must be a column of this cache: with two or more columns there is then always another to
// drop. A single column stays even above the budget. With 32 MiB allowed and columns of 8
// (oldest), 20 and 10 (kept), the 38 in total lose the 8, and 30 fits.
void SortKeyCache::keep_within_budget(const ColumnKeys& kept) {
  while (bytes() > budget_ && columns_.size() > 1) {
    auto oldest = columns_.end();
    for (auto it = columns_.begin(); it != columns_.end(); ++it)
      if (&it->second != &kept &&
          (oldest == columns_.end() || it->second.last_sorted < oldest->second.last_sorted))
        oldest = it;
    columns_.erase(oldest);
  }
}

bool sort_key_depends_on_files(std::string_view sort_key) { return sort_key == "quality_signal"; }

namespace {

enum class SortKind { Score, Number, Timestamp, Text };

// The two named columns are tested before the column table, so their kind there does not matter.
// An unknown key sorts as text.
SortKind sort_kind(std::string_view sort_key) {
  if (sort_key == "quality_score") return SortKind::Score;
  if (sort_key == "added_at") return SortKind::Timestamp;
  const auto column = column_index(sort_key);
  if (column && COLUMNS[std::size_t(*column)].kind == ColumnKind::Number) return SortKind::Number;
  return SortKind::Text;
}

// A missing value counts as 0 and so sorts among the real zeros.
double number_key(const Record& r, std::string_view sort_key, SortKind kind,
                  const TableContext& ctx) {
  if (kind == SortKind::Score) return quality_profile_score_value(r, ctx.profile_key).value_or(0.0);
  return numeric_value(r, sort_key).value_or(0.0);
}

// Columns whose cell is the field's display text as it stands.
bool plain_value_column(std::string_view key) {
  // These are the cells table_value words itself. quality_score and added_at are absent because
  // their sort kinds take them elsewhere before this test.
  return key != "curation_status" && key != "is_new" && key != "quality_signal" &&
         key != "license_risk" && key != "local_path" && key != "page_url";
}

std::string text_key(const Record& r, std::string_view sort_key, SortKind kind,
                     const TableContext& ctx) {
  // Sorts by the normalized time, not by the date text the cell shows.
  if (kind == SortKind::Timestamp) return normalize_timestamp(json::member(r, "added_at"));
  // The same text as the cell's, without the round trip through the table's display strings.
  if (plain_value_column(sort_key)) return fold_case(record_value(r, sort_key));
  return fold_case(utf8(table_value(r, sort_key, ctx)));
}

// Computes the keys that are not cached yet, on all cores when there are many. Gives how many
// were added.
template <typename Key, typename Compute>
std::size_t fill_keys(const std::vector<Record*>& records,
                      std::unordered_map<const Record*, Key>& cache, const TableContext& ctx,
                      Compute compute) {
  // Workers fill a plain vector and the calling thread inserts afterwards, since an unordered_map
  // cannot take insertions from several threads. `compute` itself runs on several threads at once.
  std::vector<Record*> missing;
  for (Record* r : records)
    if (!cache.count(r)) missing.push_back(r);
  if (missing.empty()) return 0;
  std::vector<Key> keys(missing.size());
  parallel_chunks(missing.size(), 4096, [&](std::size_t begin, std::size_t end) {
    FileExistenceCache files;  // each worker lists folders on its own
    TableContext local = ctx;
    local.files = &files;
    for (std::size_t i = begin; i < end; ++i) keys[i] = compute(*missing[i], local);
  });
  cache.reserve(cache.size() + missing.size());
  for (std::size_t i = 0; i < missing.size(); ++i) cache.emplace(missing[i], std::move(keys[i]));
  return missing.size();
}

// The first eight bytes of a text as a number that orders like the bytes themselves.
std::uint64_t order_prefix(const std::string& text) {
  // "ab" becomes 0x6162000000000000: short texts are padded with zeros and so come before their
  // continuations. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended
  // over the bytes already shifted in.
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return prefix;
}

// Orders all cached texts once; equal texts get the same rank. Most comparisons are settled
// by the eight-byte prefixes, which keeps the sort of a large catalog short.
void rank_texts(const std::unordered_map<const Record*, std::string>& texts,
                std::unordered_map<const Record*, std::uint32_t>& ranks) {
  // Points to texts inside the map, which must not change until the ranks are made.
  struct Entry {
    std::uint64_t prefix;
    const std::string* text;
    const Record* record;
  };
  std::vector<Entry> order;
  order.reserve(texts.size());
  for (const auto& [record, text] : texts) order.push_back({order_prefix(text), &text, record});
  // Equal prefixes do not mean equal texts, as with "soft rain" and "soft rai", so the full texts
  // decide then. std::string also compares bytes as unsigned, which keeps both tests in agreement.
  const auto less = [](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return *a.text < *b.text;
  };
  // Sort slices on all cores, then merge neighbouring slices until one is left.
  constexpr std::size_t kSlice = 16384;
  // The merge below counts on sorted runs that start at multiples of kSlice.
  parallel_chunks(order.size(), kSlice, [&](std::size_t begin, std::size_t end) {
    std::sort(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end), less);
  });
  // 40 000 entries first give 2 pairs: 0 to 32 768 is merged, and the rest has an empty right
  // half. At width 32 768 one pair joins both, and 65 536 ends the loop. Pairs of a round do not
  // overlap, but a round needs the finished runs of the one before.
  for (std::size_t width = kSlice; width < order.size(); width *= 2) {
    const std::size_t pairs = (order.size() + 2 * width - 1) / (2 * width);
    parallel_chunks(pairs, 1, [&](std::size_t first, std::size_t last) {
      for (std::size_t p = first; p < last; ++p) {
        const std::size_t begin = p * 2 * width;
        const std::size_t middle = std::min(order.size(), begin + width);
        const std::size_t end = std::min(order.size(), begin + 2 * width);
        std::inplace_merge(order.begin() + std::ptrdiff_t(begin),
                           order.begin() + std::ptrdiff_t(middle),
                           order.begin() + std::ptrdiff_t(end), less);
      }
    });
  }
  ranks.clear();
  ranks.reserve(order.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Texts a, b, b, c get ranks 0, 1, 1, 2. The shared rank matters: the order of equal texts
    // here is arbitrary, and only a tie lets the stable sort keep the rows' incoming order.
    if (i > 0 && *order[i].text != *order[i - 1].text) ++rank;
    ranks.emplace(order[i].record, rank);
  }
}
}  // namespace

// Computes the key afresh, without a cache, so calls before and after a change can be compared.
std::string sort_key_text(const Record& r, std::string_view sort_key, const TableContext& ctx) {
  const SortKind kind = sort_kind(sort_key);
  if (kind == SortKind::Score || kind == SortKind::Number)
    return json::format_real(number_key(r, sort_key, kind, ctx));
  return text_key(r, sort_key, kind, ctx);
}

void sort_table_records(std::vector<Record*>& records, std::string_view sort_key, bool reverse,
                        const TableContext& ctx, SortKeyCache* cache) {
  SortKeyCache scratch;
  // The local cache serves callers without one and keys that depend on files, which then vanish
  // when the sort ends.
  SortKeyCache& cached = cache && !sort_key_depends_on_files(sort_key) ? *cache : scratch;
  SortKeyCache::ColumnKeys& keys = cached.column(sort_key);
  if (ctx.keys) ctx.keys->prepare(records);  // the workers only read the keys
  if (ctx.curation) ctx.curation->prepare_lookup();
  const SortKind kind = sort_kind(sort_key);
  if (kind == SortKind::Score || kind == SortKind::Number) {
    cached.computed_ += fill_keys(
        records, keys.number, ctx,
        [&](const Record& r, const TableContext& c) { return number_key(r, sort_key, kind, c); });
    // Copied into row order, because stable_sort_by pairs keys and records by position.
    std::vector<double> values;
    values.reserve(records.size());
    for (Record* r : records) values.push_back(keys.number.at(r));
    stable_sort_by(records, std::move(values), reverse);
  } else {
    const std::size_t added = fill_keys(
        records, keys.text, ctx,
        [&](const Record& r, const TableContext& c) { return text_key(r, sort_key, kind, c); });
    // The storage is summed anew over all texts, not just the added ones, so the total matches
    // what forget later subtracts.
    if (added) {
      cached.computed_ += added;
      keys.ranks_stale = true;
      keys.text_bytes = 0;
      for (const auto& [record, text] : keys.text) keys.text_bytes += text.capacity();
    }
    // Also true without new texts, after a record was forgotten. Ranks cover all cached texts,
    // even of rows filtered out now, so a shorter list sorts by ranks such as 5, 12 and 900
    // without new ones.
    if (keys.ranks_stale) {
      rank_texts(keys.text, keys.rank);
      keys.ranks_stale = false;
    }
    std::vector<std::uint32_t> ranks;
    ranks.reserve(records.size());
    for (Record* r : records) ranks.push_back(keys.rank.at(r));
    stable_sort_by(records, std::move(ranks), reverse);
  }
  // Runs last, when the new keys are counted too; the column just sorted is spared.
  cached.keep_within_budget(keys);
}

}  // namespace sonvale
