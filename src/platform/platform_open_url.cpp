// Opening an address with the system's default handler, the same on every system.
#include <QDesktopServices>
#include <QUrl>
#include <mutex>

#include "platform/platform.h"

namespace sonvale::platform {

namespace {
std::mutex opener_mutex;
std::function<bool(const QString&)> url_opener;
}  // namespace

void set_url_opener(std::function<bool(const QString&)> opener) {
  std::lock_guard lock(opener_mutex);
  url_opener = std::move(opener);
}

bool open_url(const QString& url) {
  std::function<bool(const QString&)> opener;
  {
    std::lock_guard lock(opener_mutex);
    opener = url_opener;
  }
  if (opener) return opener(url);
  return QDesktopServices::openUrl(QUrl(url));
}

}  // namespace sonvale::platform
