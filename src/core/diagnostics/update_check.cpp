/*
 * Decides what an update check tells the user, from a version file already fetched and a date
 * handed in. A newer version is offered in either mode. Otherwise a manual check gets a "no
 * update" message, and an automatic one just the ready status.
 */
#include "core/diagnostics/update_check.h"

#include <algorithm>

#include "core/diagnostics/version_compare.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/texts.h"

namespace sonvale {

namespace {
QString offer_message(const QString& latest, const QDate& released, const QDate& today,
                      const QString& lang) {
  // A release date in the future counts as age 0, so days_left cannot exceed the grace period.
  // With a grace of 14 days, an age of 10 leaves 4, and an age of 20 leaves 0 and switches to the
  // plain hint.
  const qint64 age = std::max<qint64>(0, released.daysTo(today));
  const qint64 days_left = std::max<qint64>(0, UPDATE_GRACE_DAYS - age);
  QString message =
      text_filled(lang, "update_available",
                  {{"version", latest}, {"date", released.toString(QStringLiteral("yyyy-MM-dd"))}});
  message += QLatin1Char('\n');
  message += days_left > 0 ? text_filled(lang, "update_grace", {{"days", days_left}})
                           : text(lang, "update_hint");
  return message + QStringLiteral("\n\n") + WEBSITE_URL();
}
}  // namespace

UpdateOutcome evaluate_update(const VersionFile& file, bool manual, const QString& current,
                              const QDate& today, const QString& lang) {
  UpdateOutcome outcome;
  // Cut before use, so the text compared, shown and reported as seen_version is the same.
  const QString latest = file.version.left(MAX_SHOWN_VERSION_LENGTH);
  outcome.seen_version = latest;
  if (!latest.isEmpty() && version_is_newer(latest, current)) {
    outcome.kind = UpdateOutcome::Kind::Offer;
    outcome.title = text(lang, "update_available_title");
    // Without a usable release date today stands in, which gives age 0 and the full grace period.
    outcome.message =
        offer_message(latest, parse_release_date(file.release_date).value_or(today), today, lang);
    return outcome;
  }
  if (manual) {
    const std::vector<TextArg> args{{"current", current},
                                    {"latest", latest.isEmpty() ? QStringLiteral("?") : latest}};
    outcome.kind = UpdateOutcome::Kind::NoUpdate;
    outcome.title = APP_NAME;
    outcome.message = text_filled(lang, "update_none", args);
    outcome.status = text_filled(lang, "update_status_none", args);
    return outcome;
  }
  outcome.kind = UpdateOutcome::Kind::Ready;
  outcome.status = text(lang, "ready");
  return outcome;
}

}  // namespace sonvale
