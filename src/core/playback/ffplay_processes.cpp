/*
 * Builds the ffplay command line and keeps a list of registered processes so that they can be
 * counted or killed together. The list does not own them: its guarded pointers turn null when a
 * process object is destroyed. Exited and destroyed entries are pruned when the list is used and
 * whenever a registered process finishes.
 */
#include "core/playback/ffplay_processes.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <vector>

#include "core/foundation/paths.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Only ever touched from the GUI thread, like the player itself.
std::vector<QPointer<QProcess>>& started_processes() {
  static std::vector<QPointer<QProcess>> list;
  return list;
}

void forget_finished() {
  auto& list = started_processes();
  std::erase_if(list, [](const QPointer<QProcess>& p) {
    return p.isNull() || p->state() == QProcess::NotRunning;
  });
}

}  // namespace

QString ffplay_missing_message() {
  return QString::fromUtf8(
      "ffplay.exe wurde nicht gefunden. Die App öffnet keine Standard-App und keine "
      "DirectShow-Codecs, damit keine Codec-Symbole im Tray erscheinen.");
}

QString find_ffplay() {
  return platform::find_ffmpeg_tool(paths()->ROOT, QStringLiteral("ffplay"));
}

QStringList ffplay_arguments(int volume, double start_seconds, const QString& path) {
  QStringList args = {
      QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
      QStringLiteral("-nostats"),     QStringLiteral("-nodisp"),   QStringLiteral("-autoexit"),
      QStringLiteral("-vn"),          QStringLiteral("-volume"),   QString::number(volume)};
  // A start at 0.04 gets no offset and plays from the beginning; 12.5 adds "-ss 12.500".
  if (start_seconds > 0.05) args << QStringLiteral("-ss") << QString::number(start_seconds, 'f', 3);
  args << path;
  return args;
}

void register_ffplay_process(QProcess* process) {
  forget_finished();
  started_processes().emplace_back(process);
  // With the process as both sender and context, the connection disappears along with it.
  QObject::connect(process, &QProcess::finished, process, [] { forget_finished(); });
}

QList<qint64> running_ffplay_process_ids() {
  forget_finished();
  QList<qint64> ids;
  for (const auto& p : started_processes()) ids << p->processId();
  return ids;
}

void kill_ffplay_processes(int limit_ms) {
  forget_finished();
  // Copy first: waiting lets finished signals prune the list underneath us.
  const std::vector<QPointer<QProcess>> targets = started_processes();
  // Killing everything before the first wait lets the processes exit side by side.
  for (const auto& p : targets) {
    if (p) p->kill();
  }
  const QDeadlineTimer deadline(limit_ms);
  for (const auto& p : targets) {
    // The waits share one deadline: if the first takes 1200 of 5000 ms, 3800 remain for the rest.
    // The pointer is tested again because an earlier wait may have run handlers that destroyed the
    // process.
    if (p && p->state() != QProcess::NotRunning) p->waitForFinished(int(deadline.remainingTime()));
  }
  forget_finished();
}

}  // namespace sonvale
