// Generator benchmark: `--reuse-json` on the 50 000-record synthetic catalog against Python's
// json.load + json.dump of the same file, the analysis of 40 real 30-second tracks against
// their bare ffmpeg decodes on all cores, and the fingerprint grouping of 50 000 fingerprints.
#include <chromaprint.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <random>

#include "bench_support.h"
#include "generator/analysis/batch_analysis.h"
#include "generator/analysis/fingerprint.h"
#include "generator/analysis/fingerprint_groups.h"

using namespace sonvale;
using namespace sonvale::generator;

namespace {

// Runs three separate measurements of the generator: the whole program with --reuse-json in a
// child process, the in-process analysis of generated tracks, and the in-process grouping of
// random fingerprints. The first is compared with Python's load and dump, the second with bare
// ffmpeg decodes, and the third has no baseline. Input that takes long to make, the catalog and
// the MP3 tracks, is kept in the data folder and reused by later runs. main runs all three or the
// one named by its third argument.
QString generator_executable() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("../src/generator/build_music_library"));
}

// Waits without a time limit and returns true only if the program started, ended normally and
// exited with 0. Sending both outputs to the null device keeps console and pipe handling out of
// the timings.
bool run_quietly(const QString& program, const QStringList& arguments, const QString& folder = {}) {
  QProcess p;
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, arguments);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Makes the catalog with the Python script if it is missing, then works on a temporary copy so the
// generator's writes never reach the data folder.
void bench_reuse_json(const QString& data, const QString& bench_dir) {
  const QString source = QStringLiteral("%1/50000/assets/music_cache/music_library.json").arg(data);
  if (!QFile::exists(source))
    run_quietly(
        QStringLiteral("python3"),
        {bench_dir + QStringLiteral("/make_synthetic_catalog.py"), data, QStringLiteral("50000")});
  // Checked again because the script may have failed; then only this part of the benchmark is
  // skipped.
  if (!QFile::exists(source)) {
    std::printf("missing %s (bench/make_synthetic_catalog.py makes it)\n", qPrintable(source));
    return;
  }
  QTemporaryDir work;
  // The generator is started with the temporary folder as its working directory, so the copy sits
  // at the same relative path as in a data set.
  const QString catalog = work.filePath(QStringLiteral("assets/music_cache/music_library.json"));
  QDir().mkpath(QFileInfo(catalog).absolutePath());
  QFile::copy(source, catalog);
  const QString generator = generator_executable();
  run_quietly(generator, {QStringLiteral("--reuse-json")}, work.path());  // warm the page cache
  const double ours = bench::best_seconds(
      3, [&] { run_quietly(generator, {QStringLiteral("--reuse-json")}, work.path()); });
  // Python reads the working copy after the generator runs, not the original in the data folder.
  const bench::PythonBaseline python = bench::python_baseline(bench_dir, catalog, 2);
  bench::print_ratio("reuse-json, 50000 records, catalog + exports", ours,
                     python.load + python.dump, 1.0);
}

// Decodes the first audio stream to mono 16-bit samples at 22050 Hz, at most 900 seconds, which a
// 30-second track never reaches: 30 * 22050 * 2 = 1323000 bytes. The file: prefix keeps ffmpeg
// from reading a colon in the path as a protocol.
QStringList decode_arguments(const QString& path) {
  return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
          QStringLiteral("-i"),       QStringLiteral("file:") + path, QStringLiteral("-map"),
          QStringLiteral("0:a:0"),    QStringLiteral("-vn"),          QStringLiteral("-sn"),
          QStringLiteral("-dn"),      QStringLiteral("-ac"),          QStringLiteral("1"),
          QStringLiteral("-ar"),      QStringLiteral("22050"),        QStringLiteral("-t"),
          QStringLiteral("900"),      QStringLiteral("-f"),           QStringLiteral("s16le"),
          QStringLiteral("-")};
}

// Forty different 30-second pieces, encoded as 128 kbit/s MP3 once and kept under bench/data.
std::vector<QString> make_tracks(const QString& data, const QString& ffmpeg) {
  const QString dir = data + QStringLiteral("/generator_tracks");
  QDir().mkpath(dir);
  std::vector<QString> paths;
  QThreadPool pool;
  for (int i = 0; i < 40; ++i) {
    const QString path = QStringLiteral("%1/track_%2.mp3").arg(dir).arg(i, 2, 10, QLatin1Char('0'));
    paths.push_back(path);
    // Tracks from an earlier run are reused, so changing the recipe below has no effect until the
    // old files are deleted.
    if (QFile::exists(path)) continue;
    // The first tone climbs in five steps of 40 Hz, one each half second, then starts over; for
    // index 0 it goes 180, 220, 260, 300, 340. The comma inside mod is escaped because ffmpeg
    // would otherwise take it as the end of the filter.
    const QString source = QStringLiteral(
                               "aevalsrc=exprs='(0.3*sin(2*PI*(%1+40*floor(mod(t*2\\,5)))*t)+0.2*"
                               "sin(2*PI*%2*t)*(0.5+0.5*sin(2*PI*0.3*t)))"
                               "*(0.7+0.3*sin(2*PI*%3*t))':s=44100:d=30")
                               .arg(180 + 7 * i)
                               .arg(300 + 11 * i)
                               .arg(0.5 + 0.05 * i);
    // Captures by value, since path and source end with this loop turn while the job may still be
    // waiting in the pool.
    pool.start([=] {
      run_quietly(ffmpeg, {QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), source, QStringLiteral("-b:a"),
                           QStringLiteral("128k"), path + QStringLiteral(".part.mp3")});
      // The final name appears only after the encoder has ended, so a benchmark stopped halfway
      // leaves just a .part.mp3 file, which the check above does not accept as a finished track.
      QFile::rename(path + QStringLiteral(".part.mp3"), path);
    });
  }
  // All files must be in place before the caller starts timing their decodes.
  pool.waitForDone();
  return paths;
}

// Times the decodes alone on a pool with one thread per core, then analyze_tracks on the same
// files, the best of three each. Making the tracks is not timed.
void bench_analysis(const QString& data) {
  AnalysisSettings settings;
  settings.ffmpeg = find_ffmpeg({});
  if (settings.ffmpeg.isEmpty()) {
    std::printf("ffmpeg missing: analysis benchmark skipped\n");
    return;
  }
  const std::vector<QString> tracks = make_tracks(data, settings.ffmpeg);
  const double decode_only = bench::best_seconds(3, [&] {
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    for (const QString& t : tracks)
      pool.start([&, t] { run_quietly(settings.ffmpeg, decode_arguments(t)); });
    // The jobs use settings by reference, so the pool has to finish before this scope ends; it
    // also makes the timing cover every decode.
    pool.waitForDone();
  });
  std::size_t measured = 0;
  const double analysis = bench::best_seconds(3, [&] {
    // Reset for each repeat, so the count is that of the last run and not the sum of three.
    measured = 0;
    for (const AnalysisResult& r : analyze_tracks(tracks, settings))
      measured += r.measured() ? 1 : 0;
  });
  // Baseline over ours, the reverse of print_ratio, so higher is better: 2.8 s of decoding against
  // 3.5 s of analysis gives 0.80 and passes.
  const double ratio = analysis > 0 ? decode_only / analysis : 0;
  std::printf(
      "%-44s %8.3f s  ffmpeg decodes alone %8.3f s  throughput ratio %.3f  (target >= 0.70) %s\n",
      "analysis, 40 tracks of 30 s", analysis, decode_only, ratio, ratio >= 0.7 ? "ok" : "MISSED");
  if (measured != tracks.size())
    std::printf("  only %zu of %zu tracks were measured\n", measured, tracks.size());
}

// 50 000 lively fingerprints of two minutes, one in twenty a noisy copy of another.
void bench_grouping() {
  // The fixed seed produces the same fingerprints in every run, so timings and group counts can be
  // compared between runs.
  std::mt19937 rng(7);
  std::vector<GroupInput> inputs;
  std::vector<RawFingerprint> raws;
  for (int i = 0; i < 50000; ++i) {
    RawFingerprint raw(970);
    // The first copy is made at index 19, when raws already holds 19 entries, so the modulo never
    // divides by zero. The entry picked may itself be a copy.
    if (i % 20 == 19) {
      raw = raws[std::size_t(rng() % raws.size())];
      // About one item in eight gets a single flipped bit, roughly 121 of 970 items or 0.4 percent
      // of all bits.
      for (auto& item : raw) item ^= (rng() % 8 == 0) ? (1u << (rng() % 32)) : 0u;
    } else {
      for (auto& item : raw) item = uint32_t(rng());
    }
    char* text = nullptr;
    int size = 0;
    // The last argument asks for base64 text. The library allocates it, so it is copied into the
    // input and then released with chromaprint_dealloc.
    chromaprint_encode_fingerprint(raw.data(), int(raw.size()), CHROMAPRINT_ALGORITHM_DEFAULT,
                                   &text, &size, 1);
    inputs.push_back({"id-" + std::to_string(i), "", std::string(text, std::size_t(size))});
    chromaprint_dealloc(text);
    // Moved only after encoding, because raw is empty for further use from here on.
    raws.push_back(std::move(raw));
  }
  GroupResult result;
  // A single run; generating and encoding the fingerprints stays outside the time.
  const double seconds =
      bench::best_seconds(1, [&] { result = assign_fingerprint_groups(inputs); });
  std::printf("%-44s %8.3f s  (%d groups, %d records grouped; no baseline)\n",
              "fingerprint groups, 50000 fingerprints", seconds, result.group_count,
              result.grouped_records);
}

}  // namespace

// A missed target shows only in the printed text; the exit code is 2 for missing arguments and
// otherwise 0.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_generator DATA_DIR BENCH_DIR [reuse|analysis|grouping]\n");
    return 2;
  }
  const QString only = args.size() > 3 ? args[3] : QString();
  if (only.isEmpty() || only == QStringLiteral("reuse")) bench_reuse_json(args[1], args[2]);
  if (only.isEmpty() || only == QStringLiteral("analysis")) bench_analysis(args[1]);
  if (only.isEmpty() || only == QStringLiteral("grouping")) bench_grouping();
  return 0;
}
