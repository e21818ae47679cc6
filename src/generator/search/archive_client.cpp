#include "generator/search/archive_client.h"

#include <QRegularExpression>
#include <map>

#include "generator/progress.h"
#include "generator/search/http_client.h"
#include "generator/search/loose_json.h"
#include "generator/search/track_files.h"

namespace sonvale::search {

namespace {

constexpr int kRows = 20;
constexpr int kMaxPages = 25;            // per run; deeper pages come with later runs
constexpr int kDeepPagingLimit = 10000;  // the service's own limit for sorted paging

bool valid_identifier(const QString& id) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
  return re.match(id).hasMatch();
}

// A file name from the item as path segments for an address, with "." and ".." resolved
// inside the item and empty segments dropped, as any web server resolves them: the address
// never leaves the item's folder, and the listed size and SHA-1 vouch for what arrives. Empty
// when nothing is left or a segment holds control characters. The local file is named after
// the name's last part, never after its folders.
QByteArray encoded_file_path(const QString& name) {
  QByteArrayList parts;
  for (const QString& seg : name.split(u'/')) {
    for (QChar c : seg)
      if (c.category() == QChar::Other_Control) return {};
    if (seg.isEmpty() || seg == u".") continue;
    if (seg == u"..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << QUrl::toPercentEncoding(seg);
  }
  return parts.join('/');
}

struct FileEntry {
  QString name;
  QString format;
  QString original;
  QString title;
  QString creator;
  QString genre;
  QString extension;
  std::optional<qint64> size;
  std::optional<double> length;
  QByteArray sha1;
  bool derivative = false;
};

FileEntry read_file_entry(const json::Value& v) {
  FileEntry f;
  if (!v.IsObject()) return f;
  const json::Value* name = field(&v, "name");
  if (!name || !name->IsString() || name->GetStringLength() == 0 || name->GetStringLength() > 500)
    return f;
  f.name = QString::fromUtf8(name->GetString(), qsizetype(name->GetStringLength()));
  f.format = loose_text(field(&v, "format"));
  f.derivative = loose_text(field(&v, "source")) == u"derivative";
  f.original = loose_text(field(&v, "original"));
  f.title = plain_text(loose_text(field(&v, "title")));
  f.creator = plain_text(loose_text(field(&v, "creator")));
  if (f.creator.isEmpty()) f.creator = plain_text(loose_text(field(&v, "artist")));
  f.genre = plain_text(loose_text(field(&v, "genre")));
  f.extension = audio_extension_for(f.name);
  if (const auto size = loose_count(field(&v, "size"))) f.size = *size;
  f.length = parse_duration_text(loose_text(field(&v, "length")));
  const QString sha1 = loose_text(field(&v, "sha1")).toLower();
  static const QRegularExpression hex40(QStringLiteral("^[0-9a-f]{40}$"));
  if (hex40.match(sha1).hasMatch()) f.sha1 = sha1.toLatin1();
  return f;
}

// Smaller playable renditions first; lossless originals only when nothing else fits.
int format_rank(const FileEntry& f) {
  const QString fmt = f.format.toLower();
  if (fmt == u"vbr mp3") return 0;
  if (fmt == u"128kbps mp3") return 1;
  if (fmt == u"ogg vorbis") return 2;
  if (f.extension == u"mp3" && fmt != u"64kbps mp3") return 3;
  if (f.extension == u"opus" || f.extension == u"ogg") return 4;
  if (fmt == u"64kbps mp3") return 5;
  if (f.extension == u"m4a" || f.extension == u"aac") return 6;
  if (f.extension == u"flac") return 7;
  return 8;
}

const FileEntry* choose_rendition(const std::vector<const FileEntry*>& group, qint64 max_bytes) {
  const FileEntry* best = nullptr;
  for (const FileEntry* f : group) {
    const bool fits = !f->size || max_bytes <= 0 || *f->size <= max_bytes;
    if (!fits) continue;
    if (!best || format_rank(*f) < format_rank(*best)) best = f;
  }
  if (best) return best;
  for (const FileEntry* f : group)  // nothing fits: the smallest, which the size filter refuses
    if (!best || f->size.value_or(0) < best->size.value_or(0)) best = f;
  return best;
}

QString first_of(std::initializer_list<QString> texts) {
  for (const QString& t : texts)
    if (!t.isEmpty()) return t;
  return {};
}

QString stem_of(const QString& name) {
  QString base = name.section(u'/', -1);
  const qsizetype dot = base.lastIndexOf(u'.');
  return dot > 0 ? base.left(dot) : base;
}

struct ItemInfo {
  QString identifier;
  QString title;
  QString creator;
  QStringList keywords;
  std::size_t tracks = 0;  // audio files, derivatives joined to their original
};

// A file without a title of its own: the only track of an item is the item's work; a track of
// an album is the album's title with the file's name.
QString track_title(const FileEntry& chosen, const FileEntry& original, const QString& key,
                    const ItemInfo& item) {
  if (const QString own = first_of({chosen.title, original.title}); !own.isEmpty()) return own;
  if (item.title.isEmpty()) return stem_of(key);
  if (item.tracks == 1) return item.title;
  return item.title + QStringLiteral(" - ") + stem_of(key);
}

// How records made by other tools or by hand name the item: by its identifier, its page, its
// title with its creator. A record of the item covers every file in it.
std::vector<KnownAs> item_names(const QString& base, const ItemInfo& item) {
  const QString page = base + QStringLiteral("/details/") + item.identifier;
  const QString creator = item.title.isEmpty() ? QString() : item.creator;
  return {{QStringLiteral("ia:") + item.identifier, item.title, creator, page},
          {{}, {}, {}, page + u'/'}};
}

// The audio files of an item, one group per track: derivatives join the original they were
// made from. Ordered by the original's name.
std::map<QString, std::vector<const FileEntry*>> audio_groups(
    const std::vector<FileEntry>& entries) {
  std::map<QString, std::vector<const FileEntry*>> groups;
  for (const FileEntry& f : entries)
    if (!f.extension.isEmpty())
      groups[f.derivative && !f.original.isEmpty() ? f.original : f.name].push_back(&f);
  return groups;
}

// The hit of one track: its best rendition, with tags from the file entries before the item's.
Hit track_hit(Hit h, const QString& key, const std::vector<const FileEntry*>& group,
              const FileEntry* original, const ItemInfo& item, qint64 max_bytes,
              const QString& base) {
  const FileEntry* chosen = choose_rendition(group, max_bytes);
  if (!original) original = chosen;
  h.source_id = item.identifier + u'/' + key;
  h.file_stem = item.identifier + u'_' + stem_of(key);
  h.known_as = item_names(base, item);
  h.title = track_title(*chosen, *original, key, item);
  h.creator = first_of({chosen->creator, original->creator, item.creator});
  h.extension = chosen->extension;
  h.size_bytes = chosen->size;
  h.size_exact = chosen->size.has_value();
  h.duration = chosen->length ? chosen->length : original->length;
  h.sha1_hex = chosen->sha1;
  h.keywords = item.keywords;
  if (!chosen->genre.isEmpty() && !h.keywords.contains(chosen->genre, Qt::CaseInsensitive))
    h.keywords << chosen->genre;
  const QByteArray chosen_path = encoded_file_path(chosen->name);
  const QByteArray page_path = encoded_file_path(key);
  if (chosen_path.isEmpty() || page_path.isEmpty()) {
    h.skip = QStringLiteral("unusable file name \"") + chosen->name.left(80) + u'"';
    return h;
  }
  const QByteArray root = base.toUtf8();
  const QByteArray id = item.identifier.toUtf8();
  h.download_url = QUrl::fromEncoded(root + "/download/" + id + '/' + chosen_path);
  h.page_url = QString::fromUtf8(root + "/details/" + id + '/' + page_path);
  return h;
}

}  // namespace

QString ArchiveClient::search_text(const QString& text) {
  // Free words only: no field names, groups or escapes that could reach past the parentheses.
  static const QRegularExpression syntax(QStringLiteral("[()\\[\\]{}:^~\\\\/!]"));
  QString words = text;
  words.replace(syntax, QStringLiteral(" "));
  if (words.count(u'"') % 2) words.remove(u'"');
  return words.simplified();
}

QString ArchiveClient::search_query(const QString& text) {
  QStringList parts;
  if (const QString words = search_text(text); !words.isEmpty()) parts << u'(' + words + u')';
  parts << QStringLiteral("mediatype:(audio OR etree)")
        << QStringLiteral("licenseurl:*creativecommons.org*")
        << QStringLiteral("NOT licenseurl:*nc*") << QStringLiteral("NOT licenseurl:*nd*");
  return parts.join(QStringLiteral(" AND "));
}

bool ArchiveClient::fetch_search_page() {
  if (page_ >= kMaxPages || (page_ + 1) * kRows > kDeepPagingLimit ||
      (found_ >= 0 && page_ * kRows >= found_)) {
    finish();
    return false;
  }
  ++page_;
  QueryItems items = {{QStringLiteral("q"), search_query(query_.text)}};
  for (const char* f : {"identifier", "title", "creator", "licenseurl", "subject", "mediatype"})
    items.emplace_back(QStringLiteral("fl[]"), QString::fromLatin1(f));
  items.emplace_back(QStringLiteral("rows"), QString::number(kRows));
  items.emplace_back(QStringLiteral("page"), QString::number(page_));
  items.emplace_back(QStringLiteral("sort[]"), QStringLiteral("downloads desc"));
  items.emplace_back(QStringLiteral("output"), QStringLiteral("json"));
  const QUrl url = url_with_query(base_ + QStringLiteral("/advancedsearch.php"), items);
  JsonBody body;
  if (!fetch_json(url, body)) {
    give_up(QStringLiteral("search failed: ") + failure());
    return false;
  }
  const json::Value* docs = array_field(object_field(&body.doc, "response"), "docs");
  if (!docs) {
    give_up(QStringLiteral("search answer without response.docs"));
    return false;
  }
  if (const auto found = loose_count(field(object_field(&body.doc, "response"), "numFound")))
    found_ = *found;
  for (const auto& v : docs->GetArray()) {
    Doc d;
    d.identifier = loose_text(field(&v, "identifier"));
    d.title = plain_text(loose_text(field(&v, "title")));
    d.creator = plain_text(loose_texts(field(&v, "creator")).join(QStringLiteral(", ")));
    d.license_url = loose_text(field(&v, "licenseurl"));
    d.subjects = split_keywords(field(&v, "subject"));
    docs_.push_back(std::move(d));
  }
  if (docs->Empty()) finish();
  return !docs->Empty();
}

std::vector<Hit> ArchiveClient::next_hits() {
  if (docs_.empty() && (done() || !fetch_search_page())) return {};
  const Doc doc = docs_.front();
  docs_.pop_front();
  if (!valid_identifier(doc.identifier))
    return {item_level_hit(
        doc, QStringLiteral("unusable identifier \"") + doc.identifier.left(60) + u'"')};
  // The search already tells the licence; a refused one needs no metadata call.
  if (License l = license_from_url(doc.license_url); !l.free()) {
    Hit h = item_level_hit(doc, {});
    h.license = l;
    return {h};
  }
  return item_hits(doc);
}

Hit ArchiveClient::item_level_hit(const Doc& doc, const QString& skip) const {
  Hit h;
  h.source = name();
  h.id_prefix = QStringLiteral("ia");
  h.source_id = doc.identifier;
  h.title = doc.title;
  h.creator = doc.creator;
  h.page_url = base_ + QStringLiteral("/details/") + doc.identifier;
  h.skip = skip;
  h.raw_license_url = doc.license_url.isEmpty() ? QVariant() : QVariant(doc.license_url);
  h.raw_license.insert(QStringLiteral("licenseurl"), h.raw_license_url);
  return h;
}

std::vector<Hit> ArchiveClient::item_hits(const Doc& doc) {
  JsonBody body;
  const QUrl url(base_ + QStringLiteral("/metadata/") + doc.identifier);
  if (!fetch_json(url, body)) {
    const Hit unusable = item_level_hit(doc, QStringLiteral("metadata failed: ") + failure());
    // A source that answers twice with something broken is not asked again in this run.
    if (broken_answer()) give_up(QStringLiteral("broken answers: ") + failure());
    return {unusable};
  }
  if (body.doc.MemberCount() == 0) return {item_level_hit(doc, QStringLiteral("item not found"))};
  if (const json::Value* dark = field(&body.doc, "is_dark");
      dark && dark->IsBool() && dark->GetBool())
    return {item_level_hit(doc, QStringLiteral("item withdrawn"))};
  const json::Value* meta = object_field(&body.doc, "metadata");
  const json::Value* files = array_field(&body.doc, "files");
  if (!meta || !files)
    return {item_level_hit(doc, QStringLiteral("metadata without metadata or files"))};

  const QString meta_license = loose_text(field(meta, "licenseurl"));
  License license =
      combine_licenses({license_from_url(doc.license_url), license_from_url(meta_license)});
  Hit base = item_level_hit(doc, {});
  base.api_url = body.url;
  base.license = license;
  if (!meta_license.isEmpty()) base.raw_license_url = meta_license;
  base.raw_license.insert(QStringLiteral("licenseurl"), base.raw_license_url);
  if (!license.free()) return {base};
  ItemInfo item;
  item.identifier = doc.identifier;
  item.title = plain_text(loose_text(field(meta, "title")));
  item.creator = plain_text(loose_texts(field(meta, "creator")).join(QStringLiteral(", ")));
  if (item.creator.isEmpty()) item.creator = doc.creator;
  item.keywords = split_keywords(field(meta, "subject"));
  if (item.keywords.isEmpty()) item.keywords = doc.subjects;

  std::vector<FileEntry> entries;
  for (const auto& v : files->GetArray())
    if (FileEntry f = read_file_entry(v); !f.name.isEmpty()) entries.push_back(std::move(f));
  std::map<QString, const FileEntry*> by_name;
  for (const FileEntry& f : entries) by_name.emplace(f.name, &f);
  const auto groups = audio_groups(entries);
  item.tracks = groups.size();
  std::vector<Hit> hits;
  for (const auto& [key, group] : groups) {
    const auto original = by_name.find(key);
    hits.push_back(track_hit(base, key, group,
                             original != by_name.end() ? original->second : nullptr, item,
                             query_.max_bytes, base_));
  }
  if (hits.empty()) return {item_level_hit(doc, QStringLiteral("no audio file in the item"))};
  return hits;
}

}  // namespace sonvale::search
