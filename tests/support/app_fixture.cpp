/*
 * Builds a main window on a temporary working folder for tests. The constructor first fills the
 * folder and points the process-wide paths at it, then rebuild() makes the window, so the window
 * finds its files in place. rebuild() can run again later, and whatever is on disk by then carries
 * over to the new window.
 */
#include "app_fixture.h"

#include <QStandardPaths>

#include "core/foundation/paths.h"

namespace sonvale::test {

QByteArray sample_catalog() {
  return R"({
  "records": [
    {"track_id": "t1", "title": "Alpha STRASSE", "creator": "Ann", "license": "CC0 1.0", "duration": 30.0, "local_path": "assets/music_cache/tracks/a.ogg", "page_url": "https://example.org/a", "quality_score": 80},
    {"track_id": "t2", "title": "beta", "creator": "Bob", "license": "CC BY 4.0", "license_url": "https://creativecommons.org/licenses/by/4.0/", "duration": 0, "keywords": ["calm", "loop"]},
    {"track_id": "t3", "title": "Gamma", "creator": "Cid", "license": "", "curation_status": "favorite"},
    {"track_id": "t4", "title": "delta", "creator": "Dee", "license": "GPL", "duration": 12.5, "is_new": true},
    {"track_id": "t5", "title": "Epsilon", "creator": "Eve", "license": "CC BY-SA 3.0", "duration": 5}
  ],
  "tracks": 5
})";
}

AppFixture::AppFixture(const QByteArray& catalog, const QByteArray& settings, bool real_dialogs)
    : qt_dialogs(real_dialogs) {
  QStandardPaths::setTestModeEnabled(true);
  folder.write_catalog(catalog);
  if (!settings.isEmpty())
    write_file(folder.cache() + QStringLiteral("/sonvale_settings.json"), settings);
  configure_paths(folder.root());
  // A window that changes its working folder remembers it here, not beside the test program.
  set_root_hint_anchors({folder.root() + QStringLiteral("/hint")});
  rebuild();
}

AppFixture::~AppFixture() {
  // The window goes first, while the hint anchors still name the temporary folder.
  app.reset();
  set_root_hint_anchors({});
}

void AppFixture::rebuild() {
  // Destroying the old window also frees its scripted dialogs, so pointers taken from `dialogs`
  // earlier are dead after this.
  app.reset();
  AppOptions options;
  dialogs = nullptr;
  if (!qt_dialogs) {
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Taken before the move, which leaves `scripted` null.
    dialogs = scripted.get();
    options.dialogs = std::move(scripted);
  }
  options.start_timers = false;
  app = std::make_unique<MusicLibraryApp>(std::move(options));
}

}  // namespace sonvale::test
