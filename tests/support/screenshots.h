#pragma once
// What the programs that take the documentation's pictures share: their arguments, a main
// window started in a language, and saving a picture.

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "core/foundation/paths.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale::screenshots {

struct Arguments {
  QString working_folder;
  QString out;  // the folder (or file) the pictures go to
};

// "PROGRAM WORKING_FOLDER OUT": the paths point at the working folder and, when `out_is_folder`,
// the output folder is made. Nothing (after the usage line) when the arguments are wrong.
inline std::optional<Arguments> read_arguments(const char* usage, bool out_is_folder = true) {
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  configure_paths(args[1]);
  if (out_is_folder) QDir().mkpath(args[2]);
  return Arguments{args[1], args[2]};
}

// Stores `lang` in the working folder's settings, so that the next window is built in that
// language, as at a start in it. False when the settings cannot be written.
inline bool start_next_window_in(const QString& lang) {
  AppOptions options;
  options.start_timers = false;
  MusicLibraryApp first(std::move(options));
  first.set_language(lang);
  return first.session().settings().flush().has_value();
}

inline bool save_picture(QWidget& widget, const QString& path) {
  if (widget.grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace sonvale::screenshots
