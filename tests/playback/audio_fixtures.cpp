/*
 * Prepares what the playback tests work on: sound files rendered by ffmpeg, shell scripts that
 * take the place of real programs, and a look into /proc to tell whether a started process is
 * gone. A failure to make audio ends the test process.
 */
#include "audio_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "test_support.h"

namespace sonvale::test {

void make_lavfi_audio(const QString& path, const QString& source, const QStringList& extra) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) qFatal("ffmpeg is needed for the playback tests");
  QProcess p;
  // Standard error joins the output so that readAll() can put ffmpeg's message into the fatal
  // text.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(ffmpeg, QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source} + extra +
                      QStringList{path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    qFatal("ffmpeg failed for %s: %s", qPrintable(source), p.readAll().constData());
  }
}

void write_script(const QString& path, const QString& body) {
  write_file(path, ("#!/bin/sh\n" + body + "\n").toUtf8());
  QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ReadOwner);
}

bool process_alive(qint64 pid) {
  QFile status(QString("/proc/%1/stat").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = status.readAll();
  // The state letter follows the command name in parentheses; Z is a zombie.
  const qsizetype close = line.lastIndexOf(')');
  // Skips ") " to reach the state; a line without a parenthesis counts as alive.
  return close < 0 || line.mid(close + 2, 1) != "Z";
}

}  // namespace sonvale::test
