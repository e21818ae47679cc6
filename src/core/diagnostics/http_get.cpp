/*
 * Performs a GET synchronously by running a private event loop until the reply finishes. The time
 * limit, the size limit and the process-wide cancel flag each end it early by aborting the reply.
 * The abort finishes the reply, which quits the loop. The code after the loop asks for these three
 * causes before the reply's own error, since an abort would otherwise read as an ordinary network
 * error.
 */
#include "core/diagnostics/http_get.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

namespace sonvale {

namespace {

// Atomic because one thread sets it while workers read it; nothing here sets it back to false.
std::atomic<bool> requests_cancelled{false};
constexpr int kCancelPollMs = 50;

QString closing_text() { return QStringLiteral("cancelled: the program is closing"); }

}  // namespace

void cancel_http_requests() { requests_cancelled = true; }

Result<QByteArray> http_get(const QString& url, const HttpGetOptions& options) {
  if (requests_cancelled) return failure(closing_text());
  const QUrl address(url);
  if (!address.isValid() ||
      (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
    return failure(QStringLiteral("not an http(s) address: %1").arg(url));
  }
  QNetworkAccessManager network;
  QNetworkRequest request(address);
  // Follows redirects, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!options.user_agent.isEmpty())
    request.setHeader(QNetworkRequest::UserAgentHeader, options.user_agent);
  // Declared after `network` so that it is destroyed first: the manager is the reply's parent and
  // would otherwise delete it as well.
  std::unique_ptr<QNetworkReply> reply(network.get(request));

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool timed_out = false;
  bool too_large = false;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  // The worker has its own event loop here: it looks at the cancel flag now and then.
  QTimer cancel_poll;
  cancel_poll.setInterval(kCancelPollMs);
  QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
    if (requests_cancelled) reply->abort();
  });
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                   [&](qint64 received, qint64) {
                     // A body of exactly max_bytes passes. The flag keeps later progress signals
                     // from aborting again.
                     if (received > options.max_bytes && !too_large) {
                       too_large = true;
                       reply->abort();
                     }
                   });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(options.timeout_ms);
  cancel_poll.start();
  // A reply that has already finished will not emit the signal again, and a quit before exec() has
  // no effect, so the loop would wait in vain.
  if (!reply->isFinished() && !requests_cancelled) loop.exec();
  timer.stop();
  cancel_poll.stop();

  // Cancellation comes first, so it wins even over an answer that arrived completely.
  if (requests_cancelled) {
    reply->abort();
    return failure(closing_text());
  }

  if (timed_out)
    return failure(QStringLiteral("no answer within %1 s").arg(options.timeout_ms / 1000.0));
  if (too_large)
    return failure(QStringLiteral("answer larger than %1 bytes").arg(options.max_bytes));
  if (reply->error() != QNetworkReply::NoError) return failure(reply->errorString());
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) return failure(QStringLiteral("HTTP status %1").arg(status));
  QByteArray body = reply->readAll();
  // Measures the body itself, so the limit does not depend on the progress signals alone.
  if (body.size() > options.max_bytes)
    return failure(QStringLiteral("answer larger than %1 bytes").arg(options.max_bytes));
  return body;
}

}  // namespace sonvale
