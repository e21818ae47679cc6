/*
 * Turns a record's download address into a file in the cache plus a RecordChange that describes
 * it. The target path is derived from the record and checked first; then a local source is copied
 * in chunks, or an HTTP body is streamed to disk while a nested event loop runs. Both routes write
 * through QSaveFile, so an error exit leaves an uncommitted temporary file that is discarded. The
 * record is read but not modified: the change is handed back for merging, and it is built last
 * because it measures the finished file.
 */
#include "core/storage/original_download.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "core/foundation/app_log.h"
#include "core/storage/catalog_repair.h"

namespace sonvale {

namespace {

// The cancel flag is a plain atomic that raises no signal, so a timer has to look at it; even a
// stalled transfer then notices a cancel within about this time.
constexpr int CANCEL_POLL_MS = 100;
// 1,048,576 bytes: limits both the memory a copy holds and how much is copied between two looks at
// the cancel flag.
constexpr qint64 COPY_CHUNK = 1 << 20;

// These describe the file the record had before. Kept beside a fresh original they would be stale,
// so download_change lists them for removal.
const char* const COMPRESSION_FIELDS[] = {"compression",
                                          "compression_status",
                                          "compression_method",
                                          "compression_original_path",
                                          "compression_original_bytes",
                                          "compression_compressed_bytes",
                                          "compression_ratio"};

// canonicalFilePath is empty for a file that does not exist, so without the first test two missing
// files would count as the same one.
bool same_file(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The target's folder must lie inside the cache, and an existing target must be a cache file.
Result<> check_target(const QString& target, const PathGlobals& at) {
  const QString folder = QFileInfo(target).absolutePath();
  // The folder must exist before it is resolved below, since a missing one has an empty canonical
  // path.
  if (!QDir().mkpath(folder))
    return failure(QStringLiteral("%1: cannot create folder").arg(folder));
  // Both sides are resolved through links, and the added slash makes the prefix end at a folder
  // boundary: with the cache "/a/cache", the folder "/a/cache2" is refused while "/a/cache" itself
  // passes.
  const QString cache = QFileInfo(at.CACHE_DIR).canonicalFilePath();
  const QString resolved_folder = QFileInfo(folder).canonicalFilePath();
  if (cache.isEmpty() ||
      !QString(resolved_folder + QLatin1Char('/')).startsWith(cache + QLatin1Char('/')))
    return failure(QStringLiteral("%1: outside the cache folder").arg(target));
  const QFileInfo existing(target);
  // exists() follows a link and is false for a dangling one, so isSymLink() is asked as well.
  if ((existing.exists() || existing.isSymLink()) && !safe_file_in(at.CACHE_DIR, target))
    return failure(QStringLiteral("%1: not a file of the cache folder").arg(target));
  return {};
}

Result<> copy_local_file(const QString& source, const QString& target,
                         const DownloadOptions& options) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return failure(QStringLiteral("%1: %2").arg(source, in.errorString()));
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly))
    return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  while (!in.atEnd()) {
    if (options.cancel && options.cancel->load()) return failure(QStringLiteral("cancelled"));
    const QByteArray chunk = in.read(COPY_CHUNK);
    // An empty read alone can simply mean the end of the file; the error state tells a failure
    // apart.
    if (chunk.isEmpty() && in.error() != QFile::NoError)
      return failure(QStringLiteral("%1: %2").arg(source, in.errorString()));
    if (out.write(chunk) != chunk.size())
      return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  }
  // commit() puts the finished file in the target's place. The error returns above skip it, and
  // the QSaveFile destructor then drops the temporary file.
  if (!out.commit()) return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  // The times are set after the commit because writing gives the file a new modification time.
  // Failing to set them does not fail the copy.
  QFile done(target);
  if (done.open(QIODevice::ReadWrite)) {
    const QFileInfo info(source);
    done.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    done.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
  }
  return {};
}

Result<> http_download(const QUrl& url, const QString& target, const DownloadOptions& options) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(DOWNLOAD_USER_AGENT));
  // The length check needs the body as sent, not a decompressed one.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setTransferTimeout(options.timeout_ms);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly))
    return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));

  QNetworkReply* reply = manager.get(request);
  QString problem;
  qint64 received = 0;
  // The handlers below run inside loop.exec() on this same thread, so the locals they capture by
  // reference need no locking.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    // The size is checked before the write, so the chunk that crosses max_bytes is not written.
    // `problem` is set before abort() because abort() gives the reply an error of its own, which
    // must not hide the real cause.
    if (received > options.max_bytes) {
      problem = QStringLiteral("download larger than %1 bytes").arg(options.max_bytes);
      reply->abort();
    } else if (out.write(chunk) != chunk.size()) {
      problem = QStringLiteral("%1: %2").arg(target, out.errorString());
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer cancel_poll;
  QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
    if (options.cancel && options.cancel->load()) {
      problem = QStringLiteral("cancelled");
      reply->abort();
    }
  });
  cancel_poll.start(CANCEL_POLL_MS);
  // If the reply has already finished, its signal is past and nothing would end the loop.
  if (!reply->isFinished()) loop.exec();
  cancel_poll.stop();

  // Redirects have been followed by now, so this is the status of the last response. Each check
  // below runs only while `problem` is empty, which keeps the earliest cause as the message.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (problem.isEmpty() && reply->error() != QNetworkReply::NoError)
    problem = QStringLiteral("%1: %2").arg(url.toDisplayString(), reply->errorString());
  if (problem.isEmpty() && (status < 200 || status > 299))
    problem = QStringLiteral("%1: HTTP status %2").arg(url.toDisplayString()).arg(status);
  // The length is compared only when the server announced one; a chunked response carries none.
  if (problem.isEmpty() && length.isValid() && length.toLongLong() != received)
    problem = QStringLiteral("%1: %2 of %3 bytes received")
                  .arg(url.toDisplayString())
                  .arg(received)
                  .arg(length.toLongLong());
  if (problem.isEmpty() && received == 0)
    problem = QStringLiteral("%1: empty response").arg(url.toDisplayString());
  delete reply;
  if (!problem.isEmpty()) {
    out.cancelWriting();
    return failure(problem);
  }
  if (!out.commit()) return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  return {};
}

// Call this once the target is complete, as the size is read from disk. The identity is taken from
// the record before any change, so that the merge can find it in the catalog.
RecordChange download_change(const Record& record, const QString& target, const PathGlobals& at) {
  RecordChange change(record_identity(record));
  change.set_text("local_path", relative_to(at.ROOT, target));
  // For example 5,000,000 bytes give 4.768..., which times 100 rounds to 477 and is stored as
  // 4.77.
  const double mb = double(QFileInfo(target).size()) / 1024.0 / 1024.0;
  change.set("size_mb", json::Value(std::nearbyint(mb * 100.0) / 100.0));
  for (const char* field : COMPRESSION_FIELDS) change.removed.emplace_back(field);
  return change;
}

}  // namespace

Result<std::optional<OriginalDownload>> download_original_for_record(
    const Record& record, const PathGlobals& at, const DownloadOptions& options) {
  const QString address =
      QString::fromStdString(python_str(json::member(record, "download_url"))).trimmed();
  if (address.isEmpty()) return std::nullopt;
  const QString target = cache_target_for_record(record, at);
  if (Result<> ok = check_target(target, at); !ok) return failure(ok.error());

  const QUrl url(address);
  // The prefix is matched without regard to case; the comparison with "http" and "https" further
  // down can be exact because QUrl lower-cases the scheme.
  if (address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    const QString source = QUrl(address).toLocalFile();
    if (!QFileInfo(source).isFile()) return std::nullopt;
    // A file referenced in place is its own original: nothing to copy, nothing to lose.
    if (!same_file(source, target))
      if (Result<> copied = copy_local_file(source, target, options); !copied)
        return failure(copied.error());
  } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
    if (Result<> fetched = http_download(url, target, options); !fetched)
      return failure(fetched.error());
  } else {
    return failure(QStringLiteral("%1: unsupported address").arg(address));
  }
  if (QFileInfo(target).size() <= 0) return std::nullopt;
  const QString title = QString::fromStdString(python_str(json::member(record, "title")));
  append_app_log(at.APP_LOG_PATH, QStringLiteral("Download gespeichert: ") +
                                      (title.isEmpty() ? QFileInfo(target).fileName() : title) +
                                      QStringLiteral(" -> ") + target);
  return OriginalDownload{target, download_change(record, target, at)};
}

}  // namespace sonvale
