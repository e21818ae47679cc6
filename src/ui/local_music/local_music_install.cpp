// Builds the local music controller with what it needs of the main window beyond the
// controller context: the catalog reload, the generator run and the table's filter and
// column profile.
#include "ui/local_music/local_music_install.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include "ui/local_music/local_music_controller.h"
#include "ui/search/generator_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

class WindowHost final : public LocalMusicHost {
 public:
  explicit WindowHost(MusicLibraryApp& app) : app_(app) {}
  void reload_catalog() override { app_.load_records(); }
  void run_generator(std::function<void(bool)> done) override {
    app_.generator().run_builder({QStringLiteral("--reuse-json"), QStringLiteral("--verbose")}, {},
                                 std::move(done));
  }
  void set_filter_text(const QString& text) override {
    if (!app_.widgets().filter_entry) return;
    const QSignalBlocker quiet(app_.widgets().filter_entry);
    app_.widgets().filter_entry->setText(text);
  }
  bool apply_column_profile(const QString& key) override {
    try {
      app_.table().apply_column_profile(key);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  MusicLibraryApp& app_;
};

}  // namespace

QObject* install_local_music(MusicLibraryApp& app, const ControllerContext& context) {
  auto* controller = new LocalMusicController(context, std::make_unique<WindowHost>(app));
  // A child of the window, so that its parts (and tests) find it there.
  controller->setParent(&app);
  return controller;
}

}  // namespace sonvale
