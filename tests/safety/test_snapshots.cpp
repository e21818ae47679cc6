/*
 * Checks how catalog snapshots are named, what their zip archives contain and how a failed write
 * is reported. The folder tests point the paths at a fresh working folder, write catalog files
 * there and then take a snapshot. read_zip opens the result with libzip directly, so names, order,
 * content and compression are checked without the code that reads or writes snapshots. An outcome
 * carries either a path or an error text, and the tests also look for the matching line in the
 * application log.
 */
#include <zip.h>

#include <QtTest>

#include "core/foundation/paths.h"
#include "core/safety/snapshots.h"
#include "test_support.h"

using namespace sonvale;

namespace {

struct ZipMember {
  QString name;
  QByteArray data;
  // Compression method as libzip reports it; 0 means stored without compression.
  zip_uint16_t method = 0;
};

// Reads every member of an archive with libzip, in archive order.
std::vector<ZipMember> read_zip(const QString& path, bool* ok) {
  *ok = false;
  int code = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  // An empty list is also the right answer for an empty archive, so callers must look at ok to
  // tell it from a failure. ok was set to false at the start, which covers this early return.
  if (!archive) return {};
  std::vector<ZipMember> members;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Leaving the loop early makes the list shorter than the entry count, and that turns ok false
    // below.
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0) break;
    // The name is copied because st.name belongs to the archive and is gone after zip_close. The
    // buffer gets its full uncompressed size now, since zip_fread writes straight into it.
    ZipMember member{QString::fromUtf8(st.name), QByteArray(qsizetype(st.size), '\0'),
                     st.comp_method};
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file) break;
    const zip_int64_t read = zip_fread(file, member.data.data(), st.size);
    zip_fclose(file);
    // Catches both a short read and the -1 that zip_fread returns on error.
    if (read != zip_int64_t(st.size)) break;
    members.push_back(member);
  }
  *ok = zip_int64_t(members.size()) == count;
  // The breaks above lead here too, so the archive is also released after a failed read.
  zip_close(archive);
  return members;
}

QStringList names_of(const std::vector<ZipMember>& members) {
  QStringList names;
  for (const ZipMember& m : members) names << m.name;
  return names;
}

// Built from SNAPSHOT_MEMBERS, so the expected order follows that list if it changes.
QStringList all_members() {
  QStringList names;
  for (const char* m : SNAPSHOT_MEMBERS) names << QString::fromUtf8(m);
  return names;
}

// One-digit month, day, hour, minute and second make missing zero padding show up: the name must
// hold 20260603_070809.
const QDateTime kTime(QDate(2026, 6, 3), QTime(7, 8, 9));

}  // namespace

class TestSnapshots : public QObject {
  Q_OBJECT
 private slots:
  void sanitize_reason_data();
  void sanitize_reason();
  void file_name_from_time_and_reason();
  void archive_holds_present_files_in_order_data();
  void archive_holds_present_files_in_order();
  void same_second_same_reason_replaces();
  void unwritable_backups_folder_data();
  void unwritable_backups_folder();
  void current_working_folder_snapshot();
};

// The rows fix the rule: letters, digits, dash and underscore stay, any other character becomes
// one underscore, the result is cut to forty characters, and an empty reason becomes "snapshot".
void TestSnapshots::sanitize_reason_data() {
  QTest::addColumn<QString>("reason");
  QTest::addColumn<QString>("expected");
  QTest::newRow("plain") << "builder"
                         << "builder";
  QTest::newRow("keeps dash and underscore") << "local_scan-2"
                                             << "local_scan-2";
  QTest::newRow("blank and slash") << "a b/c"
                                   << "a_b_c";
  QTest::newRow("dot colon backslash") << "x.y:z\\w"
                                       << "x_y_z_w";
  QTest::newRow("umlauts and sharp s stay") << "Größe Übergang ß"
                                            << "Größe_Übergang_ß";
  QTest::newRow("other scripts stay") << "日本語 Ελληνικά"
                                      << "日本語_Ελληνικά";
  // The half and the superscript two are number characters but not decimal digits, so a test for
  // decimal digits alone would replace them.
  QTest::newRow("unicode digits stay") << "٣½²"
                                       << "٣½²";
  // The note is a surrogate pair in UTF-16. Replacing unit by unit would give two underscores
  // instead of one.
  QTest::newRow("symbol outside the basic plane is one character") << "🎵x"
                                                                   << "_x";
  QTest::newRow("fifty letters keep forty")
      << QString(50, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
  // 39 letters plus the double-struck A make 40 characters but 41 code units. Cutting at 40 units
  // would leave half a surrogate pair at the end.
  QTest::newRow("cut counts characters, not code units")
      << QString(39, QLatin1Char('a')) + QStringLiteral("𝔸bc")
      << QString(39, QLatin1Char('a')) + QStringLiteral("𝔸");
  QTest::newRow("empty") << ""
                         << "snapshot";
  // Three replaced characters leave three underscores. The fallback name is for an empty reason,
  // not for one without letters.
  QTest::newRow("only separators are kept as underscores") << " / "
                                                           << "___";
}

void TestSnapshots::sanitize_reason() {
  QFETCH(QString, reason);
  QFETCH(QString, expected);
  QCOMPARE(sanitize_snapshot_reason(reason), expected);
}

void TestSnapshots::file_name_from_time_and_reason() {
  QCOMPARE(snapshot_file_name(QStringLiteral("manual"), kTime),
           QStringLiteral("catalog_20260603_070809_manual.zip"));
  // A null reason takes the fallback as well, and 23:59:58 shows that hours run to 24, not 12.
  QCOMPARE(snapshot_file_name(QString(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))),
           QStringLiteral("catalog_20261231_235958_snapshot.zip"));
}

void TestSnapshots::archive_holds_present_files_in_order_data() {
  QTest::addColumn<QStringList>("present");   // files written into CACHE_DIR
  QTest::addColumn<QStringList>("expected");  // members, in archive order
  const QStringList all = all_members();
  QStringList reversed(all.rbegin(), all.rend());
  // Writing in reverse shows that the archive order comes from the member list and not from the
  // order in which files were created.
  QTest::newRow("all ten, written in reverse order") << reversed << all;
  QTest::newRow("only the catalog")
      << QStringList{"music_library.json"} << QStringList{"music_library.json"};
  QTest::newRow("gaps are skipped")
      << QStringList{"music_shortlist_cli.txt", "music_library_curation.json", "music_library.json"}
      << QStringList{"music_library.json", "music_library_curation.json",
                     "music_shortlist_cli.txt"};
  // With nothing to save, the snapshot still succeeds and leaves a readable archive without
  // entries.
  QTest::newRow("none: an empty archive") << QStringList{} << QStringList{};
}

void TestSnapshots::archive_holds_present_files_in_order() {
  QFETCH(QStringList, present);
  QFETCH(QStringList, expected);
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  QDir().mkpath(at->CACHE_DIR);
  for (const QString& name : present)
    test::write_file(at->CACHE_DIR + QLatin1Char('/') + name,
                     name.toUtf8() + QByteArray(2000, 'z'));  // compressible, tells files apart
  // Neither music, nor a folder named like a member, nor earlier snapshots go in.
  test::write_file(at->tracks_dir() + QStringLiteral("/song.ogg"), "music");
  // The name exists here but as a folder, so a bare existence check would wrongly pick it up. Rows
  // that write the real file skip this, since both cannot share one path.
  if (!present.contains(QStringLiteral("music_library.csv")))
    QDir().mkpath(at->CACHE_DIR + QStringLiteral("/music_library.csv"));
  test::write_file(at->snapshot_dir() + QStringLiteral("/catalog_old_builder.zip"), "old");

  const SnapshotOutcome outcome = take_catalog_snapshot(QStringLiteral("a b"), *at, kTime);
  QVERIFY2(outcome.path.has_value(), qPrintable(outcome.error));
  QCOMPARE(*outcome.path, at->snapshot_dir() + QStringLiteral("/catalog_20260603_070809_a_b.zip"));
  bool ok = false;
  const auto members = read_zip(*outcome.path, &ok);
  QVERIFY(ok);
  QCOMPARE(names_of(members), expected);
  for (const ZipMember& m : members) {
    // The 2000 repeated bytes shrink well, so a member that was merely stored would point to a
    // missing compression setting.
    QCOMPARE(m.method, zip_uint16_t(ZIP_CM_DEFLATE));
    QCOMPARE(m.data, m.name.toUtf8() + QByteArray(2000, 'z'));
  }
  // Looks at the first log line, so nothing else may be logged in the fresh folder before the
  // snapshot message.
  const QStringList log =
      QString::fromUtf8(test::read_file(at->APP_LOG_PATH)).split(QLatin1Char('\n'));
  QVERIFY(log[0].endsWith(QStringLiteral(" | Katalog-Snapshot: ") + *outcome.path));
}

// Equal second and reason give an equal file name. The later snapshot must replace the whole
// archive: adding to it would leave a doubled catalog entry or the old "first" content.
void TestSnapshots::same_second_same_reason_replaces() {
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  test::write_file(at->JSON_PATH, "first");
  const auto one = take_catalog_snapshot(QStringLiteral("delete"), *at, kTime);
  test::write_file(at->JSON_PATH, "second");
  test::write_file(at->SETTINGS_PATH, "{}");
  const auto two = take_catalog_snapshot(QStringLiteral("delete"), *at, kTime);
  // QVERIFY leaves the test on failure, so the paths below are dereferenced only when both exist.
  QVERIFY(one.path && two.path);
  QCOMPARE(*one.path, *two.path);
  QCOMPARE(QDir(at->snapshot_dir()).entryList(QDir::Files).size(), 1);
  bool ok = false;
  const auto members = read_zip(*two.path, &ok);
  QVERIFY(ok);
  QCOMPARE(names_of(members), (QStringList{"music_library.json", "sonvale_settings.json"}));
  QCOMPARE(members[0].data, QByteArray("second"));
}

// Tests run as root, so a file standing where a folder must be makes it unwritable.
void TestSnapshots::unwritable_backups_folder_data() {
  // Paths relative to CACHE_DIR. In the last row the file x forces a folder with exactly the name
  // that the archive for "delete" at kTime would get.
  QTest::addColumn<QString>("blocked");
  QTest::newRow("backups is a file") << "backups";
  QTest::newRow("snapshots is a file") << "backups/snapshots";
  QTest::newRow("archive name is a folder")
      << "backups/snapshots/catalog_20260603_070809_delete.zip/x";
}

void TestSnapshots::unwritable_backups_folder() {
  QFETCH(QString, blocked);
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  test::write_file(at->JSON_PATH, "{}");
  test::write_file(at->CACHE_DIR + QLatin1Char('/') + blocked, "in the way");

  const SnapshotOutcome outcome = take_catalog_snapshot(QStringLiteral("delete"), *at, kTime);
  QVERIFY(!outcome.path.has_value());
  QVERIFY(!outcome.error.isEmpty());
  const QString log = QString::fromUtf8(test::read_file(at->APP_LOG_PATH));
  // The log must carry the same text as the outcome, up to the end of the line.
  QVERIFY2(log.contains(QStringLiteral(" | Katalog-Snapshot fehlgeschlagen: ") + outcome.error +
                        QLatin1Char('\n')),
           qPrintable(log));
  // The success message has its colon right after "Katalog-Snapshot", so the failure message does
  // not match this search.
  QVERIFY(!log.contains(QStringLiteral("Katalog-Snapshot: ")));
  // The catalog is untouched and the caller can go on with it.
  QCOMPARE(test::read_file(at->JSON_PATH), QByteArray("{}"));
  if (!blocked.endsWith(QStringLiteral(".zip/x")))  // that row blocks one time stamp only
    QVERIFY(!create_catalog_snapshot(QStringLiteral("delete")).has_value());
}

// A working folder whose path is not ASCII, as a user's music folder often is.
void TestSnapshots::current_working_folder_snapshot() {
  test::WorkingFolder wf;
  const QString root = wf.root() + QStringLiteral("/Müsik ♪ 音楽");
  QVERIFY(QDir().mkpath(root));
  configure_paths(root);
  test::write_file(paths()->JSON_PATH, "{}");
  const auto path = create_catalog_snapshot(QStringLiteral("manual"));
  QVERIFY(path.has_value());
  QCOMPARE(QFileInfo(*path).absolutePath(), paths()->snapshot_dir());
  // create_catalog_snapshot takes no time argument, so the test can check only the shape of the
  // time stamp, not its digits.
  QVERIFY(QRegularExpression(QStringLiteral(R"(^catalog_\d{8}_\d{6}_manual\.zip$)"))
              .match(QFileInfo(*path).fileName())
              .hasMatch());
  bool ok = false;
  QCOMPARE(names_of(read_zip(*path, &ok)), QStringList{"music_library.json"});
  QVERIFY(ok);
}

QTEST_GUILESS_MAIN(TestSnapshots)
#include "test_snapshots.moc"
