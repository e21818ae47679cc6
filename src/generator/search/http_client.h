#pragma once
// The one way the search talks to the network: polite, bounded and never trusting a server.
//
// One request at a time per host, an identifying User-Agent, back-off on 429 and 503 that
// honours Retry-After, time limits on every request and a least transfer rate, at most five
// redirects and only to http(s), never to private, loopback or link-local addresses other than
// trusted ones, and bodies capped in size (a download that grows past its cap is aborted and
// its partial file removed).

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace sonvale::search {

struct HttpSettings {
  int transfer_timeout_ms = 30000;     // no data for this long ends a request
  int api_total_ms = 60000;            // the whole of one API request
  int download_total_ms = 15 * 60000;  // the whole of one download
  qint64 api_max_bytes = 32LL << 20;   // an API body larger than this is refused
  int max_retry_after_s = 120;         // a server asking for a longer pause is given up on
  int backoff_ms = 1000;               // first pause after a failure without Retry-After
  int max_attempts = 3;                // for 429 and 503
  int max_network_attempts = 2;        // for refused or broken connections
  int max_redirects = 5;
  // A transfer that brings fewer bytes than this per second over one window is given up: a
  // server that trickles would otherwise hold a download until its total limit.
  int min_bytes_per_second = 1024;
  int rate_window_ms = 30000;

  // Defaults, changed by SONVALE_HTTP_TIMEOUT_MS, SONVALE_HTTP_TOTAL_TIMEOUT_MS,
  // SONVALE_HTTP_DOWNLOAD_TIMEOUT_MS, SONVALE_HTTP_MAX_BODY_BYTES, SONVALE_HTTP_BACKOFF_MS,
  // SONVALE_HTTP_MAX_RETRY_AFTER_S, SONVALE_HTTP_MIN_RATE_BPS and SONVALE_HTTP_RATE_WINDOW_MS
  // when set.
  static HttpSettings from_environment();
};

struct HttpRequest {
  QUrl url;
  QString save_to;        // stream the body into this file; empty keeps it in memory
  qint64 max_bytes = 0;   // 0: the API cap
  bool download = false;  // the download time limit applies instead of the API one
  int total_ms = 0;       // a shorter limit for the whole request (the run's time left); 0: none
};

enum class HttpOutcome {
  Ok,
  HttpStatus,  // the server answered with a status other than 2xx
  Throttled,   // 429/503 after every attempt, or a Retry-After beyond the limit
  Network,     // refused, reset or broken connection, incomplete body
  Timeout,
  TooLarge,
  RefusedAddress,  // not http(s), or a redirect to such an address
  TooManyRedirects,
  WriteFailed,
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::Network;
  int status = 0;
  QByteArray body;  // empty when streamed to a file
  QByteArray content_type;
  QUrl final_url;
  qint64 bytes = 0;
  QByteArray sha256_hex;  // of the body as received
  QByteArray sha1_hex;
  QString error;  // what went wrong, in a few words
  bool ok() const { return outcome == HttpOutcome::Ok; }
};

class HttpJob;

class HttpClient : public QObject {
  Q_OBJECT
 public:
  explicit HttpClient(HttpSettings settings = HttpSettings::from_environment(),
                      QObject* parent = nullptr);
  ~HttpClient() override;

  using Done = std::function<void(const HttpResponse&)>;
  using Log = std::function<void(const QString&)>;

  // Queues the request behind any other request to the same host; `done` runs on this thread.
  void get(const HttpRequest& request, Done done);
  // Runs the request to its end in a local event loop.
  HttpResponse fetch(const HttpRequest& request);

  void set_log(Log log) { log_ = std::move(log); }
  // Test seam: while set, fetch() asks it instead of the network (the fuzz targets of the
  // sources' readers feed their answers through it).
  using Responder = std::function<HttpResponse(const HttpRequest&)>;
  void set_responder(Responder responder) { responder_ = std::move(responder); }
  // Lets requests reach the host and port of `url` even when it is a private or loopback
  // address: the sources configured by the person (the tests' stand-ins listen on loopback).
  void trust_origin(const QUrl& url);
  // Whether `url` may be asked: http(s), and no private, loopback, link-local or unique-local
  // address unless trusted. Names are judged as written, not resolved.
  bool allowed(const QUrl& url) const;
  // Literal addresses of private networks, loopback, link-local and unique-local ranges, the
  // unspecified address, and the names "localhost" and "*.localhost".
  static bool is_private_host(const QString& host);
  const HttpSettings& settings() const { return settings_; }

  static QString user_agent();
  // Seconds from a Retry-After value (delta seconds or an HTTP date); nothing when unreadable.
  static std::optional<int> parse_retry_after(const QByteArray& value);

 private:
  friend class HttpJob;
  void start_next(const QString& host);
  void job_finished(HttpJob* job);
  void log(const QString& line) const;

  HttpSettings settings_;
  QNetworkAccessManager manager_;
  QHash<QString, QQueue<HttpJob*>> waiting_;
  QHash<QString, HttpJob*> running_;
  QSet<QString> trusted_;  // "host:port"
  Log log_;
  Responder responder_;
};

}  // namespace sonvale::search
