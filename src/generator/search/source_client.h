#pragma once
// What every music source gives the search: hits, one batch at a time, each with everything
// needed to decide on it before a byte of audio is fetched.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

#include "core/foundation/json_io.h"
#include "generator/licenses/license_normalizer.h"

namespace sonvale::generator {
class Progress;
}

namespace sonvale::search {

class HttpClient;

// Another way a record may name a hit: the Archive item the file belongs to, the Commons page
// under another spelling. Records written by other tools or by hand name tracks these ways.
struct KnownAs {
  QString track_id;
  QString title;  // with `creator`: empty when the name carries no title
  QString creator;
  QString page_url;
};

struct Hit {
  QString source;     // "Internet Archive", "Wikimedia Commons", "Openverse"
  QString id_prefix;  // "ia", "commons", "openverse": track ids are "<prefix>:<source id>"
  QString source_id;
  QString title;
  QString creator;
  QString page_url;
  QUrl download_url;
  QString api_url;  // the address the licence was read from
  License license;
  QVariantMap raw_license;    // every licence field exactly as the source gave it (null: absent)
  QVariant raw_license_name;  // the source's own licence name, null when it gives none
  QVariant raw_license_url;
  QString extension;  // allow-listed, no dot; empty when the format is not kept
  std::optional<qint64> size_bytes;
  bool size_exact = false;  // the source's size is the file's exact size
  std::optional<double> duration;
  QByteArray sha1_hex;  // when the source publishes one
  QStringList keywords;
  QString skip;                   // set when the source itself already rules the hit out
  std::vector<KnownAs> known_as;  // further names of the track (its item, other spellings)
  QString file_stem;              // what the local file is named after; empty: the source id
  int attempt = 1;                // a download that ends early is fetched once more

  QString track_id() const { return id_prefix + u':' + source_id; }
  QString label() const;  // track id and title for progress lines
};

struct SourceQuery {
  QString text;          // the profile's query, joined with the extra query
  qint64 max_bytes = 0;  // the size limit, to prefer a rendition that fits
};

// A parsed API answer.
struct JsonBody {
  json::Document doc;
  QString url;  // the address as requested
};

class SourceClient {
 public:
  SourceClient(HttpClient& http, QString base_url, SourceQuery query,
               const generator::Progress& out);
  virtual ~SourceClient() = default;
  SourceClient(const SourceClient&) = delete;
  SourceClient& operator=(const SourceClient&) = delete;

  virtual QString name() const = 0;
  // The next batch of hits; empty with done() when the source has nothing more.
  virtual std::vector<Hit> next_hits() = 0;

  bool done() const { return done_; }
  bool reached() const { return reached_; }  // at least one usable answer came back
  QString failure() const { return failure_; }

 protected:
  // Fetches an API address and parses its JSON body into `doc`. A body that is not JSON (or
  // nests deeper than the reader allows) is fetched once more. False with failure() set when
  // no usable answer came; broken_answer() then tells whether the source answered with
  // something that is no JSON object at all.
  bool fetch_json(const QUrl& url, JsonBody& body);
  bool broken_answer() const { return broken_answer_; }
  void give_up(const QString& why);  // ends the source with a line saying why
  void finish() { done_ = true; }

  HttpClient& http_;
  QString base_;
  SourceQuery query_;
  const generator::Progress& out_;

 private:
  bool done_ = false;
  bool reached_ = false;
  bool broken_answer_ = false;
  QString failure_;
};

// An address with its query items, each key and value percent-encoded ("+" included, which
// servers would read as a blank).
using QueryItems = std::vector<std::pair<QString, QString>>;
QUrl url_with_query(const QString& address, const QueryItems& items);

// The environment variable that replaces a source's real base address, and that address.
QString source_base_url(const char* env_name, const QString& real_base);

}  // namespace sonvale::search
