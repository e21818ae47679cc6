#pragma once
// Real audio made by ffmpeg for the playback tests, and small stand-in programs.

#include <QString>
#include <QStringList>

namespace sonvale::test {

// Runs ffmpeg -f lavfi with `source` (e.g. "sine=frequency=440:duration=2") into `path`;
// `extra` goes before the output (e.g. {"-ar", "8000"}). Fails the test process on error.
void make_lavfi_audio(const QString& path, const QString& source, const QStringList& extra = {});

// Writes an executable shell script.
void write_script(const QString& path, const QString& body);

// True while a process with this id exists (and is not a zombie).
bool process_alive(qint64 pid);

}  // namespace sonvale::test
