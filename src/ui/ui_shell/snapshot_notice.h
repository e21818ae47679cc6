#pragma once
// What the manual snapshot command tells the person.

#include <QString>

#include <optional>

class QWidget;

namespace sonvale {

class Dialogs;

// For a written snapshot: the status line and an information box titled "Sonvale" with the
// text `catalog_snapshot_done`. A failed snapshot (nothing) shows nothing: it is in the log.
void notify_catalog_snapshot(Dialogs& dialogs, const QString& lang,
                             const std::optional<QString>& path, QWidget* owner = nullptr);

}  // namespace sonvale
