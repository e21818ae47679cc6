// Links and ".." around every clean-up, delete and overwrite of the program's own files: a
// file outside the working folder that a link or a path trick names is never removed or
// written, whichever clean-up meets it.
#include <QDateTime>
#include <QDir>
#include <QtTest>

#include "core/foundation/atomic_file.h"
#include "core/foundation/paths.h"
#include "core/safety/snapshot_retention.h"
#include "core/storage/compression_attempts.h"
#include "core/storage/storage_size.h"
#include "generator/exports/exports.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Compared at the end of each case, so a rewritten file is noticed as well as a removed one.
const QByteArray kVictim = "outside content that must survive";

// A working folder, and a file outside it that the case's links and paths point at.
struct Folders {
  // The two temporary folders are separate, so nothing in `outside` belongs to the program except
  // through a link a case sets up.
  test::WorkingFolder work;
  QTemporaryDir outside;
  std::shared_ptr<const PathGlobals> at;
  Folders() {
    // The paths must be configured before paths() is called, or `at` would not describe this
    // working folder.
    configure_paths(work.root());
    at = paths();
    test::write_file(victim(), kVictim);
    // A folder with a file in it, for the case where the whole tracks folder is a link and a
    // recursive delete could walk through it.
    QDir().mkpath(outside.filePath("folder"));
    test::write_file(outside.filePath("folder/inside.mp3"), kVictim);
  }
  QString victim() const { return outside.filePath("victim.mp3"); }
  // Creates the parent folder first, since a link cannot be made in a missing one. The name itself
  // must still be free: QFile::link does not replace an existing entry.
  void link(const QString& target, const QString& at_path) const {
    QDir().mkpath(QFileInfo(at_path).absolutePath());
    QVERIFY2(QFile::link(target, at_path), qPrintable(at_path));
  }
};

}  // namespace

// Each row pairs one link or path with one clean-up. The link is placed first, the clean-up runs
// over it, and the files outside are then compared with their first content.
class TestHostilePaths : public QObject {
  Q_OBJECT
 private slots:
  void clean_ups_leave_outside_files_data();
  void clean_ups_leave_outside_files();
};

void TestHostilePaths::clean_ups_leave_outside_files_data() {
  // Both strings are matched by the plain comparisons in the test below. A new row must use a text
  // found there, because an unmatched one runs no step.
  QTest::addColumn<QString>("cleanup");
  QTest::addColumn<QString>("setup");
  QTest::newRow("cache clean-up: tracks folder is a link out") << "cache folders"
                                                               << "tracks link";
  QTest::newRow("cache clean-up: a link out inside the tracks") << "cache folders"
                                                                << "link in tracks";
  QTest::newRow("cache clean-up: previews through ..") << "cache folders"
                                                       << "previews dotdot";
  QTest::newRow("snapshot thinning: a link named like a snapshot") << "thin snapshots"
                                                                   << "snapshot links";
  QTest::newRow("export leftovers: a link named like a leftover") << "export leftovers"
                                                                  << "leftover link";
  QTest::newRow("compression leftovers: a link named like a part file") << "partial files"
                                                                        << "part link";
  QTest::newRow("atomic write over a link") << "atomic write"
                                            << "settings link";
  QTest::newRow("unreadable settings kept aside through a link") << "keep unreadable"
                                                                 << "settings link";
}

void TestHostilePaths::clean_ups_leave_outside_files() {
  QFETCH(QString, cleanup);
  QFETCH(QString, setup);
  Folders f;
  const QString tracks = f.at->tracks_dir();
  if (setup == "tracks link") f.link(f.outside.filePath("folder"), tracks);
  if (setup == "link in tracks") f.link(f.victim(), tracks + "/song.mp3");
  // From assets/music_cache the three ".." climb to "assets", to the root and to the root's
  // parent, where the outside folder is looked up by name. The link target therefore begins inside
  // the cache and still ends outside it.
  if (setup == "previews dotdot")
    f.link(f.at->CACHE_DIR + "/../../../" + QFileInfo(f.outside.path()).fileName(),
           f.at->CACHE_DIR + "/previews");
  if (setup == "snapshot links") {
    // Old enough and many of one reason, so thinning would pick them if it took links.
    for (int day = 1; day <= 9; ++day)
      f.link(f.victim(), f.at->snapshot_dir() +
                             QStringLiteral("/catalog_2020010%1_000000_builder.zip").arg(day));
  }
  if (setup == "leftover link")
    f.link(f.victim(), f.at->CACHE_DIR + "/music_library.html.4242.tmp");
  // The name is that of song.mp3 without its ending plus "_sonvale.part.opus"; the clean-up below
  // is asked about that same song.mp3.
  if (setup == "part link") f.link(f.victim(), tracks + "/song_sonvale.part.opus");
  if (setup == "settings link") f.link(f.victim(), f.at->SETTINGS_PATH);

  // Success is required here: meeting a link must not make the clean-up fail either.
  if (cleanup == "cache folders") QVERIFY(delete_music_cache_folders(*f.at).has_value());
  if (cleanup == "thin snapshots") (void)thin_snapshots(*f.at, QDateTime::currentDateTime());
  if (cleanup == "export leftovers") (void)generator::remove_leftover_temps(f.at->CACHE_DIR);
  if (cleanup == "partial files") {
    test::write_file(tracks + "/song.mp3", "audio");
    remove_stale_partial_files(tracks + "/song.mp3", f.at->CACHE_DIR);
  }
  if (cleanup == "atomic write") {
    // Writing through the link would put "{}" into the outside file, which the comparison at the
    // end would show.
    QVERIFY(write_file_atomic(f.at->SETTINGS_PATH, "{}"));
    // The link itself was replaced by the new file.
    QVERIFY(!QFileInfo(f.at->SETTINGS_PATH).isSymLink());
    QCOMPARE(test::read_file(f.at->SETTINGS_PATH), QByteArray("{}"));
  }
  if (cleanup == "keep unreadable") (void)keep_unreadable_file(f.at->SETTINGS_PATH);

  // Both outside files are checked in every case, also when the link names just one of them.
  QCOMPARE(test::read_file(f.victim()), kVictim);
  QCOMPARE(test::read_file(f.outside.filePath("folder/inside.mp3")), kVictim);
}

QTEST_GUILESS_MAIN(TestHostilePaths)
#include "test_hostile_paths.moc"
