/*
 * Takes the website and support addresses from the environment at each call, with built-in
 * fallbacks. The version file's address is built from the website's, so one override moves both.
 */
#include "core/foundation/build_constants.h"

#include <QtGlobal>

namespace sonvale {

namespace {
QString from_env_or(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name).trimmed();
  // A value of nothing but spaces counts as unset.
  return value.isEmpty() ? fallback : value;
}
}  // namespace

QString WEBSITE_URL() {
  QString url = from_env_or("SONVALE_WEBSITE_URL", QStringLiteral("https://sonvale.example.org/"));
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  return url;
}

QString VERSION_URL() { return WEBSITE_URL() + QStringLiteral("version.json"); }

QString SUPPORT_EMAIL() {
  return from_env_or("SONVALE_SUPPORT_EMAIL", QStringLiteral("support@sonvale.example.org"));
}

}  // namespace sonvale
