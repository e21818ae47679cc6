// Concurrent writers: the application's catalog store and real generator processes rewrite
// the same catalog at once. Each round adds a record for the generator to analyse, starts
// `build_music_library --reuse-json`, and while it runs adds records and marks through
// CatalogStore; afterwards every write of both sides must be in the file.
//
//   stress_concurrent_writers GENERATOR [--rounds N]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "core/catalog/catalog_store.h"
#include "core/foundation/json_io.h"
#include "core/foundation/paths.h"

using namespace sonvale;

namespace {

// Races the application's catalog store against a separate generator process on one catalog in a
// temporary folder, then counts what is missing. In each round main() gives the generator a new
// record with a tone to analyse, starts it, and appends further records until it exits.
// check_catalog() compares the file with app_ids and generator_ids, which grow over all rounds, so
// an old record lost in a later round is noticed too. The exit code is 0 without failures, 1 for
// losses, failed generator runs or failed writes, and 2 for wrong usage or a generator that does
// not start.
json::Value record(const std::string& id, json::Allocator& a) {
  json::Value r(rapidjson::kObjectType);
  r.AddMember("track_id", json::make_string(id, a), a);
  r.AddMember("title", json::make_string("Title " + id, a), a);
  r.AddMember("creator", json::make_string("Writers", a), a);
  r.AddMember("local_path", json::make_string("assets/music_cache/tracks/" + id + ".wav", a), a);
  return r;
}

// One second of a tone as 16-bit mono WAV: the generator's analysis of it is its change to
// look for.
void write_tone(const QString& path) {
  constexpr int rate = 22050;
  QByteArray samples;
  for (int i = 0; i < rate; ++i) {
    // A peak of 8000 stays well inside the 16-bit range, so no sample overflows. The low byte goes
    // first, as WAV requires.
    const auto v = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
  }
  auto le32 = [](quint32 v) {
    // Puts the bytes in little-endian order on any host before they are copied out of memory.
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
  };
  auto le16 = [](quint16 v) {
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
  };
  // The RIFF size leaves out its own first 8 bytes of the 44-byte header, hence 36. Here 22050
  // samples make 44100 data bytes and a RIFF size of 44136; the byte rate is also 44100, two bytes
  // per sample.
  QByteArray wav = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16) + le16(1) +
                   le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" +
                   le32(quint32(samples.size())) + samples;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

bool append_record(const std::string& id, QString& error) {
  const Result<void> w =
      CatalogStore(paths()->JSON_PATH)
          .rewrite(
              [&](json::Document& doc, QString&) {
                // The document handed in must already hold a "records" array, on the first call
                // too, when main() itself has written no catalog.
                json::Value* records = json::member(doc, "records");
                // PushBack moves the value in without copying it, so the record has to be built
                // with the document's own allocator.
                records->PushBack(record(id, doc.GetAllocator()), doc.GetAllocator());
                // As the application's record writers do.
                json::set_member(doc, "tracks", json::Value(int64_t(records->Size())),
                                 doc.GetAllocator());
                return true;
              },
              true);
  // error is set only on failure; on success it keeps its old text, so callers must go by the
  // return value.
  if (!w) error = w.error();
  return bool(w);
}

struct Check {
  int lost_app_records = 0;
  int lost_generator_updates = 0;
  int wrong_track_counts = 0;
};

Check check_catalog(const std::set<std::string>& app_ids,
                    const std::set<std::string>& generator_ids) {
  Check c;
  const CatalogLoad load = load_catalog(paths()->JSON_PATH);
  if (!load.ok()) {
    std::fprintf(stderr, "catalog does not load: %s\n", qPrintable(load.detail));
    // An unreadable catalog counts every application record as lost. That is enough to fail the
    // run, since each round adds at least one before this check.
    c.lost_app_records = int(app_ids.size());
    return c;
  }
  std::set<std::string> present, analysed;
  for (const Record* r : load.catalog.records) {
    const std::string id(json::text_member(*r, "track_id"));
    present.insert(id);
    // record() never writes "analysis_status", so its presence shows that the generator's result
    // reached the file and was not overwritten. The status itself is not judged.
    if (json::member(*r, "analysis_status")) analysed.insert(id);
  }
  for (const std::string& id : app_ids) c.lost_app_records += present.count(id) ? 0 : 1;
  for (const std::string& id : generator_ids)
    c.lost_generator_updates += analysed.count(id) ? 0 : 1;
  const json::Value* tracks = json::member(*load.catalog.document, "tracks");
  if (!tracks || !tracks->IsInt64() || tracks->GetInt64() != qint64(load.catalog.records.size()))
    ++c.wrong_track_counts;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: stress_concurrent_writers GENERATOR [--rounds N]\n");
    return 2;
  }
  // Made absolute because the process runs in the temporary folder, where a relative path would no
  // longer lead to the generator.
  const QString generator = QFileInfo(args[1]).absoluteFilePath();
  const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
  const int rounds = r > 0 && r + 1 < args.size() ? args[r + 1].toInt() : 10;
  QTemporaryDir dir;
  configure_paths(dir.path());
  QDir().mkpath(paths()->CACHE_DIR);
  QString error;
  std::set<std::string> app_ids, generator_ids;
  int app_writes_during_runs = 0, generator_failures = 0;
  Check total;
  std::printf("concurrent writers: %d rounds against %s\n", rounds, qPrintable(generator));
  for (int round = 1; round <= rounds; ++round) {
    const std::string gen_id = "gen-" + std::to_string(round);
    write_tone(paths()->tracks_dir() +
               QStringLiteral("/%1.wav").arg(QString::fromStdString(gen_id)));
    // The record must be in the catalog before the process starts, or the generator might read the
    // file without it and have nothing new to analyse.
    if (!append_record(gen_id, error)) {
      std::fprintf(stderr, "round %d: %s\n", round, qPrintable(error));
      return 1;
    }
    generator_ids.insert(gen_id);
    QProcess run;
    run.setWorkingDirectory(dir.path());
    // Merged so that readAll() below prints both output streams of a failed run.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(generator, {QStringLiteral("--reuse-json")});
    if (!run.waitForStarted(30000)) {
      std::fprintf(stderr, "generator did not start: %s\n", qPrintable(run.errorString()));
      return 2;
    }
    // Writes while the generator reads, analyses and writes; at least one per round.
    int j = 0;
    // The wait of up to 5 ms paces the writes and also notices the end of the process. The first
    // write comes before any test, so even a very quick generator meets one, for example "app-3-1"
    // in round 3.
    do {
      const std::string id = "app-" + std::to_string(round) + "-" + std::to_string(++j);
      if (!append_record(id, error)) {
        std::fprintf(stderr, "round %d: %s\n", round, qPrintable(error));
        return 1;
      }
      app_ids.insert(id);
      ++app_writes_during_runs;
    } while (run.state() != QProcess::NotRunning && !run.waitForFinished(5));
    run.waitForFinished(300000);
    // A failed run is counted, but the catalog is still checked, because its writes must not have
    // cost the application any records.
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
      ++generator_failures;
      std::fprintf(stderr, "round %d: generator exit %d:\n%s\n", round, run.exitCode(),
                   run.readAll().constData());
    }
    const Check c = check_catalog(app_ids, generator_ids);
    if (c.lost_app_records || c.lost_generator_updates || c.wrong_track_counts)
      std::fprintf(
          stderr,
          "round %d: %d application records lost, %d generator updates lost, track count %s\n",
          round, c.lost_app_records, c.lost_generator_updates,
          c.wrong_track_counts ? "wrong" : "right");
    // A lost record is missing in every later check too, so the largest count is kept instead of a
    // sum. The track count is judged afresh each round and is added up.
    total.lost_app_records = std::max(total.lost_app_records, c.lost_app_records);
    total.lost_generator_updates = std::max(total.lost_generator_updates, c.lost_generator_updates);
    total.wrong_track_counts += c.wrong_track_counts;
  }
  std::printf("rounds %d, application writes during generator runs %d, generator runs failed %d\n",
              rounds, app_writes_during_runs, generator_failures);
  std::printf("lost application records %d, lost generator updates %d, wrong track counts %d\n",
              total.lost_app_records, total.lost_generator_updates, total.wrong_track_counts);
  const bool ok = !generator_failures && !total.lost_app_records && !total.lost_generator_updates &&
                  !total.wrong_track_counts;
  std::printf("failures %d\n", ok ? 0 : 1);
  return ok ? 0 : 1;
}
