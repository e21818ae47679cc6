#pragma once
// Values fixed when the program is built.

#include <QString>

namespace sonvale {

inline const QString APP_NAME = QStringLiteral("Sonvale");
inline const QString APP_VERSION = QStringLiteral("2026.06.03.5");
inline const QString APP_BUILD = QStringLiteral("20260603-005");
inline const QString BUILD_DATE = QStringLiteral("2026-06-03");
inline constexpr int APP_UI_SCHEMA_VERSION = 4;
inline constexpr int UPDATE_GRACE_DAYS = 60;
inline const QString ROOT_HINT_NAME = QStringLiteral("sonvale_root.txt");

// The product website and support address. Both can be replaced at run time through the
// environment (SONVALE_WEBSITE_URL, SONVALE_SUPPORT_EMAIL), which the update-check tests use
// to point the program at a server on loopback.
QString WEBSITE_URL();
QString VERSION_URL();
QString SUPPORT_EMAIL();

// No console windows exist on this platform; kept so callers can pass it everywhere.
inline constexpr int NO_WINDOW = 0;

}  // namespace sonvale
