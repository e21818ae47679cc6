#include "ui_shell/snapshot_notice.h"

#include "foundation/build_constants.h"
#include "safety/snapshots.h"
#include "ui_shell/dialogs.h"

namespace sonvale {

void notify_catalog_snapshot(Dialogs& dialogs, const QString& lang,
                             const std::optional<QString>& path, QWidget* owner) {
  if (!path) return;
  const QString message = catalog_snapshot_done_text(lang, *path);
  dialogs.set_status(message);
  dialogs.show_info(APP_NAME, message, owner);
}

}  // namespace sonvale
