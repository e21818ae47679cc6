/*
 * Checks that a backup archive holds the right cache files and that a restore either puts its
 * members in place or leaves the cache as it was. Archives come from a Python script run once,
 * from write_libzip_archive or from create_backup itself. A restore test builds a RestoreFolder,
 * usually notes its cache_files(), calls restore_backup_archive with options() and compares. The
 * options carry a callback that takes the snapshot and counts its calls, which shows how far a
 * restore got. configure_paths has to run before paths() is read, since all file locations follow
 * from it.
 */
#include <zip.h>

#include <QtTest>

#include "core/foundation/paths.h"
#include "core/safety/backups.h"
#include "core/safety/snapshots.h"
#include "core/safety/zip_archive.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// A fixed time makes the archive names predictable: it appears in them as 20260603_070809. The
// one-digit month, day and time parts also show that zeros are filled in.
const QDateTime kTime(QDate(2026, 6, 3), QTime(7, 8, 9));

// Every file below a folder with its bytes: a restore that fails must leave exactly this.
std::map<QString, QByteArray> tree_of(const QString& folder) {
  std::map<QString, QByteArray> tree;
  // Hidden and system entries are included so that a leftover temporary file or a dangling link
  // shows up as a difference.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    // The link test comes first because isDir follows links. A link is recorded by its target, so
    // swapping it for a file with equal bytes still counts as a change, and folders get an entry
    // of their own, so an empty one is noticed.
    tree[QDir(folder).relativeFilePath(path)] = info.isSymLink()
                                                    ? "-> " + info.symLinkTarget().toUtf8()
                                                : info.isDir() ? "<dir>"
                                                               : test::read_file(path);
  }
  return tree;
}

// An archive that cannot be opened yields one entry with the error text, so the comparison in the
// calling test fails and shows the reason.
QStringList member_names(const QString& archive) {
  Result<ZipReader> reader = ZipReader::open(archive);
  if (!reader) return {QStringLiteral("unreadable: ") + reader.error()};
  QStringList names;
  for (const ZipEntry& e : reader->entries()) names << e.name;
  return names;
}

// An archive written by libzip with members in folders, as other ZIP tools make them.
void write_libzip_archive(const QString& path,
                          const std::vector<std::pair<QByteArray, QByteArray>>& members) {
  int code = 0;
  // ZIP_TRUNCATE drops the content of an archive already at this path, so the result holds just
  // the given members.
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  QVERIFY(z);
  for (const auto& [name, data] : members) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them no earlier than
    // zip_close, so `members` has to stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
    QVERIFY(zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8) >= 0);
  }
  // Closing is the step that writes the file; an error in any member shows up here.
  QCOMPARE(zip_close(z), 0);
}

// A working folder whose cache holds an older state of every restorable JSON file.
struct RestoreFolder {
  // Declared first because the constructor needs the folder to set the paths; as the first member
  // it is also destroyed last.
  test::WorkingFolder wf;
  std::shared_ptr<const PathGlobals> at;
  // Counts attempts, not successes: a snapshot that fails is counted as well.
  int snapshots = 0;
  // Writes four files and leaves out music_library.sqlite, so a test can add it or see a restore
  // create it. The title "only here" marks the old catalog and is looked for later in the
  // snapshot.
  RestoreFolder() {
    configure_paths(wf.root());
    at = paths();
    test::write_file(at->JSON_PATH, R"({"records": [{"title": "only here"}], "tracks": 1})");
    test::write_file(at->CURATION_PATH,
                     R"({"version": 1, "tracks": {"x": {"status": "favorite"}}})");
    test::write_file(at->SETTINGS_PATH, R"({"language": "de"})");
    test::write_file(at->CACHE_DIR + "/music_library.html", "<html>old</html>");
  }
  // A smaller limit lets a test refuse an oversized member without unpacking huge amounts. The
  // callback holds a pointer to this object, so the options must not outlive it.
  RestoreOptions options(qint64 limit = kRestoreMemberLimit) {
    RestoreOptions o;
    o.member_limit = limit;
    o.take_snapshot = [this]() -> Result<> {
      ++snapshots;
      const auto outcome = take_catalog_snapshot(QStringLiteral("restore"), *at, kTime);
      // Passes a failed snapshot on as an error, which is what makes the restore stop.
      if (!outcome.path) return failure(outcome.error);
      return {};
    };
    return o;
  }
  // The state that a refused or failed restore must leave untouched, for comparison before and
  // after.
  std::map<QString, QByteArray> cache_files() const {
    auto tree = tree_of(at->CACHE_DIR);
    // The log and the snapshots are meant to change.
    std::erase_if(tree, [](const auto& e) {
      // Paths are relative to the cache folder, so the prefix covers the folder itself and
      // everything below it.
      return e.first.startsWith(QStringLiteral("backups")) ||
             e.first == QStringLiteral("sonvale_app.log");
    });
    return tree;
  }
};

}  // namespace

// Each test works in its own temporary folder; what they share is the folder of archives. Tests
// with a _data partner run once per row.
class TestBackups : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void backup_holds_present_files_in_order_data();
  void backup_holds_present_files_in_order();
  void failed_backup_leaves_no_archive();
  void restore_writes_members_by_bare_name_data();
  void restore_writes_members_by_bare_name();
  void restore_refuses_and_changes_nothing_data();
  void restore_refuses_and_changes_nothing();
  void restore_of_a_snapshot_and_of_our_backup();
  void archive_without_restorable_member_changes_nothing();
  void failed_rename_puts_back_what_was_replaced();
  void link_at_target_is_replaced_not_written_through();
  void failed_snapshot_stops_the_restore();

 private:
  // Filled by the script in initTestCase; some tests add archives of their own under names the
  // script's rows do not use.
  QTemporaryDir fixtures_;
  QString fixture(const QString& name) const { return fixtures_.filePath(name); }
};

// Needs python3 and the source folder at run time. If the script fails, Qt Test skips the
// remaining tests, and the message carries the script's error output.
void TestBackups::initTestCase() {
  QProcess python;
  python.start(QStringLiteral("python3"),
               {test::source_dir() + QStringLiteral("/tests/safety/make_zip_fixtures.py"),
                fixtures_.path()});
  QVERIFY(python.waitForFinished(120000));
  QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void TestBackups::backup_holds_present_files_in_order_data() {
  QTest::addColumn<QStringList>("present");
  QTest::addColumn<QStringList>("expected");
  QStringList all;
  for (const char* m : BACKUP_MEMBERS) all << QString::fromUtf8(m);
  // The files are created in reverse, so the expected order can come only from the list of members
  // and not from the order of creation.
  QTest::newRow("all ten, in backup order") << QStringList(all.rbegin(), all.rend()) << all;
  QTest::newRow("only the catalog")
      << QStringList{"music_library.json"} << QStringList{"music_library.json"};
  // With nothing to pack the backup still succeeds and has to leave a readable archive without
  // entries.
  QTest::newRow("none: an empty archive") << QStringList{} << QStringList{};
}

void TestBackups::backup_holds_present_files_in_order() {
  QFETCH(QStringList, present);
  QFETCH(QStringList, expected);
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  QDir().mkpath(at->CACHE_DIR);
  // Each file holds its own name 100 times, so contents packed under the wrong name are noticed
  // when the members are read back.
  for (const QString& name : present)
    test::write_file(at->CACHE_DIR + '/' + name, name.toUtf8().repeated(100));
  // Neither the music nor the search queue belongs in a backup; the exact comparison of the member
  // names below fails if one gets in.
  test::write_file(at->tracks_dir() + "/song.ogg", "music");
  test::write_file(at->CACHE_DIR + "/sonvale_search_queue.json", "[]");

  const Result<QString> path = create_backup(*at, kTime);
  QVERIFY2(path.has_value(), qPrintable(path ? QString() : path.error()));
  QCOMPARE(*path, at->BACKUP_DIR + "/sonvale_backup_20260603_070809.zip");
  QCOMPARE(member_names(*path), expected);
  Result<ZipReader> reader = ZipReader::open(*path);
  QVERIFY(reader);
  for (const ZipEntry& e : reader->entries())
    QCOMPARE(*reader->read(e, 1 << 20), e.name.toUtf8().repeated(100));
  QVERIFY(QString::fromUtf8(test::read_file(at->APP_LOG_PATH))
              .contains(" | Backup erstellt: " + *path + '\n'));
}

// A member that fails while it is packed: the archive is not left behind half written.
void TestBackups::failed_backup_leaves_no_archive() {
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  // A sound member next to the failing one, so the backup has something it could pack.
  test::write_file(at->JSON_PATH, QByteArray(100000, 'j'));
  // A file that exists, claims to be regular and fails on reading.
  QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), at->CACHE_DIR + "/music_library.sqlite"));
  const QString target = at->BACKUP_DIR + "/sonvale_backup_20260603_070809.zip";
  // The new archive would get this very name. It must not be written straight over the old one,
  // because the failure would then destroy a good backup.
  test::write_file(target, "an older backup of the same second");

  const Result<QString> path = create_backup(*at, kTime);
  QVERIFY(!path.has_value());
  QVERIFY(!path.error().isEmpty());
  // Hidden files are listed too, so a temporary archive left behind would fail the comparison.
  QCOMPARE(QDir(at->BACKUP_DIR).entryList(QDir::Files | QDir::Hidden),
           QStringList{"sonvale_backup_20260603_070809.zip"});
  QCOMPARE(test::read_file(target), QByteArray("an older backup of the same second"));
  QVERIFY(!QString::fromUtf8(test::read_file(at->APP_LOG_PATH)).contains("Backup erstellt"));
}

// The list of restored names is compared element by element, so the order in each row counts as
// well as the names.
void TestBackups::restore_writes_members_by_bare_name_data() {
  QTest::addColumn<QString>("archive");
  QTest::addColumn<QStringList>("restored");
  QTest::addColumn<QString>("catalog_contains");  // empty: the catalog keeps its old text
  QTest::newRow("members in folders")
      << "folders.zip" << QStringList{"music_library.json", "sonvale_settings.json"}
      << "from archive";
  QTest::newRow("same name in three folders: the last wins")
      << "duplicates.zip" << QStringList{"music_library.json"} << R"("which": "last")";
  // The folder part of a member's name is dropped, so "../" in it has no effect on where the file
  // goes.
  QTest::newRow("dot-dot paths land in the cache")
      << "dotdot.zip"
      << QStringList{"music_library.json", "sonvale_settings.json", "music_library_curation.json"}
      << "from archive";
  QTest::newRow("stored, not deflated")
      << "stored.zip" << QStringList{"music_library.json", "music_library.html"} << "from archive";
}

// One successful restore checked from four sides: the reported names, the places written to, the
// snapshot and the log.
void TestBackups::restore_writes_members_by_bare_name() {
  QFETCH(QString, archive);
  QFETCH(QStringList, restored);
  QFETCH(QString, catalog_contains);
  RestoreFolder f;
  const Result<RestoreOutcome> outcome =
      restore_backup_archive(fixture(archive), *f.at, f.options());
  QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : outcome.error()));
  QCOMPARE(outcome->restored, restored);
  // One snapshot for the whole restore, however many members the archive has.
  QCOMPARE(f.snapshots, 1);
  QVERIFY(QString::fromUtf8(test::read_file(f.at->JSON_PATH)).contains(catalog_contains));
  // Nothing lands outside the cache folder, and nothing but the ten names inside it.
  QVERIFY(!QFileInfo::exists(f.wf.root() + "/assets/music_library.json"));
  QVERIFY(!QFileInfo::exists(f.wf.root() + "/sonvale_settings.json"));
  QVERIFY(!QFileInfo::exists(f.wf.root() + "/music_library_curation.json"));
  for (const auto& [name, bytes] : f.cache_files()) {
    // Entries in subfolders are passed over; the names directly in the cache folder are what a
    // member could have been written to.
    if (name.contains('/')) continue;
    QVERIFY2(std::any_of(BACKUP_MEMBERS.begin(), BACKUP_MEMBERS.end(),
                         [&](const char* m) { return name == m; }),
             qPrintable(name));
  }
  // The state before the restore is in the snapshot.
  const QStringList snaps = QDir(f.at->snapshot_dir()).entryList(QDir::Files);
  QCOMPARE(snaps, QStringList{"catalog_20260603_070809_restore.zip"});
  Result<ZipReader> snap = ZipReader::open(f.at->snapshot_dir() + '/' + snaps[0]);
  QVERIFY(snap);
  // The old marker in the snapshot proves the order: it was taken before the catalog was replaced.
  QVERIFY(snap->read(snap->entries()[0], 1 << 20)->contains("only here"));
  QVERIFY(QString::fromUtf8(test::read_file(f.at->APP_LOG_PATH))
              .contains(" | Backup wiederhergestellt: " + fixture(archive)));
}

// Where the exact wording does not matter, the reason is just the name of the archive or member,
// which the message has to contain so that the user knows what was refused.
void TestBackups::restore_refuses_and_changes_nothing_data() {
  QTest::addColumn<QString>("archive");
  QTest::addColumn<qint64>("limit");
  QTest::addColumn<QString>("reason");  // a part of the failure's text
  // 16 << 20 is 16777216 bytes, or 16 MiB, for a single member.
  const qint64 limit = 16 << 20;
  // This member already states a size above the limit. The next one states a small size, so a look
  // at the stated size would let it through and it has to be caught while it is read.
  QTest::newRow("zip bomb") << "bomb.zip" << limit << "larger than";
  QTest::newRow("zip bomb that claims to be small")
      << "lying_bomb.zip" << limit << "music_library.sqlite";
  // libzip refuses a central directory that lists one full name twice.
  QTest::newRow("same full name twice") << "same_name_twice.zip" << limit << "same_name_twice.zip";
  QTest::newRow("truncated archive") << "truncated.zip" << limit << "truncated.zip";
  QTest::newRow("damaged member") << "damaged.zip" << limit << "music_library.json";
  QTest::newRow("catalog is not JSON") << "not_json.zip" << limit << "not a JSON object";
  QTest::newRow("catalog is a JSON list") << "json_list.zip" << limit << "not a JSON object";
  QTest::newRow("settings are a JSON text")
      << "settings_not_object.zip" << limit << "sonvale_settings.json";
  QTest::newRow("not a ZIP at all") << "plain.txt" << limit << "plain.txt";
  QTest::newRow("missing file") << "missing.zip" << limit << "missing.zip";
  // A parser that calls itself once per bracket could run out of stack on this member; the restore
  // has to answer with an ordinary error.
  QTest::newRow("catalog nested too deep") << "deep.zip" << limit << "not a JSON object";
}

// Builds the text file and the deeply nested archive here; the other rows use what the script left
// in the folder.
void TestBackups::restore_refuses_and_changes_nothing() {
  QFETCH(QString, archive);
  QFETCH(qint64, limit);
  QFETCH(QString, reason);
  if (archive == "plain.txt") test::write_file(fixture(archive), "just text, no archive");
  if (archive == "deep.zip")
    write_libzip_archive(fixture(archive),
                         {{"music_library.json", "{\"a\":" + QByteArray(100000, '[')}});
  RestoreFolder f;
  // Taken before the call, since the comparison is what proves that nothing was changed.
  const auto before = f.cache_files();
  const Result<RestoreOutcome> outcome =
      restore_backup_archive(fixture(archive), *f.at, f.options(limit));
  QVERIFY(!outcome.has_value());
  QVERIFY2(outcome.error().contains(reason), qPrintable(outcome.error()));
  QCOMPARE(f.cache_files(), before);
  // Still 0, so the members are checked in full before the snapshot is taken and before the first
  // file is replaced. A refused archive costs the user no snapshot.
  QCOMPARE(f.snapshots, 0);
}

// Both kinds of archive the program writes itself must be accepted by the restore and lead back to
// the same state.
void TestBackups::restore_of_a_snapshot_and_of_our_backup() {
  RestoreFolder f;
  test::write_file(f.at->CACHE_DIR + "/music_library.sqlite", QByteArray(300000, 's'));
  // The earlier times, 07:07:09 and 07:07:39, keep these archives apart by name from the snapshot
  // the restore takes at 07:08:09.
  const auto snapshot = take_catalog_snapshot(QStringLiteral("builder"), *f.at, kTime.addSecs(-60));
  const Result<QString> backup = create_backup(*f.at, kTime.addSecs(-30));
  QVERIFY(snapshot.path && backup);
  const auto saved = f.cache_files();
  test::write_file(f.at->JSON_PATH, R"({"records": []})");
  test::write_file(f.at->CACHE_DIR + "/music_library.sqlite", "changed");
  for (const QString& archive : {*snapshot.path, *backup}) {
    const Result<RestoreOutcome> outcome = restore_backup_archive(archive, *f.at, f.options());
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : outcome.error()));
    // The four files of RestoreFolder plus the database added above; the snapshot holds the same
    // five as the backup.
    QCOMPARE(outcome->restored.size(), 5);
    QCOMPARE(f.cache_files(), saved);
  }
}

// An archive that opens well but has no known member is a success with an empty list, not an
// error. As nothing will be replaced, no snapshot is taken and the log stays silent.
void TestBackups::archive_without_restorable_member_changes_nothing() {
  RestoreFolder f;
  const auto before = f.cache_files();
  const Result<RestoreOutcome> outcome =
      restore_backup_archive(fixture("nothing_restorable.zip"), *f.at, f.options());
  QVERIFY(outcome.has_value());
  QVERIFY(outcome->restored.isEmpty());
  QCOMPARE(f.cache_files(), before);
  QCOMPARE(f.snapshots, 0);
  QVERIFY(
      !QString::fromUtf8(test::read_file(f.at->APP_LOG_PATH)).contains("Backup wiederhergestellt"));
}

// The page's name is taken by a folder: the catalog, curation and settings already put in
// place go back to what they were.
void TestBackups::failed_rename_puts_back_what_was_replaced() {
  RestoreFolder f;
  QFile::remove(f.at->CACHE_DIR + "/music_library.html");
  // A file cannot be renamed over a folder, and the file inside keeps the folder from being empty,
  // so it cannot simply be removed either.
  test::write_file(f.at->CACHE_DIR + "/music_library.html/inside.txt", "a folder in the way");
  const QString archive = fixture("full_libzip.zip");
  // The database is new to this folder, so undoing means more than putting old files back: a
  // database already in place has to be deleted again, or the comparison at the end fails.
  write_libzip_archive(archive, {{"music_library.json", R"({"records": []})"},
                                 {"music_library_curation.json", R"({"version": 1, "tracks": {}})"},
                                 {"sonvale_settings.json", R"({"language": "en"})"},
                                 {"music_library.sqlite", "new database"},
                                 {"music_library.html", "<html>new</html>"}});
  // Taken after the folder was put in the way, so the comparison covers that folder and its
  // content too.
  const auto before = f.cache_files();
  const Result<RestoreOutcome> outcome = restore_backup_archive(archive, *f.at, f.options());
  QVERIFY(!outcome.has_value());
  QVERIFY2(outcome.error().contains("music_library.html"), qPrintable(outcome.error()));
  QCOMPARE(f.cache_files(), before);  // also: no temporary or set-aside file is left
}

// The restore must replace the link itself. Writing through it would change a file outside the
// cache folder.
void TestBackups::link_at_target_is_replaced_not_written_through() {
  RestoreFolder f;
  const QString outside = f.wf.root() + "/outside_settings.json";
  test::write_file(outside, R"({"outside": true})");
  // QFile::link does not replace an existing file, so the settings written by RestoreFolder have
  // to go first.
  QFile::remove(f.at->SETTINGS_PATH);
  QVERIFY(QFile::link(outside, f.at->SETTINGS_PATH));
  const Result<RestoreOutcome> outcome =
      restore_backup_archive(fixture("folders.zip"), *f.at, f.options());
  QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : outcome.error()));
  QCOMPARE(test::read_file(outside), QByteArray(R"({"outside": true})"));
  // isSymLink looks at the path itself, so this tells a regular file from a link to one with the
  // right content.
  QVERIFY(!QFileInfo(f.at->SETTINGS_PATH).isSymLink());
  QCOMPARE(test::read_file(f.at->SETTINGS_PATH), QByteArray(R"({"language": "en"})"));
}

// Without a snapshot there would be no way back, so the restore must give up before it replaces
// anything.
void TestBackups::failed_snapshot_stops_the_restore() {
  RestoreFolder f;
  // A regular file under this name keeps the folder from being created, which makes
  // take_catalog_snapshot fail.
  test::write_file(f.at->snapshot_dir(), "a file where the snapshots folder belongs");
  const auto before = f.cache_files();
  const Result<RestoreOutcome> outcome =
      restore_backup_archive(fixture("folders.zip"), *f.at, f.options());
  QVERIFY(!outcome.has_value());
  // The archive itself is good, so the restore gets as far as the snapshot, tries it once and
  // stops there.
  QCOMPARE(f.snapshots, 1);
  QCOMPARE(f.cache_files(), before);
}

// Nothing here draws, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestBackups)
#include "test_backups.moc"
