/*
 * Carries out GET requests through a queue per host, driven by the event loop of one thread. get()
 * wraps a request in an HttpJob and queues it; start_next() takes the first waiting job once its
 * host is free. The job then moves through attempts, redirects and pauses until finish() reports
 * to the client, which frees the host, and hands the response to the callback. Jobs share the
 * client's settings, network manager and log. fetch() puts a blocking call on top by running a
 * local event loop.
 */
#include "generator/search/http_client.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/foundation/build_constants.h"

namespace sonvale::search {

namespace {

// Unset, unreadable and negative values give the fallback. Zero is accepted, and for some settings
// it switches a limit off.
int env_int(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v >= 0 ? v : fallback;
}

bool http_scheme(const QUrl& url) {
  return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
         !url.host().isEmpty();
}

// The key of the queues. Scheme and port are part of it, and a missing port is written as -1, so
// http and https requests to one host queue apart.
QString host_key(const QUrl& url) {
  return url.scheme() + QStringLiteral("://") + url.host() + u':' + QString::number(url.port(-1));
}

bool retryable_status(int status) { return status == 429 || status == 503; }

// Unlike the queue key this fills in the default port, so an https address with and without ":443"
// is the same origin.
QString origin_of(const QUrl& url) {
  return url.host().toLower() + u':' +
         QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
}

}  // namespace

// One request from its queueing to its end: attempts, pauses and redirects.
class HttpJob : public QObject {
 public:
  HttpJob(HttpClient* client, HttpRequest request, HttpClient::Done done)
      : client_(client),
        request_(std::move(request)),
        done_(std::move(done)),
        current_(request_.url) {
    total_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the run's time limit is handed in as this limit,
    // and the run must find its time over once the request ends on it.
    total_.setTimerType(Qt::PreciseTimer);
    connect(&total_, &QTimer::timeout, this,
            [this] { abort_with(HttpOutcome::Timeout, QStringLiteral("time limit reached")); });
    connect(&rate_, &QTimer::timeout, this, [this] { check_rate(); });
  }

  // Taken from the first address and not from current_, so that the client finds the job under the
  // same key after a redirect to another host.
  QString host() const { return host_key(request_.url); }

  // The time limit starts here and not in get(), so waiting in the queue does not use it up. The
  // smaller limit holds: total_ms of 5000 beats an API limit of 60000, but a larger one does not
  // extend it.
  void start() {
    const HttpSettings& s = client_->settings_;
    int limit = request_.download ? s.download_total_ms : s.api_total_ms;
    if (request_.total_ms > 0) limit = std::min(limit, request_.total_ms);
    total_.start(limit);
    // The scheme needs its own test, as allowed() looks at the host and port.
    if (!http_scheme(current_))
      return finish(HttpOutcome::RefusedAddress, QStringLiteral("not an http(s) address"));
    if (!client_->allowed(current_))
      return finish(HttpOutcome::RefusedAddress,
                    QStringLiteral("a private or local address: ") + current_.host());
    attempt();
  }

 private:
  // A download without max_bytes of its own falls under the API cap as well.
  qint64 cap() const {
    return request_.max_bytes > 0 ? request_.max_bytes : client_->settings_.api_max_bytes;
  }

  // Each attempt asks for the whole body from its first byte; nothing is resumed.
  void attempt() {
    ++attempts_;
    reset_body();
    window_start_bytes_ = 0;
    // Zero in either setting turns the rate check off. Starting the timer again gives each attempt
    // a full first window.
    if (client_->settings_.rate_window_ms > 0 && client_->settings_.min_bytes_per_second > 0)
      rate_.start(client_->settings_.rate_window_ms);
    QNetworkRequest req(current_);
    req.setHeader(QNetworkRequest::UserAgentHeader, HttpClient::user_agent());
    req.setRawHeader("Accept", request_.download ? "*/*" : "application/json");
    // Qt must not follow redirects itself, or the next address would be asked before follow() has
    // checked it.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Limits silence, while total_ limits the whole request. In Qt a value of 0 means no such
    // timeout.
    req.setTransferTimeout(client_->settings_.transfer_timeout_ms);
    client_->log(QStringLiteral("request GET ") + current_.toString(QUrl::FullyEncoded));
    reply_ = client_->manager_.get(req);
    connect(reply_, &QNetworkReply::readyRead, this, [this] { read_available(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { reply_finished(); });
  }

  // The digests start over with the body, or bytes of a failed attempt would be mixed into them.
  // The file is just closed here; the next attempt truncates it when opening.
  void reset_body() {
    body_.clear();
    received_ = 0;
    sha256_.reset();
    sha1_.reset();
    if (file_) {
      file_->close();
      file_.reset();
    }
  }

  // Gives 0 without a reply or when no HTTP answer arrived, which reply_finished() takes as a
  // network failure.
  int status() const {
    return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  }
  bool success_status() const { return status() >= 200 && status() < 300; }

  // Runs for each readyRead and once more at the end of the reply, to fetch what is still
  // buffered.
  void read_available() {
    if (!reply_ || aborted_) return;
    if (!success_status()) {
      // Redirect and error bodies are only kept for the message, and only a little of them.
      const QByteArray chunk = reply_->readAll();
      if (body_.size() < 65536) body_.append(chunk.left(65536 - body_.size()));
      return;
    }
    // True on the first successful read of a download. The announced length is checked before the
    // file is opened, so an oversized body is refused without writing anything.
    if (received_ == 0 && !file_ && !request_.save_to.isEmpty()) {
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > cap())
        return abort_with(HttpOutcome::TooLarge,
                          QStringLiteral("announced %1 bytes, more than the limit of %2")
                              .arg(length.toLongLong())
                              .arg(cap()));
      file_ = std::make_unique<QFile>(request_.save_to);
      if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return abort_with(HttpOutcome::WriteFailed, file_->errorString());
    }
    const QByteArray chunk = reply_->readAll();
    // Counted before storing, so the chunk that passes the cap is not written; a body of exactly
    // the cap is accepted.
    received_ += chunk.size();
    if (received_ > cap())
      return abort_with(HttpOutcome::TooLarge, QStringLiteral("more than %1 bytes").arg(cap()));
    sha256_.addData(chunk);
    sha1_.addData(chunk);
    if (file_) {
      // A short write, as on a full disk, counts as a failure too.
      if (file_->write(chunk) != chunk.size())
        return abort_with(HttpOutcome::WriteFailed, file_->errorString());
    } else {
      body_.append(chunk);
    }
  }

  // At the end of each window: enough bytes since the last one, or the transfer is given up.
  void check_rate() {
    const HttpSettings& s = client_->settings_;
    // With the defaults, 1024 bytes/s over 30000 ms need 30720 bytes per window. The product is
    // formed in 64 bits because large settings would overflow an int.
    const qint64 needed = qint64(s.min_bytes_per_second) * s.rate_window_ms / 1000;
    if (reply_ && received_ - window_start_bytes_ < needed)
      return abort_with(HttpOutcome::Timeout, QStringLiteral("slower than %1 bytes/s for %2 s")
                                                  .arg(s.min_bytes_per_second)
                                                  .arg(s.rate_window_ms / 1000.0));
    window_start_bytes_ = received_;
  }

  // The first reason wins and later ones are ignored. Outcome and reason must be stored before
  // abort(), since reply_finished() reads them and may run inside that call.
  void abort_with(HttpOutcome outcome, const QString& why) {
    if (aborted_) return;
    aborted_ = true;
    abort_outcome_ = outcome;
    abort_reason_ = why;
    if (reply_) {
      reply_->abort();  // finished() follows and ends the job
    } else {
      finish(outcome, why);  // waiting between attempts
    }
  }

  void reply_finished() {
    rate_.stop();
    QNetworkReply* reply = reply_;
    // Deleted later because this code runs from the reply's own signal.
    reply->deleteLater();
    if (aborted_) {
      reply_ = nullptr;
      return finish(abort_outcome_, abort_reason_);
    }
    read_available();
    // The last read can itself break a limit. The reply has already finished by then, so abort()
    // brings no second finished() and the job has to be ended here.
    if (aborted_) {
      reply_ = nullptr;
      return finish(abort_outcome_, abort_reason_);
    }
    // Everything needed is copied out before reply_ is cleared; status() would give 0 afterwards.
    const int code = status();
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray retry_after = reply->rawHeader("Retry-After");
    const QByteArray location = reply->rawHeader("Location");
    content_type_ = reply->rawHeader("Content-Type");
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QString error_text = reply->errorString();
    reply_ = nullptr;

    // A job's own aborts have returned above, so a cancelled reply here comes from the transfer
    // timeout.
    if (code == 0)
      return network_failure(error == QNetworkReply::OperationCanceledError ||
                                     error == QNetworkReply::TimeoutError
                                 ? QStringLiteral("no data within the time limit")
                                 : error_text);
    // 304 is no redirect and ends below as a plain HTTP status.
    if (code >= 300 && code < 400 && code != 304) return follow(location);
    // status_ is set below this point, so an answer of 429 or 503 does not store its code there;
    // the code goes into the error text.
    if (retryable_status(code)) return back_off(code, retry_after);
    status_ = code;
    if (code < 200 || code >= 300)
      return finish(HttpOutcome::HttpStatus, QStringLiteral("HTTP status %1").arg(code));
    // A status of 2xx is not enough: a connection that broke during the body, or fewer bytes than
    // announced, counts as a network failure and may be tried again.
    if (error != QNetworkReply::NoError) return network_failure(error_text);
    if (length.isValid() && length.toLongLong() != received_)
      return network_failure(QStringLiteral("body ended after %1 of %2 bytes")
                                 .arg(received_)
                                 .arg(length.toLongLong()));
    finish(HttpOutcome::Ok, {});
  }

  void follow(const QByteArray& location) {
    if (location.isEmpty())
      return finish(HttpOutcome::HttpStatus, QStringLiteral("redirect without an address"));
    // Resolved against the current address, so a relative "/b" stays on the same host.
    const QUrl next = current_.resolved(QUrl::fromEncoded(location));
    // Every hop is checked anew, as a public host may redirect to a private address.
    if (!http_scheme(next) || !client_->allowed(next))
      return finish(HttpOutcome::RefusedAddress, QStringLiteral("redirect to a refused address: ") +
                                                     QString::fromUtf8(location.left(200)));
    // Counted over the whole job and not reset by a retry; with a limit of 5 the sixth redirect
    // ends it.
    if (++redirects_ > client_->settings_.max_redirects)
      return finish(HttpOutcome::TooManyRedirects,
                    QStringLiteral("more than %1 redirects").arg(client_->settings_.max_redirects));
    client_->log(QStringLiteral("redirect to ") + next.toString(QUrl::FullyEncoded));
    // A later retry asks this address and does not walk the redirects again.
    current_ = next;
    --attempts_;  // a redirect is no failed attempt
    attempt();
  }

  void back_off(int code, const QByteArray& retry_after) {
    const HttpSettings& s = client_->settings_;
    const std::optional<int> asked = HttpClient::parse_retry_after(retry_after);
    // A wait beyond the limit ends the job at once, without using the attempts left.
    if (asked && *asked > s.max_retry_after_s)
      return finish(HttpOutcome::Throttled,
                    QStringLiteral("HTTP status %1, asked to wait %2 s").arg(code).arg(*asked));
    if (attempts_ >= s.max_attempts)
      return finish(HttpOutcome::Throttled,
                    QStringLiteral("HTTP status %1 after %2 attempts").arg(code).arg(attempts_));
    // Without Retry-After the pause doubles: 1000 ms after the first attempt and 2000 ms after the
    // second by default. The shift stops at 6, that is 64 times the first pause.
    const int wait_ms = asked ? *asked * 1000 : s.backoff_ms * (1 << std::min(attempts_ - 1, 6));
    client_->log(
        QStringLiteral("HTTP status %1, waiting %2 ms before trying again").arg(code).arg(wait_ms));
    pause_then_attempt(wait_ms);
  }

  void network_failure(const QString& why) {
    const HttpSettings& s = client_->settings_;
    // The attempt count is shared with back_off(): after one 503, a broken connection on the
    // second attempt already reaches the default limit of 2.
    if (attempts_ >= s.max_network_attempts) return finish(HttpOutcome::Network, why);
    const int wait_ms = s.backoff_ms * (1 << std::min(attempts_ - 1, 6));
    client_->log(QStringLiteral("failed (%1), waiting %2 ms before trying again")
                     .arg(why, QString::number(wait_ms)));
    pause_then_attempt(wait_ms);
  }

  void pause_then_attempt(int wait_ms) {
    // A pause does not count against the request's own time limit.
    const int left = total_.remainingTime();
    // The time left has to be read before this, as a stopped timer reports -1.
    total_.stop();
    // With the job as context, Qt drops the call if the job is deleted during the pause.
    QTimer::singleShot(wait_ms, this, [this, left] {
      if (aborted_) return;
      // With 40 s of a 60 s limit left before the pause, the timer goes on with 40 s. The floor of
      // 1 ms keeps the value valid when nothing was left.
      total_.start(std::max(left, 1));
      attempt();
    });
  }

  // The single way out of a job; finished_ ensures that the callback runs once at most.
  void finish(HttpOutcome outcome, const QString& why) {
    if (finished_) return;
    finished_ = true;
    total_.stop();
    rate_.stop();
    HttpResponse r;
    r.outcome = outcome;
    r.status = status_;
    r.final_url = current_;
    r.error = why;
    r.content_type = content_type_;
    r.bytes = received_;
    // Closed before anything else touches the file, so its data is flushed when the callback opens
    // it.
    if (file_) {
      file_->close();
      file_.reset();
    }
    if (outcome == HttpOutcome::Ok) {
      r.body = std::move(body_);
      r.sha256_hex = sha256_.result().toHex();
      r.sha1_hex = sha1_.result().toHex();
      if (!request_.save_to.isEmpty() && !QFile::exists(request_.save_to)) {
        QFile empty(request_.save_to);  // an empty body still leaves its (empty) file
        if (!empty.open(QIODevice::WriteOnly)) {
          r.outcome = HttpOutcome::WriteFailed;
          r.error = empty.errorString();
        }
      }
    } else {
      // The start of an error body is handed on for a plain HTTP status; other failures carry no
      // body.
      if (outcome == HttpOutcome::HttpStatus) r.body = std::move(body_);
      // Any failure removes what stands at save_to, even if this job wrote nothing there.
      if (!request_.save_to.isEmpty()) QFile::remove(request_.save_to);
    }
    client_->log(r.ok() ? QStringLiteral("response %1, %2 bytes").arg(r.status).arg(r.bytes)
                        : QStringLiteral("failed: ") + r.error + QStringLiteral(" for ") +
                              current_.toString(QUrl::FullyEncoded));
    // Held in locals because the job is due for deletion once job_finished() returns. The host
    // must be freed before the callback runs: a callback that calls fetch() for the same host
    // would otherwise wait for this very job.
    HttpClient::Done done = std::move(done_);
    HttpClient* client = client_;
    client->job_finished(this);  // deletes this job later
    done(r);
  }

  HttpClient* client_;
  HttpRequest request_;
  HttpClient::Done done_;
  QUrl current_;
  // Null between attempts, which is how abort_with() tells a pause from a running transfer.
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QFile> file_;
  QByteArray body_;
  QByteArray content_type_;
  QCryptographicHash sha256_{QCryptographicHash::Sha256};
  QCryptographicHash sha1_{QCryptographicHash::Sha1};
  QTimer total_;
  QTimer rate_;  // one window of the least transfer rate
  // Body bytes of 2xx answers in the current attempt; redirect and error bodies are not counted.
  qint64 received_ = 0;
  qint64 window_start_bytes_ = 0;
  int status_ = 0;
  int attempts_ = 0;
  int redirects_ = 0;
  bool aborted_ = false;
  bool finished_ = false;
  HttpOutcome abort_outcome_ = HttpOutcome::Network;
  QString abort_reason_;
};

HttpSettings HttpSettings::from_environment() {
  HttpSettings s;
  s.transfer_timeout_ms = env_int("SONVALE_HTTP_TIMEOUT_MS", s.transfer_timeout_ms);
  s.api_total_ms = env_int("SONVALE_HTTP_TOTAL_TIMEOUT_MS", s.api_total_ms);
  s.download_total_ms = env_int("SONVALE_HTTP_DOWNLOAD_TIMEOUT_MS", s.download_total_ms);
  // The variable is read as an int, so the default is clamped to INT_MAX before it serves as the
  // fallback.
  s.api_max_bytes =
      env_int("SONVALE_HTTP_MAX_BODY_BYTES", int(std::min<qint64>(s.api_max_bytes, INT_MAX)));
  s.backoff_ms = env_int("SONVALE_HTTP_BACKOFF_MS", s.backoff_ms);
  s.max_retry_after_s = env_int("SONVALE_HTTP_MAX_RETRY_AFTER_S", s.max_retry_after_s);
  s.min_bytes_per_second = env_int("SONVALE_HTTP_MIN_RATE_BPS", s.min_bytes_per_second);
  s.rate_window_ms = env_int("SONVALE_HTTP_RATE_WINDOW_MS", s.rate_window_ms);
  return s;
}

HttpClient::HttpClient(HttpSettings settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The client owns its jobs. Those still waiting or running are deleted without a call to their
// callbacks; finished ones have left running_ already and are not deleted twice.
HttpClient::~HttpClient() {
  for (auto& queue : waiting_) qDeleteAll(queue);
  qDeleteAll(running_);
}

QString HttpClient::user_agent() {
  QString site = WEBSITE_URL();
  return QStringLiteral("Sonvale/") + APP_VERSION + QStringLiteral(" (") + site +
         QStringLiteral("; ") + SUPPORT_EMAIL() + u')';
}

std::optional<int> HttpClient::parse_retry_after(const QByteArray& value) {
  const QByteArray v = value.trimmed();
  if (v.isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong seconds = v.toLongLong(&ok);
  // Negative seconds count as unreadable, and huge ones are clamped so that they stay above the
  // limit instead of wrapping.
  if (ok)
    return seconds < 0 ? std::nullopt
                       : std::optional<int>(int(std::min<qlonglong>(seconds, INT_MAX)));
  const QDateTime when = QDateTime::fromString(QString::fromLatin1(v), Qt::RFC2822Date);
  if (!when.isValid()) return std::nullopt;
  // A date already past gives 0, which means trying again without a pause.
  return int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)));
}

void HttpClient::trust_origin(const QUrl& url) {
  if (http_scheme(url)) trusted_.insert(origin_of(url));
}

bool HttpClient::allowed(const QUrl& url) const {
  return !is_private_host(url.host()) || trusted_.contains(origin_of(url));
}

bool HttpClient::is_private_host(const QString& host) {
  const QString name = host.toLower();
  if (name == u"localhost" || name.endsWith(QStringLiteral(".localhost"))) return true;
  QHostAddress address(name);
  if (address.isNull()) return false;  // a name: judged by where it is written, not resolved
  bool mapped = false;
  // An IPv4 address written in mapped IPv6 form is turned back into IPv4 first, or the IPv4 ranges
  // below would not match it.
  if (const quint32 v4 = address.toIPv4Address(&mapped); mapped) address = QHostAddress(v4);
  if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
      address.isSiteLocal())
    return true;
  static const char* const kPrivateIPv4[] = {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10",
                                             "172.16.0.0/12", "192.168.0.0/16"};
  for (const char* range : kPrivateIPv4)
    if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(range)))) return true;
  return address == QHostAddress(QHostAddress::AnyIPv6);
}

void HttpClient::get(const HttpRequest& request, Done done) {
  auto* job = new HttpJob(this, request, std::move(done));
  const QString host = job->host();
  waiting_[host].enqueue(job);
  // Started from the event loop, so the callback does not run inside get() even when the address
  // is refused at once. On a busy host job_finished() starts the next one.
  if (!running_.contains(host)) QTimer::singleShot(0, this, [this, host] { start_next(host); });
}

void HttpClient::start_next(const QString& host) {
  // Two calls of get() before the loop turns schedule two starts; the second finds the host taken
  // and leaves its job queued.
  if (running_.contains(host)) return;
  auto it = waiting_.find(host);
  if (it == waiting_.end() || it->isEmpty()) return;
  HttpJob* job = it->dequeue();
  // Entered before start(), which can finish the job right away and then looks for this entry in
  // job_finished().
  running_.insert(host, job);
  job->start();
}

void HttpClient::job_finished(HttpJob* job) {
  const QString host = job->host();
  if (running_.value(host) == job) running_.remove(host);
  // Deleted later because the call comes from within the job.
  job->deleteLater();
  // Queued and not called directly, so a row of refused requests does not nest one inside the
  // next.
  QTimer::singleShot(0, this, [this, host] { start_next(host); });
}

HttpResponse HttpClient::fetch(const HttpRequest& request) {
  if (responder_) return responder_(request);
  HttpResponse result;
  bool done = false;
  QEventLoop loop;
  get(request, [&](const HttpResponse& r) {
    result = r;
    done = true;
    loop.quit();
  });
  // A quit() before exec() would have no effect, hence the test. Other events of this thread are
  // handled while the loop waits, so other code can run before fetch() returns.
  if (!done) loop.exec();
  return result;
}

void HttpClient::log(const QString& line) const {
  if (log_) log_(line);
}

}  // namespace sonvale::search
