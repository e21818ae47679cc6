/*
 * Runs the generator once as a separate process and works out what it added. The runner reads the
 * catalog and lists the files before the run, does both again afterwards, and reports the
 * differences as new track ids, files in tracks/ and strays. The check then holds that outcome
 * against the files still on disk, so it has to be called before the folder is changed or removed.
 */
#include "search_case.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include "test_support.h"

namespace sonvale::test {

namespace {

const QSet<QString>& output_names() {
  static const QSet<QString> names = {"music_library.json",      "music_library.json.lock",
                                      "music_library.html",      "music_library.csv",
                                      "music_library.txt",       "music_library.xml",
                                      "music_library.sqlite",    "music_shortlist.csv",
                                      "music_shortlist_cli.txt", "music_library_curation.json"};
  return names;
}

// Taken in catalog order; text that is no JSON object, or an absent "records", gives an empty
// list.
QStringList ids_of(const QJsonObject& catalog) {
  QStringList ids;
  for (const auto& r : catalog.value("records").toArray())
    ids << r.toObject().value("track_id").toString();
  return ids;
}

}  // namespace

SearchOutcome SearchCaseRunner::run(const SearchCase& c, WorkingFolder& folder) const {
  SearchOutcome o;
  QDir().mkpath(folder.cache());
  if (!c.catalog.isEmpty()) folder.write_catalog(c.catalog);
  if (!c.curation.isEmpty())
    write_file(folder.cache() + "/music_library_curation.json", c.curation);
  o.catalog_before = read_file(folder.catalog());
  const QStringList before_ids = ids_of(QJsonDocument::fromJson(o.catalog_before).object());
  QSet<QString> before_files;
  // Listed after the inputs are written, so the prepared catalog and curation file do not count as
  // made by the run.
  for (QDirIterator it(folder.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();)
    before_files.insert(it.next());

  std::unique_ptr<FixtureServer> server;
  QProcessEnvironment env = generator_environment();
  if (!c.scenario.isEmpty()) {
    server = std::make_unique<FixtureServer>(c.scenario, audio_cache_);
    // Here the outcome holds no more than catalog_before; the generator has not run.
    if (!server->started()) return o;
    server->point_at(env);
  }
  // Inserted after point_at(), so a case can override what the server set. The value runs to the
  // end of the entry: "A=b=c" sets A to "b=c".
  for (const QString& kv : c.env) env.insert(kv.section('=', 0, 0), kv.section('=', 1));
  // The generator is given a total, not an increment: 3 records and new_tracks 5 make --max-tracks
  // 8.
  const long long target = before_ids.size() + c.new_tracks;
  QStringList args = {"--max-tracks", QString::number(target), "--max-mb", c.max_mb};
  if (c.append_existing) args << "--append-existing";
  args << "--verbose"
       << "--min-duration"
       << "10"
       << "--loopable-min-duration"
       << "10";
  if (!c.profile.isEmpty()) args << "--search-profile" << c.profile;
  o.run = run_generator(folder.root(), args, env);
  if (server) o.requests = server->requests();

  o.catalog_after = read_file(folder.catalog());
  o.catalog = QJsonDocument::fromJson(o.catalog_after).object();
  for (const QString& id : ids_of(o.catalog))
    if (!before_ids.contains(id)) o.track_ids << id;
  const QString tracks = folder.cache() + "/tracks";
  for (QDirIterator it(folder.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    if (before_files.contains(path)) continue;
    // Compares the direct parent folder, so a file in a subfolder of tracks/ is a stray unless it
    // bears an output's name.
    if (QFileInfo(path).absolutePath() == tracks)
      o.files_in_tracks << QFileInfo(path).fileName();
    else if (!output_names().contains(QFileInfo(path).fileName()))
      o.stray_files << path;
  }
  // The iterator promises no order; check_added_files compares sorted lists.
  o.files_in_tracks.sort();
  return o;
}

QString check_added_files(const SearchOutcome& o, const QString& root) {
  QStringList expected;
  for (const auto& v : o.catalog.value("records").toArray()) {
    const QJsonObject r = v.toObject();
    if (!o.track_ids.contains(r.value("track_id").toString())) continue;
    const QString local = r.value("local_path").toString();
    if (!local.startsWith("assets/music_cache/tracks/"))
      return "local_path outside tracks/: " + local;
    const QByteArray bytes = read_file(root + "/" + local);
    if (bytes.isEmpty()) return "missing file " + local;
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (sha != r.value("provenance").toObject().value("sha256").toString())
      return "digest differs for " + local;
    expected << QFileInfo(local).fileName();
  }
  expected.sort();
  // Lists, not sets: two new records naming one file give two entries against one on disk, and the
  // check fails.
  if (expected != o.files_in_tracks)
    return "tracks/ holds " + o.files_in_tracks.join(", ") + " but the new records name " +
           expected.join(", ");
  if (!o.stray_files.isEmpty()) return "files outside tracks/: " + o.stray_files.join(", ");
  return {};
}

}  // namespace sonvale::test
