/*
 * Runs two kinds of child process for tests: a Python server that plays the music sources, and the
 * generator that queries it. The server gets its scenario through a file, reports its port on
 * standard output and logs requests to a file that is read back on demand. A test takes
 * generator_environment(), lets point_at() overwrite the source addresses in it, and passes the
 * result to run_generator(). ScopedEnvironment instead changes this process's own variables.
 */
#include "fixture_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "test_support.h"

namespace sonvale::test {

FixtureServer::FixtureServer(const QByteArray& scenario, const QString& audio_cache) {
  write_file(dir_.filePath(QStringLiteral("scenario.json")), scenario);
  write_file(dir_.filePath(QStringLiteral("requests.log")), {});
  // Standard error goes straight through to the test's own, so standard output carries just what
  // the port loop below reads.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(
      QStringLiteral("python3"),
      {source_dir() + QStringLiteral("/tests/generator_search/fixtures/music_sources_server.py"),
       QStringLiteral("--scenario"), dir_.filePath(QStringLiteral("scenario.json")),
       QStringLiteral("--audio-dir"), audio_cache, QStringLiteral("--log"),
       dir_.filePath(QStringLiteral("requests.log"))});
  QElapsedTimer timer;
  timer.start();
  QByteArray line;
  // Gives up after 30 seconds, or sooner if the process ends. In both cases port_ stays 0 and
  // started() is false.
  while (timer.elapsed() < 30000 && process_.state() != QProcess::NotRunning) {
    process_.waitForReadyRead(200);
    // The port line may arrive in pieces, so output is collected until a newline is there. For
    // "PORT 40123\n" the newline is at index 10, and the 5 characters from index 5 give 40123.
    line += process_.readAllStandardOutput();
    if (line.startsWith("PORT ") && line.contains('\n')) {
      port_ = line.mid(5, line.indexOf('\n') - 5).trimmed().toInt();
      break;
    }
  }
}

FixtureServer::~FixtureServer() { stop(); }

void FixtureServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  // Waits for the process to go, because the destructor removes dir_, with the log in it, right
  // afterwards.
  process_.waitForFinished(5000);
}

bool FixtureServer::running() const { return process_.state() == QProcess::Running; }

QString FixtureServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

void FixtureServer::point_at(QProcessEnvironment& env) const {
  env.insert(QStringLiteral("SONVALE_ARCHIVE_URL"), base() + QStringLiteral("/ia"));
  env.insert(QStringLiteral("SONVALE_COMMONS_URL"), base() + QStringLiteral("/commons"));
  env.insert(QStringLiteral("SONVALE_OPENVERSE_URL"), base() + QStringLiteral("/openverse"));
}

QJsonArray FixtureServer::requests() const {
  QJsonArray out;
  const QList<QByteArray> lines =
      read_file(dir_.filePath(QStringLiteral("requests.log"))).split('\n');
  // The log's final newline leaves an empty last piece, which is skipped. A line that doesn't
  // parse still adds an empty object.
  for (const QByteArray& l : lines)
    if (!l.trimmed().isEmpty()) out.append(QJsonDocument::fromJson(l).object());
  return out;
}

// Reads the whole log again on each call. The match is a plain prefix: "/ia" counts "/ia/x" and
// also "/iab".
int FixtureServer::count_requests(const QString& path_prefix) const {
  int n = 0;
  for (const auto& r : requests())
    if (r.toObject().value(QStringLiteral("path")).toString().startsWith(path_prefix)) ++n;
  return n;
}

// `body` is spliced in after the "audio" member, so it must be bare members without outer braces
// or a leading comma: `"x": 1` gives `{"audio": {...}, "x": 1}`.
QByteArray scenario(const QByteArray& body) {
  return R"({"audio": {
      "a": {"seconds": 12, "step": 220, "format": "mp3"},
      "b": {"seconds": 12, "step": 330, "format": "mp3"},
      "c": {"seconds": 12, "step": 440, "format": "ogg"},
      "d": {"seconds": 12, "step": 550, "format": "mp3"},
      "e": {"seconds": 12, "step": 660, "format": "flac"},
      "b_ogg": {"seconds": 12, "step": 330, "format": "ogg"},
      "tone_526": {"seconds": 12, "tone": 526, "format": "mp3"},
      "tone_850": {"seconds": 12, "tone": 850, "format": "mp3"},
      "short": {"seconds": 4, "step": 260, "format": "mp3"}})" +
         (body.trimmed().isEmpty() ? QByteArray() : QByteArray(", ") + body) + "}";
}

QString GeneratorRun::last_line() const {
  const QStringList lines = output.trimmed().split(u'\n');
  return lines.isEmpty() ? QString() : lines.last();
}

QString generator_path() {
  return build_dir() + QStringLiteral("/src/generator/build_music_library");
}

// Starts from the process environment, so PATH and the like survive. Call point_at() on the
// result, not before, since the addresses set here would replace the server's.
QProcessEnvironment generator_environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SONVALE_HTTP_TIMEOUT_MS"), QStringLiteral("3000"));
  env.insert(QStringLiteral("SONVALE_HTTP_TOTAL_TIMEOUT_MS"), QStringLiteral("8000"));
  env.insert(QStringLiteral("SONVALE_HTTP_DOWNLOAD_TIMEOUT_MS"), QStringLiteral("15000"));
  env.insert(QStringLiteral("SONVALE_HTTP_BACKOFF_MS"), QStringLiteral("50"));
  env.insert(QStringLiteral("SONVALE_HTTP_MAX_RETRY_AFTER_S"), QStringLiteral("5"));
  // No real host is ever asked: a missing override would point at an address that refuses.
  env.insert(QStringLiteral("SONVALE_ARCHIVE_URL"), QStringLiteral("http://127.0.0.1:9/ia"));
  env.insert(QStringLiteral("SONVALE_COMMONS_URL"), QStringLiteral("http://127.0.0.1:9/commons"));
  env.insert(QStringLiteral("SONVALE_OPENVERSE_URL"),
             QStringLiteral("http://127.0.0.1:9/openverse"));
  return env;
}

GeneratorRun run_generator(const QString& root, const QStringList& args,
                           const QProcessEnvironment& env, int timeout_ms) {
  GeneratorRun run;
  QProcess p;
  QProcessEnvironment e = env;
  e.insert(QStringLiteral("SONVALE_ROOT"), root);
  p.setProcessEnvironment(e);
  p.setWorkingDirectory(root);
  // Both output streams land in `output`, so last_line() may come from either.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(generator_path(), args);
  run.finished = p.waitForFinished(timeout_ms);
  if (!run.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  run.output = QString::fromUtf8(p.readAll());
  // A process ended by a signal, such as the kill above on Unix, has no exit code of its own and
  // reports -1.
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return run;
}

ScopedEnvironment::ScopedEnvironment(const QProcessEnvironment& env) {
  const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
  for (const QString& name : env.keys())
    if (!current.contains(name) || current.value(name) != env.value(name))
      set(name, env.value(name));
}

ScopedEnvironment::~ScopedEnvironment() {
  // Undone newest first, so a name set twice gets its first value back. For an unset variable set
  // to "a" and then "b", this restores "a" and then unsets it.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      qputenv(it->first.constData(), *it->second);
    else
      qunsetenv(it->first.constData());
  }
}

void ScopedEnvironment::set(const QString& name, const QString& value) {
  const QByteArray key = name.toLocal8Bit();
  std::optional<QByteArray> before;
  // An empty optional means the variable was unset, which differs from being set to an empty
  // string.
  if (qEnvironmentVariableIsSet(key.constData())) before = qgetenv(key.constData());
  saved_.emplace_back(key, before);
  qputenv(key.constData(), value.toLocal8Bit());
}

}  // namespace sonvale::test
