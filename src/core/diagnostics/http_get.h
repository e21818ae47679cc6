#pragma once
// A small blocking HTTP GET for worker threads (never the event loop): the version file of the
// update check, the diagnostics and the release health window.

#include <QByteArray>
#include <QString>

#include "core/foundation/result.h"

namespace sonvale {

struct HttpGetOptions {
  int timeout_ms = 5000;           // for the whole request, connection to last byte
  qint64 max_bytes = 1024 * 1024;  // a longer body is a failure, not a truncated success
  QByteArray user_agent;           // empty: no header of our own
};

// The body of a 2xx answer; any other outcome is a failure with its description.
// Creates its own network access and event loop, so it runs on any thread without one.
Result<QByteArray> http_get(const QString& url, const HttpGetOptions& options);

// Ends every request in progress at once, and makes every later one fail without asking: the
// program calls it when it closes, so no worker still waits for a website after the window is
// gone (the application object the network access relies on goes away next).
void cancel_http_requests();

}  // namespace sonvale
