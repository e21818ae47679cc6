#pragma once
// The loopback stand-in for the music sources (fixtures/music_sources_server.py), started
// once per scenario, and the generator run against it.

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sonvale::test {

class FixtureServer {
 public:
  // `scenario` is the server's JSON scenario; `audio_cache` keeps the ffmpeg-made files between
  // servers of one test executable.
  FixtureServer(const QByteArray& scenario, const QString& audio_cache);
  ~FixtureServer();

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  QString base() const;  // http://127.0.0.1:<port>
  // The environment that points the generator at this server.
  void point_at(QProcessEnvironment& env) const;
  // Every request so far: objects with "path", "query" (name -> list), "ua", "time".
  QJsonArray requests() const;
  int count_requests(const QString& path_prefix) const;
  void stop();
  bool running() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

// The audio every scenario may use: distinct melodies, one too short, in several formats, one
// melody in a second encoding, and two steady tones; `body` adds the sources' parts.
QByteArray scenario(const QByteArray& body);

struct GeneratorRun {
  int exit_code = -1;
  bool finished = false;
  QString output;
  QString last_line() const;
};

// Runs build_music_library in `root` with `args`, waiting at most `timeout_ms`.
GeneratorRun run_generator(const QString& root, const QStringList& args,
                           const QProcessEnvironment& env, int timeout_ms = 60000);
QString generator_path();
// The environment every generator run in the tests gets: short time limits and pauses.
QProcessEnvironment generator_environment();

// Puts variables into this process's own environment, which the application's generator runs
// inherit, and restores what was there when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // Every variable of `env` that differs from the process environment.
  explicit ScopedEnvironment(const QProcessEnvironment& env);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void set(const QString& name, const QString& value);

 private:
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

}  // namespace sonvale::test
