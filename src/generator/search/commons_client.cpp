/*
 * Pages through a wiki search one request at a time and turns each result into a Hit with its
 * names, licence, download address and digest. A call to next_hits builds the query from the text
 * and the stored continuation, fetches it, sorts the pages by rank and hands them to page_hit.
 * After that take_continuation either stores the values for the next call or ends the source. A
 * page that cannot be used still comes back as a Hit, with the reason in its skip field.
 */
#include "generator/search/commons_client.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/catalog/record.h"
#include "generator/progress.h"
#include "generator/search/http_client.h"
#include "generator/search/loose_json.h"
#include "generator/search/track_files.h"

namespace sonvale::search {

namespace {

constexpr int kLimit = 20;
constexpr int kMaxPages = 25;      // per run
constexpr int kMaxOffset = 10000;  // the search back end does not page deeper
constexpr const char* kExtMetadata =
    "ObjectName|Artist|LicenseShortName|LicenseUrl|License|UsageTerms|AttributionRequired|"
    "Copyrighted|"
    "NonFree|Categories";

// The host is required as well as the scheme, so a relative path or "https:" alone is refused.
// QUrl lowers the scheme itself, hence the plain comparison.
bool http_address(const QString& text) {
  const QUrl url(text);
  return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
         !url.host().isEmpty();
}

// Each metadata entry is an object with its text one level down, as in Artist, then value. `ext`
// may be null, as page_hit passes on what it found.
QString ext_value(const json::Value* ext, std::string_view key) {
  return loose_text(field(object_field(ext, key), "value"));
}

// "File:Bright Tune.flac" becomes "Bright Tune". Just the last suffix goes, so "a.b.ogg" gives
// "a.b", and a title that starts with its one dot stays whole.
QString title_without_namespace(const QString& title) {
  QString t = title;
  if (t.startsWith(QStringLiteral("File:"))) t = t.mid(5);
  const qsizetype dot = t.lastIndexOf(u'.');
  return dot > 0 ? t.left(dot) : t;
}

// Short name, code and address are judged together, so that one field alone does not settle the
// licence.
License commons_license(const json::Value* ext) {
  const QString short_name = plain_text(ext_value(ext, "LicenseShortName"));
  const QString code = ext_value(ext, "License");
  const QString url = ext_value(ext, "LicenseUrl");
  License l = combine_licenses(
      {license_from_name(short_name), license_from_name(code), license_from_url(url)});
  // The usage terms are a fallback, read when the three fields above give no licence; they do not
  // compete with a verdict already found.
  if (l.verdict == LicenseVerdict::Missing)
    l = license_from_name(plain_text(ext_value(ext, "UsageTerms")));
  // Checked last so that it overrides a free licence found above. Any text other than "false" or
  // "0" counts as non-free, whatever it says; a licence name already found is kept.
  const QString non_free = ext_value(ext, "NonFree").toLower();
  if (!non_free.isEmpty() && non_free != u"false" && non_free != u"0") {
    l.verdict = LicenseVerdict::NotFree;
    if (l.name.isEmpty()) l.name = QStringLiteral("marked non-free");
  }
  return l;
}

QVariant raw_or_null(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// The search generator with image info, each continuation value replacing or joining them.
QueryItems query_items(const QString& query, const QueryItems& continuation) {
  // An empty text still searches, for all audio; "rain" becomes "rain filetype:audio".
  QString text = query.trimmed();
  text =
      text.isEmpty() ? QStringLiteral("filetype:audio") : text + QStringLiteral(" filetype:audio");
  QueryItems items = {
      {QStringLiteral("action"), QStringLiteral("query")},
      {QStringLiteral("format"), QStringLiteral("json")},
      {QStringLiteral("formatversion"), QStringLiteral("2")},
      {QStringLiteral("generator"), QStringLiteral("search")},
      {QStringLiteral("gsrsearch"), text},
      {QStringLiteral("gsrnamespace"), QStringLiteral("6")},
      {QStringLiteral("gsrlimit"), QString::number(kLimit)},
      {QStringLiteral("prop"), QStringLiteral("imageinfo")},
      {QStringLiteral("iiprop"), QStringLiteral("url|size|mime|mediatype|extmetadata|sha1")},
      {QStringLiteral("iiextmetadatafilter"), QString::fromLatin1(kExtMetadata)},
      {QStringLiteral("iiextmetadatalanguage"), QStringLiteral("en")},
  };
  // A key already in the list is overwritten, so no parameter is sent twice; a new one such as
  // gsroffset is appended. The search starts afresh for each key because appending can move the
  // items.
  for (const auto& [key, value] : continuation) {
    const auto same = std::find_if(items.begin(), items.end(),
                                   [&](const auto& item) { return item.first == key; });
    if (same != items.end())
      same->second = value;
    else
      items.emplace_back(key, value);
  }
  return items;
}

// The answer's pages (a list, or with formatversion 1 an object keyed by page id), sorted by
// "index": the generator hands them back out of rank order.
std::vector<const json::Value*> pages_in_rank_order(const json::Value& answer) {
  // The pointers lead into `answer`, which must outlive the returned list.
  std::vector<const json::Value*> pages;
  if (const json::Value* list = field(object_field(&answer, "query"), "pages")) {
    if (list->IsArray())
      for (const auto& p : list->GetArray()) pages.push_back(&p);
    else if (list->IsObject())
      for (const auto& m : list->GetObject()) pages.push_back(&m.value);
  }
  // A page without a readable index gets 1e18 and sorts behind the ranked ones; the stable sort
  // keeps such pages in the order received.
  std::stable_sort(pages.begin(), pages.end(), [](const json::Value* a, const json::Value* b) {
    return loose_number(field(a, "index")).value_or(1e18) <
           loose_number(field(b, "index")).value_or(1e18);
  });
  return pages;
}

// The file itself: only audio with an http(s) address; its size, length and digest.
void read_file_info(const json::Value& info, const QString& page_title, Hit& h) {
  // The first failing test sets the skip reason, and the download address is set when all three
  // pass. Size, duration and digest are read either way, so a skipped hit can carry them too.
  const QString mediatype = loose_text(field(&info, "mediatype"));
  const QString mime = loose_text(field(&info, "mime")).toLower();
  const QString url = loose_text(field(&info, "url"));
  if (mediatype != u"AUDIO") {
    h.skip = QStringLiteral("not audio (") + mediatype.left(20) + u')';
  } else if (!mime.startsWith(u"audio/") && mime != u"application/ogg") {
    h.skip = QStringLiteral("not an audio type (") + mime.left(40) + u')';
  } else if (!http_address(url)) {
    h.skip = QStringLiteral("no usable download address");
  } else {
    h.download_url = QUrl(url);
    h.extension = audio_extension_for(QStringList{url, mime, page_title});
  }
  if (const auto size = loose_count(field(&info, "size"))) {
    h.size_bytes = *size;
    h.size_exact = true;
  }
  // A zero or negative duration is treated as unknown and leaves the field unset.
  if (const auto duration = loose_number(field(&info, "duration")); duration && *duration > 0)
    h.duration = duration;
  const QString sha1 = loose_text(field(&info, "sha1")).toLower();
  // The digest was lowered above, so upper-case hex passes too; text of another length or alphabet
  // is dropped and not stored as a digest.
  static const QRegularExpression hex40(QStringLiteral("^[0-9a-f]{40}$"));
  if (hex40.match(sha1).hasMatch()) h.sha1_hex = sha1.toLatin1();
}

}  // namespace

// One title yields eight entries: four "commons:" names and four addresses. They are not made
// unique, so a title without blanks, or a base equal to the real site, gives repeated entries.
std::vector<KnownAs> CommonsClient::page_names(const QString& title, const QString& base) {
  QString bare = title.trimmed();
  if (bare.startsWith(QStringLiteral("File:"), Qt::CaseInsensitive)) bare = bare.mid(5);
  if (bare.isEmpty()) return {};
  QString blanks = bare;
  blanks.replace(u'_', u' ');
  QString underscores = bare;
  underscores.replace(u' ', u'_');
  std::vector<KnownAs> names;
  for (const QString& t : {blanks, underscores})
    for (const QString& prefix : {QStringLiteral("File:"), QString()})
      names.push_back({QStringLiteral("commons:") + prefix + t, {}, {}, {}});
  const QString page = QStringLiteral("File:") + underscores;
  // Addresses use the underscore form. The encoded variant leaves ":" as it is, so "File:" stays
  // readable while a "(" becomes "%28".
  for (const QString& site : {base, real_base()}) {
    names.push_back({{}, {}, {}, site + QStringLiteral("/wiki/") + page});
    names.push_back({{},
                     {},
                     {},
                     site + QStringLiteral("/wiki/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(page, ":"))});
  }
  return names;
}

// The path is decoded but underscores stay, so "/wiki/File:Bright_Tune.flac" gives
// "File:Bright_Tune.flac". The host must match exactly; another subdomain gives an empty title.
QString CommonsClient::page_title_of(const QString& url) {
  const QUrl u(url);
  const QString host = u.host().toLower();
  if (host != QUrl(real_base()).host() || !u.path().startsWith(QStringLiteral("/wiki/"))) return {};
  const QString title = u.path(QUrl::FullyDecoded).mid(6);
  return title.startsWith(QStringLiteral("File:"), Qt::CaseInsensitive) ? title : QString();
}

// An empty list is not by itself the end: an answer without pages may still carry a continuation
// that permits another call.
std::vector<Hit> CommonsClient::next_hits() {
  if (done()) return {};
  if (pages_ >= kMaxPages) {
    finish();
    return {};
  }
  ++pages_;
  const QueryItems items = query_items(query_.text, continuation_);
  JsonBody body;
  if (!fetch_json(url_with_query(base_ + QStringLiteral("/w/api.php"), items), body)) {
    give_up(QStringLiteral("query failed: ") + failure());
    return {};
  }
  // The API reports its errors inside a JSON body, so a fetch that succeeded does not yet mean a
  // result.
  if (const json::Value* error = object_field(&body.doc, "error")) {
    give_up(QStringLiteral("API error ") + loose_text(field(error, "code")) + QStringLiteral(": ") +
            loose_text(field(error, "info")).left(200));
    return {};
  }
  if (const json::Value* warnings = field(&body.doc, "warnings"))
    out_.line(name() + QStringLiteral(": warning ") +
              QString::fromStdString(json::dump(*warnings)).simplified().left(200));

  // These pointers lead into `body`, so the hits must be built before it goes out of scope.
  const std::vector<const json::Value*> pages = pages_in_rank_order(body.doc);
  std::vector<Hit> hits;
  for (const json::Value* p : pages)
    if (p->IsObject()) hits.push_back(page_hit(*p, body.url));
  // Decided after the hits are built, so the last page's hits are still returned when nothing
  // follows.
  if (!take_continuation(field(&body.doc, "continue"))) finish();
  return hits;
}

// Returns whether another page may be asked for. The new values are gathered in `next` and replace
// continuation_ once every check has passed, so a refused set leaves the old one untouched.
bool CommonsClient::take_continuation(const json::Value* cont) {
  if (!cont) return false;
  // These values go into the next request's address, so the number of members and the length of
  // keys and values are bounded.
  if (!cont->IsObject() || cont->MemberCount() > 10) {
    out_.always(name() + QStringLiteral(": stopped: unusable continuation"));
    return false;
  }
  QueryItems next;
  for (const auto& m : cont->GetObject()) {
    const QString key = QString::fromUtf8(m.name.GetString(), qsizetype(m.name.GetStringLength()));
    if (!(m.value.IsString() || m.value.IsNumber()) || key.size() > 40) {
      out_.always(name() + QStringLiteral(": stopped: unusable continuation"));
      return false;
    }
    const QString value =
        m.value.IsString() ? loose_text(&m.value) : QString::fromStdString(python_str(&m.value));
    if (value.size() > 200) return false;
    if (key == u"gsroffset") {
      // The whole next page must fit under the depth limit: offset 9980 with 20 results reaches
      // 10000 and passes, 9981 ends the search without a message.
      const auto offset = loose_number(&m.value);
      if (!offset || *offset < 0 || *offset + kLimit > kMaxOffset) return false;
    }
    next.emplace_back(key, value);
  }
  // Sorting makes the signature independent of the order of the members, so the same set is
  // recognised when the server lists it differently.
  std::sort(next.begin(), next.end());
  QString signature;
  for (const auto& [k, v] : next) signature += k + u'=' + v + u'&';
  // A set seen before would fetch the same page again, over and over until the page limit.
  if (seen_continuations_.contains(signature)) {
    out_.always(name() + QStringLiteral(": stopped: the continuation repeats"));
    return false;
  }
  seen_continuations_.insert(signature);
  continuation_ = std::move(next);
  return true;
}

// Identity, title and names are filled in first, so that the early returns below still give a hit
// that can be told apart and reported.
Hit CommonsClient::page_hit(const json::Value& page, const QString& api_url) const {
  Hit h;
  h.source = name();
  h.id_prefix = QStringLiteral("commons");
  h.api_url = api_url;
  const QString title = loose_text(field(&page, "title"));
  const auto pageid = loose_number(field(&page, "pageid"));
  const auto whole_id = loose_count(field(&page, "pageid"));
  // Both readings of the id must agree and be positive, so a number that is not whole does not
  // pass as another page's id.
  h.source_id = whole_id && *whole_id > 0 && double(*whole_id) == *pageid
                    ? QString::number(*whole_id)
                    : QString();
  h.title = title_without_namespace(title);
  // Built from the title as a fallback; the description address replaces it below if usable.
  h.page_url =
      base_ + QStringLiteral("/wiki/") + QString::fromLatin1(QUrl::toPercentEncoding(title, ":"));
  h.known_as = page_names(title, base_);
  if (h.source_id.isEmpty()) {
    h.source_id = title.left(120);
    h.skip = QStringLiteral("page without a usable id");
    return h;
  }
  const json::Value* infos = array_field(&page, "imageinfo");
  const json::Value* info =
      infos && !infos->Empty() && (*infos)[0].IsObject() ? &(*infos)[0] : nullptr;
  if (!info) {
    h.skip = QStringLiteral("no file information");
    return h;
  }
  const json::Value* ext = object_field(info, "extmetadata");
  h.license = commons_license(ext);
  // The licence fields are kept as received beside the judged licence, with empty ones stored as
  // null.
  h.raw_license.insert(QStringLiteral("LicenseShortName"),
                       raw_or_null(ext_value(ext, "LicenseShortName")));
  h.raw_license.insert(QStringLiteral("License"), raw_or_null(ext_value(ext, "License")));
  h.raw_license.insert(QStringLiteral("LicenseUrl"), raw_or_null(ext_value(ext, "LicenseUrl")));
  h.raw_license.insert(QStringLiteral("UsageTerms"), raw_or_null(ext_value(ext, "UsageTerms")));
  h.raw_license_name = h.raw_license.value(QStringLiteral("LicenseShortName"));
  h.raw_license_url = h.raw_license.value(QStringLiteral("LicenseUrl"));
  // The object name replaces the title taken from the file name, unless no text is left of it.
  if (const QString object_name = plain_text(ext_value(ext, "ObjectName")); !object_name.isEmpty())
    h.title = object_name;
  h.creator = plain_text(ext_value(ext, "Artist"));
  // Categories come as one text split at "|". Duplicates are dropped without regard to case and
  // the first spelling stays.
  for (const QString& c : ext_value(ext, "Categories").split(u'|', Qt::SkipEmptyParts))
    if (QString k = plain_text(c); !k.isEmpty() && !h.keywords.contains(k, Qt::CaseInsensitive))
      h.keywords << k;
  if (const QString description = loose_text(field(info, "descriptionurl"));
      http_address(description))
    h.page_url = description;

  read_file_info(*info, title, h);
  return h;
}

}  // namespace sonvale::search
