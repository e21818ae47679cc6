// Music extensions, system folder names, scope roots and the window's first scope.
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/local_music/scan_scope.h"
#include "platform/platform.h"
#include "scan_tree.h"

using namespace sonvale;

// Checks the rules that decide where a scan looks and what it takes: which names are music, which
// folders belong to the system, how a list of roots is cleaned up and which scope the window
// starts with. The name rules run as tables over plain text, while the root tests make real
// folders. A temporary home is put in place before the first test, because home folders are looked
// up through the environment. Tests add folders to that home and do not clear it, so a new test
// should not expect it to be empty.
class TestScanScope : public QObject {
  Q_OBJECT
  QTemporaryDir home_;

 private slots:
  void initTestCase() {
    // Scope roots come from the home folder's standard folders: a home of the test's own.
    qputenv("HOME", home_.path().toUtf8());
    // On Linux, Qt reads the places of Music, Downloads and Documents from a file in the
    // configuration folder. Setting HOME alone would not do if this variable already pointed to
    // the user's own settings.
    qputenv("XDG_CONFIG_HOME", QDir(home_.path()).filePath(".config").toUtf8());
  }

  // Only the last suffix counts, in any case: "a.b.flac" is music, "song.mp3.part" is not. A name
  // that is nothing but a suffix, such as ".mp3", has no stem and is left out.
  void music_file_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("music");
    QTest::newRow("mp3") << "song.mp3" << true;
    QTest::newRow("upper case") << "Song.MP3" << true;
    QTest::newRow("two dots") << "a.b.flac" << true;
    QTest::newRow("aiff") << "take.AIFF" << true;
    QTest::newRow("opus") << "x.opus" << true;
    QTest::newRow("text") << "notes.txt" << false;
    QTest::newRow("no suffix") << "mp3" << false;
    QTest::newRow("hidden name only") << ".mp3" << false;
    QTest::newRow("trailing dot") << "song.mp3." << false;
    QTest::newRow("suffix inside") << "song.mp3.part" << false;
  }
  void music_file_names() {
    QFETCH(QString, name);
    QFETCH(bool, music);
    QCOMPARE(is_music_file_name(name.toStdString()), music);
  }

  // Two kinds of rule meet here. Names such as AppData count at any depth and in any case, but
  // only as the whole name, so "windows98" is free. Names such as proc count only directly below
  // the root.
  void system_folders_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("system");
    QTest::newRow("windows any case") << "/data/WiNdOwS" << true;
    QTest::newRow("appdata deep") << "/home/u/a/b/AppData" << true;
    QTest::newRow("program files x86") << "/c/Program Files (x86)" << true;
    QTest::newRow("recycle bin") << "/d/$Recycle.Bin" << true;
    QTest::newRow("similar name") << "/music/windows98" << false;
    QTest::newRow("drive root") << "/" << false;
    QTest::newRow("linux proc") << "/proc" << true;
    QTest::newRow("proc elsewhere") << "/home/u/proc" << false;
    QTest::newRow("run below root only") << "/run" << true;
  }
  void system_folders() {
    QFETCH(QString, path);
    QFETCH(bool, system);
    const std::string p = path.toStdString();
    // The function takes the folder's own name beside the full path: "/home/u/proc" gives "proc",
    // and the root passes an empty name.
    const std::string name = p == "/" ? std::string() : p.substr(p.rfind('/') + 1);
    QCOMPARE(is_system_folder(p, name), system);
  }

  void unique_existing_paths_keeps_first_of_each_folder() {
    QTemporaryDir dir;
    test::make_tree(dir.path(), {"Music/", "music/", "other/"});
    QVERIFY(QFile::link(dir.filePath("Music"), dir.filePath("link")));
    const QString music = dir.filePath("Music");
    // Seven entries come down to three. The missing folder and the empty text drop out, and the
    // link and the trailing slash both lead to Music, which is already kept. The rest stay in the
    // order given.
    const QStringList kept =
        unique_existing_paths({dir.filePath("other"), music, dir.filePath("missing"),
                               dir.filePath("link"), music + "/", dir.filePath("music"), ""});
    // File names keep their case here, so "music" is a folder of its own.
    QCOMPARE(platform::file_names_ignore_case(), false);
    // Kept paths come back in canonical form, so the expected ones are resolved the same way; the
    // temporary folder may itself lie behind a link.
    QCOMPARE(kept, QStringList({QFileInfo(dir.filePath("other")).canonicalFilePath(),
                                QFileInfo(music).canonicalFilePath(),
                                QFileInfo(dir.filePath("music")).canonicalFilePath()}));
  }

  void unique_existing_paths_expands_home() {
    QDir(home_.path()).mkpath("Tunes");
    QCOMPARE(unique_existing_paths({"~/Tunes"}),
             QStringList{QFileInfo(home_.filePath("Tunes")).canonicalFilePath()});
  }

  // Outer blanks go first, then a pair of quotes around the whole text. A single quote mark inside
  // a path is part of the name and stays.
  void normalize_custom_root_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("root");
    QTest::newRow("blanks") << "  /srv/music  "
                            << "/srv/music";
    QTest::newRow("quoted") << " \"/srv/my music\" "
                            << "/srv/my music";
    QTest::newRow("quote inside kept") << "/srv/a\"b"
                                       << "/srv/a\"b";
    // Drive letters exist only where file names have drives.
    QTest::newRow("bare letter") << "D:" << (platform::native_separator() == '\\' ? "D:\\" : "D:");
  }
  void normalize_custom_root() {
    QFETCH(QString, text);
    QFETCH(QString, root);
    // The qualifier is needed: this slot has the same name and would hide the function under test.
    QCOMPARE(sonvale::normalize_custom_root(text), root);
  }

  void common_music_roots_of_each_scope() {
    test::make_tree(home_.path(), {"Music/", "Downloads/", "Documents/"});
    const QString home = QFileInfo(home_.path()).canonicalFilePath();
    // Order matters in these lists: Music leads for "windows", while "documents" puts Documents in
    // front of the same two.
    QCOMPARE(common_music_roots("windows"), QStringList({home + "/Music", home + "/Downloads"}));
    QCOMPARE(common_music_roots("documents"),
             QStringList({home + "/Documents", home + "/Music", home + "/Downloads"}));
    // A blank path gives no roots at all; it must not turn into the home or the current folder.
    QCOMPARE(common_music_roots("folder", ""), QStringList());
    QCOMPARE(common_music_roots("partition", "   "), QStringList());
    QCOMPARE(common_music_roots("folder", "\"" + home + "/Music\""), QStringList{home + "/Music"});
    QCOMPARE(common_music_roots("folder", home + "/nothing"), QStringList());
    // An unknown scope gives nothing even when the path beside it exists.
    QCOMPARE(common_music_roots("unknown", home), QStringList());
    const QStringList drives = common_music_roots("all");
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.first(), QStringLiteral("/"));
    QCOMPARE(drives, windows_drive_roots());
  }

  // An existing path turns "windows" and "documents" into "folder", but leaves "partition" and
  // "all" alone. An unknown key without a path falls back to "windows".
  void initial_scope_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("path_exists");
    QTest::addColumn<QString>("scope");
    QTest::newRow("windows without path") << "windows" << false << "windows";
    QTest::newRow("windows with folder") << "windows" << true << "folder";
    QTest::newRow("documents with folder") << "documents" << true << "folder";
    QTest::newRow("partition stays") << "partition" << true << "partition";
    QTest::newRow("all stays") << "all" << true << "all";
    QTest::newRow("unknown key") << "drives" << false << "windows";
  }
  void initial_scope() {
    QFETCH(QString, stored);
    QFETCH(bool, path_exists);
    QFETCH(QString, scope);
    // The home folder serves as the path that exists; "gone" is never made.
    const QString path = path_exists ? home_.path() : home_.filePath("gone");
    QCOMPARE(initial_scan_scope(stored, path), scope);
  }
};

QTEST_GUILESS_MAIN(TestScanScope)
#include "test_scan_scope.moc"
