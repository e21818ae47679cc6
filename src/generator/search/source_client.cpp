/*
 * The shared part of the music sources: fetching an API answer, parsing it as a JSON object and
 * recording how that went, plus helpers for building addresses. Derived clients call the fetch
 * from their batch method and end themselves through the done flag.
 */
#include "generator/search/source_client.h"

#include "generator/progress.h"
#include "generator/search/http_client.h"
#include "generator/search/loose_json.h"

namespace sonvale::search {

namespace {

// The few words an error body carries: Openverse's "detail" (text or object), MediaWiki's
// "error.info", or the start of a text body.
QString error_detail(const QByteArray& body) {
  // Tries "detail" before "error"; a body with neither, or one that is not a JSON object, falls
  // through to its opening text.
  json::Document doc;
  if (!json::parse(std::string_view(body.constData(), std::size_t(body.size())), doc).failed &&
      doc.IsObject()) {
    if (const json::Value* detail = field(&doc, "detail")) {
      if (detail->IsString()) return loose_text(detail).left(200);
      return QString::fromStdString(json::dump(*detail)).simplified().left(200);
    }
    if (const json::Value* error = object_field(&doc, "error"))
      return loose_text(field(error, "info")).left(200);
  }
  return plain_text(QString::fromUtf8(body.left(400))).left(120);
}

}  // namespace

QString Hit::label() const {
  return title.isEmpty() ? track_id() : track_id() + QStringLiteral(" \"") + title + u'"';
}

SourceClient::SourceClient(HttpClient& http, QString base_url, SourceQuery query,
                           const generator::Progress& out)
    : http_(http), base_(std::move(base_url)), query_(std::move(query)), out_(out) {
  while (base_.endsWith(u'/')) base_.chop(1);
}

bool SourceClient::fetch_json(const QUrl& url, JsonBody& body) {
  body.url = url.toString(QUrl::FullyEncoded);
  broken_answer_ = false;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const HttpResponse r = http_.fetch({url, {}, 0, false});
    // A failed request returns at once; only an answer that arrives but cannot be used is asked
    // for again.
    if (!r.ok()) {
      QString why = r.error;
      if (r.outcome == HttpOutcome::HttpStatus) {
        const QString detail = error_detail(r.body);
        if (!detail.isEmpty()) why += QStringLiteral(": ") + detail;
      }
      failure_ = why;
      return false;
    }
    const json::ParseError e =
        json::parse(std::string_view(r.body.constData(), std::size_t(r.body.size())), body.doc);
    if (!e.failed && body.doc.IsObject()) {
      // Stays set for good, so later failures do not make the source count as unreachable.
      reached_ = true;
      return true;
    }
    failure_ =
        e.failed
            ? QStringLiteral("the answer is not JSON (%1 at byte %2)").arg(e.reason).arg(e.offset)
            : QStringLiteral("the answer is not a JSON object");
    if (attempt == 1)
      out_.always(name() + QStringLiteral(": ") + failure_ + QStringLiteral("; asking once more"));
  }
  // Set only after two unusable bodies, which separates this case from a failed request.
  broken_answer_ = true;
  return false;
}

void SourceClient::give_up(const QString& why) {
  failure_ = why;
  out_.always(name() + QStringLiteral(": stopped: ") + why);
  done_ = true;
}

// Adds the "?" itself, so the address must not carry a query yet. The value "lo-fi +rain" becomes
// "lo-fi%20%2Brain".
QUrl url_with_query(const QString& address, const QueryItems& items) {
  QByteArray query;
  for (const auto& [key, value] : items) {
    if (!query.isEmpty()) query += '&';
    query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }
  return QUrl::fromEncoded(QUrl(address).toEncoded() + '?' + query);
}

// A variable holding only blanks counts as unset.
QString source_base_url(const char* env_name, const QString& real_base) {
  const QString value = qEnvironmentVariable(env_name).trimmed();
  return value.isEmpty() ? real_base : value;
}

}  // namespace sonvale::search
