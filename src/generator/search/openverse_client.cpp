/*
 * Fetches one page of audio results per call and turns each result object into a Hit. next_hits()
 * advances the page counter, sends the query and passes the results to result_hit(), which reads
 * the fields leniently. A result that cannot be used is still returned, with the reason in its
 * skip field, so the caller can account for it. An empty return does not by itself mean the end,
 * which is tracked by the base class through finish() and give_up().
 */
#include "generator/search/openverse_client.h"

#include <QRegularExpression>

#include "generator/progress.h"
#include "generator/search/commons_client.h"
#include "generator/search/http_client.h"
#include "generator/search/loose_json.h"
#include "generator/search/track_files.h"

namespace sonvale::search {

namespace {

constexpr int kPageSize = 20;   // the anonymous maximum
constexpr int kMaxDepth = 240;  // page * page_size may not exceed it anonymously

bool http_address(const QString& text) {
  // The host check turns away texts that have the right scheme but name no server; relative
  // addresses fail on the scheme.
  const QUrl url(text);
  return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
         !url.host().isEmpty();
}

QVariant raw_or_null(const json::Value* v) {
  // A missing or null field stays an invalid variant, which the record builder writes as JSON
  // null. Other values are kept as text, numbers included.
  if (!v || v->IsNull()) return {};
  return loose_text(v);
}

}  // namespace

std::vector<Hit> OpenverseClient::next_hits() {
  if (done()) return {};
  // page_ is the last page asked for, so the test is on the next one: page 12 reaches 12 * 20 =
  // 240 and is allowed, page 13 would reach 260 and ends the search. A page_count_ of -1 means
  // that no answer has stated a count yet.
  if ((page_ + 1) * kPageSize > kMaxDepth || (page_count_ >= 0 && page_ >= page_count_)) {
    finish();
    return {};
  }
  ++page_;
  QueryItems items;
  // A blank query leaves out "q" altogether; a long one is cut to 200 UTF-16 units.
  if (!query_.text.trimmed().isEmpty())
    items.emplace_back(QStringLiteral("q"), query_.text.trimmed().left(200));
  items.emplace_back(QStringLiteral("license"), QStringLiteral("cc0,pdm,by,by-sa"));
  items.emplace_back(QStringLiteral("page_size"), QString::number(kPageSize));
  items.emplace_back(QStringLiteral("page"), QString::number(page_));
  JsonBody body;
  if (!fetch_json(url_with_query(base_ + QStringLiteral("/v1/audio/"), items), body)) {
    give_up(QStringLiteral("search failed: ") + failure());
    return {};
  }
  const json::Value* results = array_field(&body.doc, "results");
  if (!results) {
    give_up(QStringLiteral("answer without results"));
    return {};
  }
  // An answer without a readable count keeps the one known before.
  if (const auto count = loose_count(field(&body.doc, "page_count"))) page_count_ = *count;
  std::vector<Hit> hits;
  for (const auto& r : results->GetArray())
    if (r.IsObject()) hits.push_back(result_hit(r, body.url));
  if (results->Empty()) finish();
  return hits;
}

Hit OpenverseClient::result_hit(const json::Value& r, const QString& api_url) const {
  Hit h;
  h.source = name();
  h.id_prefix = QStringLiteral("openverse");
  h.api_url = api_url;
  const QString id = loose_text(field(&r, "id")).toLower();
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  // Id, title and creator are set before the id check, so that a skipped hit can still be named.
  h.source_id = id.left(60);
  h.title = plain_text(loose_text(field(&r, "title")));
  h.creator = plain_text(loose_text(field(&r, "creator")));
  if (!uuid.match(id).hasMatch()) {
    h.skip = QStringLiteral("result without a usable id");
    return h;
  }
  const json::Value* slug = field(&r, "license");
  const json::Value* version = field(&r, "license_version");
  const json::Value* url = field(&r, "license_url");
  // The licence is worked out from both the slug with its version and the address. The raw values
  // are stored separately below, because the provenance must show what the source sent and not
  // this result.
  h.license = combine_licenses({license_from_slug(loose_text(slug), loose_text(version)),
                                license_from_url(loose_text(url))});
  h.raw_license.insert(QStringLiteral("license"), raw_or_null(slug));
  h.raw_license.insert(QStringLiteral("license_version"), raw_or_null(version));
  h.raw_license.insert(QStringLiteral("license_url"), raw_or_null(url));
  h.raw_license_name = h.raw_license.value(QStringLiteral("license"));
  h.raw_license_url = h.raw_license.value(QStringLiteral("license_url"));

  const QString landing = loose_text(field(&r, "foreign_landing_url"));
  // Without a usable landing page, the API address of the result itself serves as its page.
  h.page_url = http_address(landing) ? landing : base_ + QStringLiteral("/v1/audio/") + id + u'/';
  // Audio that Openverse lists from Commons is the Commons file: records may name it that way.
  if (const QString commons_title = CommonsClient::page_title_of(landing); !commons_title.isEmpty())
    h.known_as = CommonsClient::page_names(commons_title, CommonsClient::real_base());
  const QString file_url = loose_text(field(&r, "url"));
  if (http_address(file_url)) {
    h.download_url = QUrl(file_url);
    h.extension = audio_extension_for(QStringList{loose_text(field(&r, "filetype")), file_url});
  } else {
    // No early return here: the size, duration and keywords are still filled in for the skipped
    // hit.
    h.skip = QStringLiteral("no usable download address");
  }
  if (const auto size = loose_count(field(&r, "filesize")); size && *size > 0) h.size_bytes = *size;
  // The source gives milliseconds: 337180 becomes 337.18 seconds. Zero counts as not stated, as
  // with the size above.
  if (const auto ms = loose_number(field(&r, "duration")); ms && *ms > 0) h.duration = *ms / 1000.0;
  // Tags are objects with a name, genres plain texts. Both go into one list without repeats,
  // ignoring case, and a tag that is not an object yields an empty text and drops out.
  if (const json::Value* tags = array_field(&r, "tags"))
    for (const auto& t : tags->GetArray())
      if (QString k = plain_text(loose_text(field(&t, "name")));
          !k.isEmpty() && !h.keywords.contains(k, Qt::CaseInsensitive))
        h.keywords << k;
  for (const QString& g : loose_texts(array_field(&r, "genres")))
    if (QString k = plain_text(g); !k.isEmpty() && !h.keywords.contains(k, Qt::CaseInsensitive))
      h.keywords << k;
  return h;
}

}  // namespace sonvale::search
