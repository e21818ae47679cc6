// The scan's walk over real folder trees: what it finds, what it leaves out, links, unreadable
// folders, file roots, pause and cancel, and how often it reports.
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <thread>

#include "core/local_music/scan_walk.h"
#include "scan_tree.h"

using namespace sonvale;

namespace {

// Runs the folder walk over small trees in temporary folders and checks what reaches the sink, the
// totals it returns and how stop and pause act on it. This recorder keeps reports and found paths
// in the order they arrive, and its hook runs inside the found call, so a test can act on the
// control in the middle of a walk. The walk blocks until it is done, so results are read after it
// returns; only the pause case runs it on a thread and must join first. The last cases check how
// progress numbers and found files are turned into text.
struct Recorder : ScanSink {
  std::vector<ScanProgress> reports;
  std::vector<std::string> found_paths;
  std::function<void()> on_found;
  void progress(const ScanProgress& p) override { reports.push_back(p); }
  void found(const std::string& path) override {
    found_paths.push_back(path);
    if (on_found) on_found();
  }
  // Found paths relative to `root`, as a set (folders list in the system's order).
  std::set<QString> relative(const QString& root) const {
    // A set hides a path that was found twice, so tests that care about repeats must also check
    // the count or found_paths itself.
    std::set<QString> out;
    for (const auto& p : found_paths)
      out.insert(QDir(root).relativeFilePath(QString::fromStdString(p)));
    return out;
  }
};

std::vector<std::string> roots_of(const QStringList& list) {
  std::vector<std::string> roots;
  for (const QString& r : list) roots.push_back(r.toStdString());
  return roots;
}

// Each of the four system-named folders holds a music file, so a folder wrongly entered shows up
// as an extra find. They sit at different depths and in different case, and $recycle.bin lies
// beside deep.wav, which must still be found. A trailing slash makes an empty folder.
const QStringList kTree{"top.mp3",
                        "notes.txt",
                        "Album/01 Intro.FLAC",
                        "Album/cover.jpg",
                        "Album/Disc 2/02.ogg",
                        "a/b/c/deep.wav",
                        "Windows/sys.mp3",
                        "a/AppData/cache.mp3",
                        "a/b/PROGRAM FILES/setup.wma",
                        "a/b/c/$recycle.bin/old.mp3",
                        "empty/"};

}  // namespace

class TestScanWalk : public QObject {
  Q_OBJECT

 private slots:
  void walk_finds_music_and_leaves_system_folders_out_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<bool>("exclude_system");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<int>("skipped");
    // The 4 are Windows, AppData, PROGRAM FILES and $recycle.bin, each counted once as a folder,
    // not by the files in it.
    QTest::newRow("recursive, system out")
        << true << true
        << QStringList{"top.mp3", "Album/01 Intro.FLAC", "Album/Disc 2/02.ogg", "a/b/c/deep.wav"}
        << 4;
    // With the filter off, the same folders are walked like any other and nothing counts as
    // skipped.
    QTest::newRow("recursive, everything") << true << false
                                           << QStringList{"top.mp3",
                                                          "Album/01 Intro.FLAC",
                                                          "Album/Disc 2/02.ogg",
                                                          "a/b/c/deep.wav",
                                                          "Windows/sys.mp3",
                                                          "a/AppData/cache.mp3",
                                                          "a/b/PROGRAM FILES/setup.wma",
                                                          "a/b/c/$recycle.bin/old.mp3"}
                                           << 0;
    // Without recursion only the root is listed; its system-named subfolders still count.
    QTest::newRow("root only") << false << true << QStringList{"top.mp3"} << 1;
  }
  void walk_finds_music_and_leaves_system_folders_out() {
    QFETCH(bool, recursive);
    QFETCH(bool, exclude_system);
    QFETCH(QStringList, found);
    QFETCH(int, skipped);
    QTemporaryDir dir;
    test::make_tree(dir.path(), kTree);
    Recorder sink;
    ScanControl control;
    const ScanTotals totals =
        walk_music_folders({dir.path().toStdString()}, {recursive, exclude_system}, control, sink);
    QCOMPARE(sink.relative(dir.path()), std::set<QString>(found.begin(), found.end()));
    // The count catches a file reported twice, which the set comparison above would miss.
    QCOMPARE(totals.found, std::int64_t(found.size()));
    QCOMPARE(totals.skipped, std::int64_t(skipped));
    QVERIFY(!totals.cancelled);
    QVERIFY(!sink.reports.empty());
    QCOMPARE(sink.reports.back().current, std::string());  // the closing report
    // The closing report carries the final count, so a display fed only by reports ends on the
    // same number as the totals.
    QCOMPARE(sink.reports.back().processed, totals.processed);
  }

  void walk_goes_depth_first_in_listing_order() {
    QTemporaryDir dir;
    // One folder per level, so the listing order cannot vary.
    test::make_tree(dir.path(), {"a/1.mp3", "a/b/2.mp3", "a/b/c/3.mp3"});
    QTemporaryDir second;
    test::make_tree(second.path(), {"x/4.mp3"});
    Recorder sink;
    ScanControl control;
    // Default options go into subfolders. The roots are walked in the order given, and the first
    // is finished before the second begins.
    const ScanTotals totals =
        walk_music_folders(roots_of({dir.path(), second.path()}), {}, control, sink);
    QCOMPARE(
        sink.found_paths,
        (std::vector<std::string>{
            dir.filePath("a/1.mp3").toStdString(), dir.filePath("a/b/2.mp3").toStdString(),
            dir.filePath("a/b/c/3.mp3").toStdString(), second.filePath("x/4.mp3").toStdString()}));
    // Files do not add to this number. The first tree counts its root, a, a/b and a/b/c; the
    // second counts its root and x.
    QCOMPARE(totals.processed, std::int64_t(4 + 2));  // the folders and both roots
  }

  void links_are_not_followed() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"music/a.mp3", "music/sub/b.mp3"});
    // A loop back to the top, a link to a folder and a link to a music file.
    QVERIFY(QFile::link(dir.path(), dir.filePath("music/sub/loop")));
    QVERIFY(QFile::link(dir.filePath("music/sub"), dir.filePath("music/again")));
    QVERIFY(QFile::link(dir.filePath("music/a.mp3"), dir.filePath("music/alias.mp3")));
    Recorder sink;
    ScanControl control;
    walk_music_folders({dir.path().toStdString()}, {}, control, sink);
    // A followed link would give a path of its own, such as music/again/b.mp3, so comparing names
    // is enough to show that none was followed.
    QCOMPARE(sink.relative(dir.path()), (std::set<QString>{"music/a.mp3", "music/sub/b.mp3"}));
  }

  void a_linked_root_is_walked() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"real/a.mp3"});
    // The rule for links applies to what lies below a root; a root that is itself a link to a
    // folder is still walked.
    QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("root")));
    Recorder sink;
    ScanControl control;
    walk_music_folders({dir.filePath("root").toStdString()}, {}, control, sink);
    QCOMPARE(sink.found_paths.size(), std::size_t(1));
  }

  void unreadable_folder_is_passed_over() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"open/a.mp3", "locked/secret.mp3", "locked/inner/b.mp3", "z.mp3"});
    const QString locked = dir.filePath("locked");
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // The guard runs on every way out, including a failed check or a skip, which return early. It
    // is declared after the temporary folder and so runs before that folder is deleted; without
    // the permissions back, the locked part could not be removed.
    const auto restore = qScopeGuard([&] {
      QFile::setPermissions(
          locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    // Declared last of the three, so it ends before the permissions are restored and the tree is
    // removed.
    test::AccessChecksEnforced enforced;
    // The folder holds two entries, so seeing any of them means the permissions do not bind this
    // process and the test would prove nothing.
    if (QDir(locked).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() > 0)
      QSKIP("this process reads folders without permission (privileged and unable to drop that)");
    Recorder sink;
    ScanControl control;
    const ScanTotals totals = walk_music_folders({dir.path().toStdString()}, {}, control, sink);
    QCOMPARE(sink.relative(dir.path()), (std::set<QString>{"open/a.mp3", "z.mp3"}));
    QVERIFY(!totals.cancelled);
  }

  void roots_that_are_files_or_missing() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"one.Mp3", "two.txt", "Windows/inside.mp3"});
    Recorder sink;
    ScanControl control;
    const ScanTotals totals =
        walk_music_folders(roots_of({dir.filePath("one.Mp3"), dir.filePath("two.txt"),
                                     dir.filePath("missing"), dir.filePath("Windows")}),
                           {}, control, sink);
    QCOMPARE(sink.found_paths, std::vector<std::string>{dir.filePath("one.Mp3").toStdString()});
    // Every root counts as processed, even the missing one, the text file and the system folder
    // that is not entered.
    QCOMPARE(totals.processed, std::int64_t(4));
    QCOMPARE(totals.skipped, std::int64_t(1));  // a system-named root is left out too
  }

  void nested_roots_find_a_file_twice() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"Music/inner/song.mp3"});
    Recorder sink;
    ScanControl control;
    walk_music_folders(roots_of({dir.path(), dir.filePath("Music/inner")}), {}, control, sink);
    // The walk does not remove repeats: the song is reached once from the top and once from the
    // inner root, with the same path text. Whoever takes the finds must deal with that.
    QCOMPARE(sink.found_paths.size(), std::size_t(2));
    QCOMPARE(sink.found_paths[0], sink.found_paths[1]);
  }

  void cancel_stops_the_walk() {
    QTemporaryDir dir;
    QStringList many;
    for (int i = 0; i < 50; ++i) many << QStringLiteral("f%1/song.mp3").arg(i);
    test::make_tree(dir.path(), many);
    Recorder sink;
    ScanControl control;
    // The stop comes from inside the found call, on the walk's own thread, so the walk must bear
    // being stopped while it is reporting.
    sink.on_found = [&] { control.stop(); };
    const ScanTotals totals = walk_music_folders({dir.path().toStdString()}, {}, control, sink);
    QVERIFY(totals.cancelled);
    // All 50 folders hold a song, so a find count of 1 shows that the walk ended right after the
    // stop.
    QCOMPARE(totals.found, std::int64_t(1));
    // A cancelled walk still sends its closing report, the one with an empty path.
    QCOMPARE(sink.reports.back().current, std::string());
  }

  void cancel_while_paused_ends_the_walk() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"a/song.mp3"});
    Recorder sink;
    ScanControl control;
    // Set before the thread starts, so the walk cannot process a single folder first; the check
    // for 0 below depends on this.
    control.pause = true;
    ScanTotals totals;
    std::thread worker(
        [&] { totals = walk_music_folders({dir.path().toStdString()}, {}, control, sink); });
    control.stop();  // whenever the walk looks next, it sees the cancel
    // The thread writes totals and the sink, so neither may be read before the join.
    worker.join();
    QVERIFY(totals.cancelled);
    QCOMPARE(totals.processed, std::int64_t(0));
    // The cancel must leave the pause flag down as well; a walk that kept waiting on it would
    // never end.
    QVERIFY(!control.pause);
  }

  void progress_is_reported_at_most_every_quarter_second() {
    QTemporaryDir dir;
    QString chain;
    // Nine folders, one inside the other, make ten paths together with the root.
    for (int i = 0; i < 9; ++i) chain += QStringLiteral("d%1/").arg(i);
    test::make_tree(dir.path(), {chain});
    // Each look at the clock moves it on by 0.1 s: a report is due on every third path.
    double now = 0;
    // After a report, the next two looks come 0.1 and 0.2 s later, which is too early; the third
    // comes at 0.3 s, past the quarter second.
    const ScanClock clock = [&] { return (now += 0.1); };
    Recorder sink;
    ScanControl control;
    const ScanTotals totals =
        walk_music_folders({dir.path().toStdString()}, {}, control, sink, clock);
    QCOMPARE(totals.processed, std::int64_t(10));
    std::vector<std::int64_t> processed;
    for (const auto& r : sink.reports) processed.push_back(r.processed);
    // The first path is reported at once, then every third: 1, 4, 7, 10. The second 10 is the
    // closing report, sent whatever the clock says.
    QCOMPARE(processed, (std::vector<std::int64_t>{1, 4, 7, 10, 10}));
    QCOMPARE(sink.reports.front().current, dir.path().toStdString());
  }

  // The maximum is processed plus pending, as in 20 + 40 = 60, but at least 1, so the range is
  // never empty at the start. For the estimate, 20 folders in 10 s make 0.5 s each, so 40 pending
  // need 20 s. Ten folders in 4 s are still too little to estimate from, and with nothing pending
  // there is nothing to estimate.
  void progress_view_data() {
    QTest::addColumn<int>("processed");
    QTest::addColumn<int>("pending");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("found_line");
    QTest::newRow("start") << 0 << 0 << 0.0 << 1 << "Found: 3    ETA: calculating";
    QTest::newRow("ten folders") << 10 << 5 << 4.0 << 15 << "Found: 3    ETA: calculating";
    QTest::newRow("estimate") << 20 << 40 << 10.0 << 60 << "Found: 3    ETA: 20s";
    QTest::newRow("nothing pending") << 20 << 0 << 10.0 << 20 << "Found: 3    ETA: calculating";
  }
  void progress_view() {
    QFETCH(int, processed);
    QFETCH(int, pending);
    QFETCH(double, elapsed);
    QFETCH(int, maximum);
    QFETCH(QString, found_line);
    // The values are processed, pending, found and the current path, in that order; the 3 is what
    // the found line shows.
    const ScanProgressView view = scan_progress_view({processed, pending, 3, "/x"}, elapsed, "en");
    QCOMPARE(view.maximum, maximum);
    QCOMPARE(view.value, processed);
    QCOMPARE(view.found_line, found_line);
    QCOMPARE(view.current_line, std::optional<QString>("Current: /x"));
    // The closing report has an empty path, which must give no line at all, not a label with
    // nothing after it.
    QVERIFY(!scan_progress_view({processed, pending, 3, ""}, elapsed, "de").current_line);
  }

  void found_file_row_reads_size_and_time() {
    QTemporaryDir dir;
    // One and a half times 1024 * 1024 bytes, so "1.50" shows that a megabyte is counted in powers
    // of two and printed with two decimals.
    test::make_tree(dir.path(), {"a.mp3"}, QByteArray(3 * 1024 * 1024 / 2, 'x'));
    const FoundFile row = found_file_row(dir.filePath("a.mp3"));
    QCOMPARE(row.size_mb, QStringLiteral("1.50"));
    // The time of the file changes with each run, so only the length is checked; 19 characters fit
    // a form like "2026-12-21 10:00:00".
    QCOMPARE(row.modified.size(), 19);
    // A file that vanished after it was found still gives a row, with size zero and no time.
    const FoundFile gone = found_file_row(dir.filePath("gone.mp3"));
    QCOMPARE(gone.size_mb, QStringLiteral("0.00"));
    QCOMPARE(gone.modified, QString());
  }
};

QTEST_GUILESS_MAIN(TestScanWalk)
#include "test_scan_walk.moc"
