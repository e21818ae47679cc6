// A compression run of 20 tracks against the same ffmpeg command lines run one after another
// by a shell, measured in the same process, interleaved, the same number of runs each.
//
// Usage: bench_compression [data-dir] [bench-dir] [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/storage/compression_attempts.h"
#include "core/storage/compression_profiles.h"
#include "core/storage/compression_run.h"

using namespace sonvale;

namespace {

// Compares compress_records_by_keys with a plain shell script that runs the same ffmpeg steps on
// the same 20 generated tracks. main makes the masters once, points the configured paths at a
// temporary root and then alternates shell and own runs. Every run first rebuilds the track folder
// and the catalog from the masters, because a run replaces the sources with compressed files. Only
// the work itself is timed, not the rebuilding or the writing of the script. The medians decide
// whether the target is met.
constexpr int TRACKS = 20;

// Wraps text in single quotes for sh. A quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
QString shell_quote(const QString& text) {
  return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
         QLatin1Char('\'');
}

// Makes a stereo sine tone, WAV for even and 320 kbit/s MP3 for odd indexes. Pitch and length
// depend on the index: 7 gives an MP3 of 220 + 140 = 360 Hz lasting 8 + 2 = 10 seconds. Returns
// false when ffmpeg cannot start or exits with an error.
bool make_source(const QString& path, int index) {
  const bool wav = index % 2 == 0;
  QStringList args{
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      QStringLiteral("sine=frequency=%1:duration=%2").arg(220 + 20 * index).arg(8 + index % 5),
      "-ac",
      "2",
      "-ar",
      "44100"};
  if (wav)
    args << "-c:a"
         << "pcm_s16le";
  else
    args << "-c:a"
         << "libmp3lame"
         << "-b:a"
         << "320k";
  args << path;
  QProcess p;
  p.start("ffmpeg", args);
  return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Holds the folders and file names shared by both contestants. names must be filled and the
// masters must exist before either run method is called.
struct Bench {
  QString masters;  // the sources, copied into the working folder before each run
  QString root;
  QStringList names;

  QString tracks() const { return root + "/assets/music_cache/tracks"; }

  // Restores the starting state: the track folder is emptied, the masters are copied in and a
  // catalog is written with the ids t0, t1 and so on, in the order of names.
  void reset() const {
    QDir(tracks()).removeRecursively();
    QDir().mkpath(tracks());
    QStringList records;
    for (int i = 0; i < names.size(); ++i) {
      QFile::copy(masters + "/" + names[i], tracks() + "/" + names[i]);
      records << QStringLiteral(
                     "{\"track_id\": \"t%1\", \"title\": \"Track %1\", \"duration\": 10, "
                     "\"local_path\": \"assets/music_cache/tracks/%2\"}")
                     .arg(i)
                     .arg(names[i]);
    }
    QFile catalog(root + "/assets/music_cache/music_library.json");
    catalog.open(QIODevice::WriteOnly | QIODevice::Truncate);
    catalog.write("{\n  \"records\": [" + records.join(",\n").toUtf8() + "],\n  \"tracks\": 20\n}");
  }

  // Needs configure_paths to have been called with root, since the request takes its locations
  // from paths(). Resetting and filling the request happen before the timer starts. An incomplete
  // run is reported, but its time is still returned.
  double run_ours() const {
    reset();
    CompressionRunRequest request;
    // These keys must match the track_id values written by reset.
    for (int i = 0; i < names.size(); ++i)
      request.keys.push_back(QStringLiteral("t%1").arg(i).toStdString());
    request.profile_key = "balanced";
    request.lang = "en";
    request.at = paths();
    QElapsedTimer timer;
    timer.start();
    const auto result = compress_records_by_keys(request);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result || result->changed != names.size())
      std::fprintf(stderr, "run did not compress every track\n");
    return seconds;
  }

  // The same command lines, in the run's order (largest first), and the same renames and deletes.
  QString shell_script() const {
    reset();
    // Ends the script at the first failing command, so a source is removed only after its encode,
    // verification and rename have succeeded.
    QStringList lines{"set -e"};
    std::vector<std::pair<qint64, QString>> by_size;
    for (const QString& name : names)
      by_size.emplace_back(QFileInfo(tracks() + "/" + name).size(), name);
    // Largest file first; files of equal size keep the order of names.
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    const auto line = [](const QStringList& args) {
      QStringList quoted{"ffmpeg"};
      for (const QString& a : args) quoted << shell_quote(a);
      return quoted.join(' ');
    };
    for (const auto& [bytes, name] : by_size) {
      const QString source = tracks() + "/" + name;
      const Encoding encoding = choose_encoding(source, compression_profile("balanced"));
      const CompressedNames out = compressed_file_names(source, encoding.extension);
      // The probe may exit with an error without ending the script, because || true overrides set
      // -e for this line.
      lines << line(probe_arguments(source)) + " >/dev/null 2>&1 || true";
      // Error output joins standard output here, so readAll in run_shell can show ffmpeg's
      // messages when the script fails.
      lines << line(encode_arguments(encoding, source, out.part_path)) + " 2>&1";
      lines << line(verify_arguments(out.part_path)) + " >/dev/null 2>&1";
      lines << "mv " + shell_quote(out.part_path) + " " + shell_quote(out.final_path);
      lines << "rm " + shell_quote(source);
    }
    return lines.join('\n') + '\n';
  }

  // The script is built before the timer starts, so sorting by size and choosing encodings cost
  // the shell side nothing.
  double run_shell() const {
    const QString script = shell_script();
    QElapsedTimer timer;
    timer.start();
    QProcess sh;
    sh.start("sh", {"-c", script});
    sh.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (sh.exitCode() != 0)
      std::fprintf(stderr, "shell baseline failed: %s\n", sh.readAll().constData());
    return seconds;
  }
};

// Takes the values by copy, so sorting leaves the caller's order alone. The list must not be
// empty, which main ensures by making at least one run.
void print_stats(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-28s min %7.3f s  median %7.3f s  max %7.3f s\n", what, values.front(),
              values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A count that is zero, negative or not a number becomes one run.
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  QTemporaryDir work;
  Bench bench;
  bench.masters = work.filePath("masters");
  bench.root = work.filePath("root");
  QDir().mkpath(bench.masters);
  QDir().mkpath(bench.root + "/assets/music_cache");
  for (int i = 0; i < TRACKS; ++i) {
    // The extension must follow the same even and odd rule as make_source; index 7 gives
    // track07.mp3.
    const QString name = QStringLiteral("track%1.%2")
                             .arg(i, 2, 10, QLatin1Char('0'))
                             .arg(i % 2 == 0 ? "wav" : "mp3");
    if (!make_source(bench.masters + "/" + name, i)) {
      std::fprintf(stderr, "ffmpeg could not make the sources\n");
      return 1;
    }
    bench.names << name;
  }
  // Must come before the first run_ours, which reads these paths.
  configure_paths(bench.root);
  std::vector<double> ours, shell;
  for (int i = 0; i < runs; ++i) {  // interleaved: both see the same machine load
    shell.push_back(bench.run_shell());
    ours.push_back(bench.run_ours());
  }
  std::printf("compression run of %d tracks (10 WAV to FLAC, 10 MP3 to Opus), %d runs each\n",
              TRACKS, runs);
  print_stats("shell, same command lines", shell);
  print_stats("compression run", ours);
  std::sort(ours.begin(), ours.end());
  std::sort(shell.begin(), shell.end());
  // The min figure divides the fastest run by the fastest shell time; it is not the smallest ratio
  // of a single round. Only the median ratio is held against 1.05.
  std::printf("ratio run / shell: median %.3f  min %.3f  (target <= 1.05) %s\n",
              ours[ours.size() / 2] / shell[shell.size() / 2], ours.front() / shell.front(),
              ours[ours.size() / 2] / shell[shell.size() / 2] <= 1.05 ? "ok" : "MISSED");
  return 0;
}
