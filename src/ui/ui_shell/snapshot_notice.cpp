/*
 * Turns a snapshot outcome into one message and sends it to both the status line and a box. The
 * presence of a path alone decides between success and failure; the error text is used only
 * without one.
 */
#include "ui/ui_shell/snapshot_notice.h"

#include "core/foundation/build_constants.h"
#include "core/foundation/texts.h"
#include "core/safety/snapshots.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

void notify_catalog_snapshot(Dialogs& dialogs, const QString& lang, const SnapshotOutcome& outcome,
                             QWidget* owner) {
  if (!outcome.path) {
    const QString message =
        text_filled(lang, "catalog_snapshot_failed", {{"error", outcome.error}});
    // Set first, so the line already carries the result when the box appears.
    dialogs.set_status(message);
    dialogs.show_error(APP_NAME, message, owner);
    return;
  }
  const QString message = catalog_snapshot_done_text(lang, *outcome.path);
  dialogs.set_status(message);
  dialogs.show_info(APP_NAME, message, owner);
}

}  // namespace sonvale
