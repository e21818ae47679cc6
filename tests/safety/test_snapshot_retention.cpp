/*
 * Checks which catalog snapshots are deleted as they age. The table tests work on file names
 * alone: one parses names, the other builds lists of ages and compares what snapshots_to_thin
 * returns. The remaining tests put files in a working folder and call take_catalog_snapshot, which
 * thins older snapshots after a new one unless the setting turns that off. Ages are measured from
 * the fixed kNow, so results do not depend on the real clock.
 */
#include <QtTest>

#include "core/foundation/paths.h"
#include "core/safety/snapshot_retention.h"
#include "core/safety/snapshots.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Noon matters for the day groups: 48 to 52 hours earlier is 12:00 back to 08:00 on 28 June, all
// within one calendar day.
const QDateTime kNow(QDate(2026, 6, 30), QTime(12, 0, 0));

// "hours ago:reason" as a snapshot file's name.
QString name_of(const QString& age_and_reason) {
  // "48:builder" moves back 172800 seconds and gives catalog_20260628_120000_builder.zip.
  // Fractions of an hour work, and a negative age lands after kNow.
  const QStringList parts = age_and_reason.split(':');
  return snapshot_file_name(parts[1], kNow.addSecs(-qint64(parts[0].toDouble() * 3600)));
}

std::vector<SnapshotFile> files_of(const QStringList& ages_and_reasons) {
  std::vector<SnapshotFile> files;
  // The parse result is dereferenced unchecked, so an entry must give a name that
  // parse_snapshot_file_name accepts.
  for (const QString& s : ages_and_reasons) files.push_back(*parse_snapshot_file_name(name_of(s)));
  return files;
}

}  // namespace

class TestSnapshotRetention : public QObject {
  Q_OBJECT
 private slots:
  void parse_name_data();
  void parse_name();
  void rules_data();
  void rules();
  void thinning_follows_each_snapshot();
  void setting_switches_thinning_off();
};

void TestSnapshotRetention::parse_name_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("reason");
  QTest::newRow("builder") << "catalog_20260603_070809_builder.zip" << true << "builder";
  // The reason is everything between the time and ".zip", so its own underscores must not split
  // it.
  QTest::newRow("reason with underscores")
      << "catalog_20260603_070809_catalog_recovery.zip" << true << "catalog_recovery";
  QTest::newRow("a backup is no snapshot") << "sonvale_backup_20260603_070809.zip" << false << "";
  // The digits have the right shape, but month 13 is no date, so matching the pattern is not
  // enough.
  QTest::newRow("impossible date") << "catalog_20261303_070809_builder.zip" << false << "";
  QTest::newRow("other suffix") << "catalog_20260603_070809_builder.zip.part" << false << "";
}

void TestSnapshotRetention::parse_name() {
  QFETCH(QString, name);
  QFETCH(bool, valid);
  QFETCH(QString, reason);
  // The folder prefix shows that a full path is accepted and only its last part is parsed.
  const auto parsed = parse_snapshot_file_name("/x/" + name);
  QCOMPARE(parsed.has_value(), valid);
  if (valid) QCOMPARE(parsed->reason, reason);
}

// Snapshots as "hours ago:reason"; `removed` lists those thinned.
void TestSnapshotRetention::rules_data() {
  QTest::addColumn<QStringList>("snapshots");
  QTest::addColumn<QStringList>("removed");
  // The first two share 30 June and still both stay, because grouping by day starts only after 24
  // hours.
  QTest::newRow("the last 24 hours all stay")
      << QStringList{"0:builder", "1:builder", "23.9:builder"} << QStringList{};
  // 2026-06-28 (two days ago): three builder runs; the newest of that day stays.
  QTest::newRow("older than a day: newest of each day")
      << QStringList{"0:builder", "48:builder", "50:builder", "52:builder", "72:builder"}
      << QStringList{"50:builder", "52:builder"};
  // 48 to 51 hours ago is all 28 June. The builder run at 48 is the newest there, so the one at 51
  // goes, while the manual and delete snapshots between them are spared.
  QTest::newRow("manual and delete always stay")
      << QStringList{"0:builder", "48:builder", "49:manual", "50:delete", "51:builder"}
      << QStringList{"51:builder"};
  QTest::newRow("newest of each reason stays, however old")
      << QStringList{"0:builder", "2000:compression", "2001:compression", "1000:builder"}
      << QStringList{"2001:compression"};
  // 40 and 41 days ago lie in one week (Thursday 2026-05-21 and Wednesday 2026-05-20).
  QTest::newRow("older than 30 days: newest of each week")
      << QStringList{"0:builder", "960:builder", "984:builder", "1200:builder"}
      << QStringList{"984:builder"};
  QTest::newRow("a time ahead of the clock stays")
      << QStringList{"-5:builder", "-6:builder", "0:builder"} << QStringList{};
}

void TestSnapshotRetention::rules() {
  QFETCH(QStringList, snapshots);
  QFETCH(QStringList, removed);
  QStringList expected;
  for (const QString& s : removed) expected << name_of(s);
  // Both lists are sorted before comparing, so the order in which snapshots_to_thin reports names
  // is left open.
  QStringList got = snapshots_to_thin(files_of(snapshots), kNow);
  got.sort();
  expected.sort();
  QCOMPARE(got, expected);
}

void TestSnapshotRetention::thinning_follows_each_snapshot() {
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  test::write_file(at->JSON_PATH, "{}");
  // These files are written just now and hold no zip data, so their age can come only from their
  // names.
  for (const char* s : {"48:builder", "50:builder", "52:builder"})
    test::write_file(at->snapshot_dir() + '/' + name_of(s), "old");
  test::write_file(at->snapshot_dir() + "/notes.zip", "not ours");
  // This has the same name as a snapshot that gets thinned, but sits one folder up and must
  // survive.
  test::write_file(at->BACKUP_DIR + '/' + name_of("52:builder"), "outside the snapshots folder");

  QVERIFY(take_catalog_snapshot(QStringLiteral("builder"), *at, kNow).path);
  QStringList left = QDir(at->snapshot_dir()).entryList(QDir::Files);
  left.sort();
  QStringList expected{name_of("0:builder"), name_of("48:builder"), "notes.zip"};
  expected.sort();
  QCOMPARE(left, expected);
  QVERIFY(QFileInfo::exists(at->BACKUP_DIR + '/' + name_of("52:builder")));
  // The count covers the runs 50 and 52 hours old, which give way to the one at 48 on the same
  // day.
  QVERIFY(QString::fromUtf8(test::read_file(at->APP_LOG_PATH))
              .contains("Katalog-Snapshots ausgedünnt: 2 entfernt"));
}

void TestSnapshotRetention::setting_switches_thinning_off() {
  test::WorkingFolder wf;
  configure_paths(wf.root());
  const auto at = paths();
  test::write_file(at->SETTINGS_PATH, R"({"snapshot_thinning": false})");
  // Both fall on 28 June, so with thinning on the older would go. Three files afterwards, these
  // and the new one, show that nothing was removed.
  for (const char* s : {"48:builder", "50:builder"})
    test::write_file(at->snapshot_dir() + '/' + name_of(s), "old");
  QVERIFY(!snapshot_thinning_enabled(*at));
  QVERIFY(take_catalog_snapshot(QStringLiteral("builder"), *at, kNow).path);
  QCOMPARE(QDir(at->snapshot_dir()).entryList(QDir::Files).size(), 3);
  // The same paths object now reports the new value, so the setting must be read from the file
  // again at each call.
  test::write_file(at->SETTINGS_PATH, R"({"snapshot_thinning": true})");
  QVERIFY(snapshot_thinning_enabled(*at));
}

QTEST_GUILESS_MAIN(TestSnapshotRetention)
#include "test_snapshot_retention.moc"
