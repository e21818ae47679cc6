#pragma once
// What the manual snapshot command tells the person.

#include <QString>

#include "core/safety/snapshots.h"

class QWidget;

namespace sonvale {

class Dialogs;

// For a written snapshot: the status line and an information box titled "Sonvale" with the
// text `catalog_snapshot_done`. A failed one says why, in the status line and an error box: the
// person asked for it and must not believe it was taken.
void notify_catalog_snapshot(Dialogs& dialogs, const QString& lang, const SnapshotOutcome& outcome,
                             QWidget* owner = nullptr);

}  // namespace sonvale
