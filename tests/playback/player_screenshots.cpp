// Not a test: pictures of the player bar while a track plays and of the waveform preview, for
// the documentation (scripts/take-screenshots.sh runs it under Xvfb on the demo library).
// Usage: player_screenshots WORKING_FOLDER OUT_DIR
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <cstdio>

#include "screenshots.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/waveform_window.h"
#include "ui/ui_shell/music_library_app.h"

using namespace sonvale;

namespace {

bool save(const QPixmap& picture, const QString& path) {
  if (picture.save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

WaveformWindow* open_waveform_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<WaveformWindow*>(w); window && window->isVisible())
      return window;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const auto args = screenshots::read_arguments("player_screenshots WORKING_FOLDER OUT_DIR");
  if (!args) return 2;
  const QString out = args->out;
  // The window is built in English, as at a start in that language.
  if (!screenshots::start_next_window_in(QStringLiteral("en"))) return 1;
  MusicLibraryApp app;
  app.resize(1320, 800);
  app.show();
  if (!QTest::qWaitForWindowExposed(&app)) return 1;
  PlaybackController& playback = app.playback();
  // The first track with a file, from its start; the picture is taken a few seconds in, when
  // the position has moved and the level bars show the band analysis.
  Record* track = nullptr;
  for (Record* r : app.table().state().visible_records)
    if (playback.is_playable(*r)) {
      track = r;
      break;
    }
  if (!track) {
    std::fprintf(stderr, "no playable track in %s\n", qPrintable(args->working_folder));
    return 1;
  }
  app.table().select_record_in_tree(*track);
  QSignalSpy bands(&playback, &PlaybackController::band_frames_arrived);
  if (!playback.play_record(*track)) return 1;
  bands.wait(20000);
  QTest::qWait(6000);
  // From the top of the window to the bottom of the player bar.
  const int bottom =
      app.widgets()
          .position_slider->mapTo(&app, QPoint(0, app.widgets().position_slider->height()))
          .y() +
      30;
  if (!save(app.grab(QRect(0, 0, app.width(), bottom)), out + QStringLiteral("/player-bar.png")))
    return 1;
  playback.stop_audio();

  playback.show_waveform_preview();
  WaveformWindow* window = nullptr;
  for (int waited = 0; waited < 30000 && !(window && !window->canvas()->values().empty());
       waited += 100) {
    QTest::qWait(100);
    window = open_waveform_window();
  }
  QTest::qWait(300);
  if (!window || !save(window->grab(), out + QStringLiteral("/waveform.png"))) return 1;
  return 0;
}
