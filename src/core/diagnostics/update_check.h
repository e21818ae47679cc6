#pragma once
// What an update check shows for a fetched version file.

#include <QDate>
#include <QString>

#include "core/diagnostics/version_file.h"

namespace sonvale {

struct UpdateOutcome {
  enum class Kind {
    Offer,     // a yes/no question: open the website for the newer version?
    NoUpdate,  // manual check, nothing newer: an information box and a status text
    Ready,     // automatic check, nothing newer: the status line says "ready"
  };
  Kind kind = Kind::Ready;
  QString title;         // of the box (Offer, NoUpdate)
  QString message;       // of the box (Offer, NoUpdate)
  QString status;        // for the status line (NoUpdate, Ready); empty: leave it as it is
  QString seen_version;  // stored as last_update_seen_version
};

// `current` is the running version, `today` the local date.
UpdateOutcome evaluate_update(const VersionFile& file, bool manual, const QString& current,
                              const QDate& today, const QString& lang);

}  // namespace sonvale
