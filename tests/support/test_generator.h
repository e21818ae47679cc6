#pragma once
// The stand-in generator of tests/fixtures/generator: put into a working folder as the
// person's own script, steered by its control file, with a log of every call.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "core/foundation/paths.h"
#include "test_support.h"
#include "ui/search/generator_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale::test {

inline QString test_generator_source() {
  return source_dir() + QStringLiteral("/tests/fixtures/generator/build_music_library.py");
}

// Copies the generator into the folder and points the paths at it again (BUILD_SCRIPT is
// chosen when the paths are set). `control` is the control file's JSON, if any.
inline void install_test_generator(const WorkingFolder& folder, const QByteArray& control = {}) {
  const QString script = folder.root() + QStringLiteral("/build_music_library.py");
  QFile::remove(script);
  if (!QFile::copy(test_generator_source(), script)) qFatal("cannot copy the test generator");
  if (!control.isEmpty())
    write_file(folder.root() + QStringLiteral("/test_generator.json"), control);
  configure_paths(folder.root());
}

inline void set_generator_control(const WorkingFolder& folder, const QByteArray& control) {
  write_file(folder.root() + QStringLiteral("/test_generator.json"), control);
}

// The generator's call log: one object per start ("start", "call", "pid", "args") and end.
inline QList<QJsonObject> generator_log(const WorkingFolder& folder) {
  QList<QJsonObject> out;
  const QByteArray text = read_file(folder.root() + QStringLiteral("/generator_calls.jsonl"));
  for (const QByteArray& line : text.split('\n'))
    if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
  return out;
}

inline QList<QJsonObject> generator_starts(const WorkingFolder& folder) {
  QList<QJsonObject> out;
  for (const QJsonObject& o : generator_log(folder))
    if (o.contains(QStringLiteral("start"))) out << o;
  return out;
}

// Runs the event loop until no catalog job and no generator run is in progress or waiting.
inline bool wait_for_runs(const MusicLibraryApp& app, int timeout_ms = 60000) {
  QDeadlineTimer deadline(timeout_ms);
  const auto busy = [&] { return app.generator().builder_busy() || !app.jobs().idle(); };
  while (busy() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  QCoreApplication::processEvents();
  return !busy();
}

}  // namespace sonvale::test
