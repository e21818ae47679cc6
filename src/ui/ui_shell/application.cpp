#include "ui_shell/application.h"

#include "catalog/catalog_store.h"
#include "foundation/build_constants.h"
#include "foundation/paths.h"
#include "foundation/settings_store.h"

#include <QApplication>
#include <QLabel>

namespace sonvale {

int run_application(int& argc, char** argv, const StartOptions& options) {
  Q_UNUSED(options);
  QApplication app(argc, argv);
  QApplication::setApplicationName(APP_NAME);
  SettingsMap settings = load_settings();
  migrate_settings(settings);
  const CatalogLoad load = load_catalog(paths()->JSON_PATH);
  QLabel window(QStringLiteral("%1 %2\n%3\n%4 records")
                    .arg(APP_NAME, APP_VERSION, paths()->ROOT)
                    .arg(load.catalog.records.size()));
  window.setWindowTitle(APP_NAME);
  window.resize(640, 200);
  window.show();
  return app.exec();
}

}  // namespace sonvale
