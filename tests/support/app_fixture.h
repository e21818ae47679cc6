#pragma once
// A main window on a real temporary working folder with scripted dialogs.

#include <QByteArray>
#include <memory>

#include "test_support.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/scripted_dialogs.h"

namespace sonvale::test {

// A catalog of small records in several licences, curation states and languages.
QByteArray sample_catalog();

struct AppFixture {
  WorkingFolder folder;
  ScriptedDialogs* dialogs = nullptr;  // owned by the app; null with the real dialogs
  bool qt_dialogs = false;             // the real Qt dialogs instead of scripted ones
  std::unique_ptr<MusicLibraryApp> app;

  // Writes the catalog (and settings, if given), points the paths there and builds the window.
  explicit AppFixture(const QByteArray& catalog = sample_catalog(), const QByteArray& settings = {},
                      bool real_dialogs = false);
  ~AppFixture();
  void rebuild();  // a new window on the same folder
};

}  // namespace sonvale::test
