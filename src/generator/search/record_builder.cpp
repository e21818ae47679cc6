/*
 * Assembles the JSON record for a downloaded hit, joining what the source said with the facts of
 * the stored file. build_record() writes the members in a fixed order and calls credit_line() and
 * provenance_object() for the two composed ones. The allocator passed in owns the memory of the
 * whole tree, so it must outlive the returned value or the value must be copied into another
 * document.
 */
#include "generator/search/record_builder.h"

#include <QVariant>
#include <cmath>

#include "generator/exports/credit_line.h"

namespace sonvale::search {

namespace {

json::Value text_value(const QString& text, json::Allocator& a) {
  return json::make_string(text.toStdString(), a);
}

void put(json::Value& object, const char* key, json::Value value, json::Allocator& a) {
  // The key is copied into the allocator and the value moved in. AddMember() does not look for an
  // existing key, so a caller must use each key only once per object.
  object.AddMember(json::Value(key, a), std::move(value), a);
}

void put_text(json::Value& object, const char* key, const QString& text, json::Allocator& a) {
  put(object, key, text_value(text, a), a);
}

json::Value variant_value(const QVariant& v, json::Allocator& a) {
  // Null in the provenance means that the source did not give the field.
  if (!v.isValid() || v.isNull()) return json::Value(rapidjson::kNullType);
  return text_value(v.toString(), a);
}

}  // namespace

QString credit_line(const Hit& hit) {
  generator::CreditFacts f;
  // The same fallback as the record's title, so the credit names the track as the catalog does.
  f.title = hit.title.isEmpty() ? hit.source_id : hit.title;
  f.creator = hit.creator;
  f.page_url = hit.page_url;
  f.source = hit.source;
  f.license_name = hit.license.name;
  f.license_url = hit.license.url;
  f.attribution_required = hit.license.attribution_required();
  return generator::credit_line(f);
}

json::Value provenance_object(const Hit& hit, const DownloadedFile& file, json::Allocator& a) {
  json::Value p(rapidjson::kObjectType);
  put_text(p, "source", hit.source, a);
  put_text(p, "source_id", hit.source_id, a);
  put_text(p, "api_url", hit.api_url, a);
  json::Value raw(rapidjson::kObjectType);
  for (auto it = hit.raw_license.cbegin(); it != hit.raw_license.cend(); ++it)
    raw.AddMember(text_value(it.key(), a), variant_value(it.value(), a), a);
  // These are the source's own values; the licence that was worked out from them goes into the
  // record itself.
  put(p, "license_name", variant_value(hit.raw_license_name, a), a);
  put(p, "license_url", variant_value(hit.raw_license_url, a), a);
  put(p, "license_fields", std::move(raw), a);
  put_text(p, "download_url", hit.download_url.toString(QUrl::FullyEncoded), a);
  put_text(p, "retrieved_at", file.retrieved_at, a);
  // record_content_digest() reads this member first when it looks for a file that is already
  // known.
  put_text(p, "sha256", QString::fromLatin1(file.sha256_hex), a);
  return p;
}

json::Value build_record(const Hit& hit, const DownloadedFile& file, const QString& profile_key,
                         json::Allocator& a) {
  json::Value r(rapidjson::kObjectType);
  put_text(r, "track_id", hit.track_id(), a);
  put_text(r, "title", hit.title.isEmpty() ? hit.source_id : hit.title, a);
  put_text(r, "creator", hit.creator, a);
  put_text(r, "source", hit.source, a);
  put_text(r, "license", hit.license.name, a);
  put_text(r, "license_url", hit.license.url, a);
  put_text(r, "license_notice", credit_line(hit), a);
  put_text(r, "page_url", hit.page_url, a);
  put_text(r, "download_url", hit.download_url.toString(QUrl::FullyEncoded), a);
  json::Value keywords(rapidjson::kArrayType);
  // At most 30 keywords come from the source, and the profile key may make it 31. The check runs
  // on the shortened list, so a key that stood only in the part cut off is added back.
  QStringList words = hit.keywords.mid(0, 30);
  if (!profile_key.isEmpty() && !words.contains(profile_key, Qt::CaseInsensitive))
    words << profile_key;
  for (const QString& k : words) keywords.PushBack(text_value(k, a), a);
  put(r, "keywords", std::move(keywords), a);
  put_text(r, "local_path", file.local_path, a);
  // Units of 1024 * 1024 bytes, rounded to two decimals: 5000000 bytes are 4.768, times 100 and
  // rounded 477, stored as 4.77.
  put(r, "size_mb", json::Value(std::round(double(file.bytes) / 1024.0 / 1024.0 * 100.0) / 100.0),
      a);
  put_text(r, "added_at", file.retrieved_at, a);
  put_text(r, "downloaded_at", file.retrieved_at, a);
  put(r, "is_new", json::Value(true), a);
  put(r, "provenance", provenance_object(hit, file, a), a);
  return r;
}

}  // namespace sonvale::search
