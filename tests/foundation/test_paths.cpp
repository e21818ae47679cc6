/*
 * Exercises the path functions against real files in temporary folders: choosing a project root,
 * root hint files, the configured path set, the cache file check, sizes, file URLs and tree
 * copying. Slots ending in _data supply rows that the slot of the matching name reads with QFETCH.
 * configure_paths changes process-wide state that paths(), relative_to_root and safe_cache_file
 * then read, so tests that depend on it first configure their own folder. Expected paths are
 * mostly canonical, because a temporary folder may itself be reached through a link.
 */
#include <sys/stat.h>

#include <QtTest>

#include "core/foundation/paths.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Makes base/name and returns its canonical path, so that results can be compared as plain
// strings. The folder has to exist before the last line, since canonicalFilePath gives an empty
// string for a missing path.
QString make_root(const QTemporaryDir& base, const QString& name, bool with_catalog) {
  const QString root = base.filePath(name);
  QDir().mkpath(root);
  // Only root itself exists so far; write_file has to create assets/music_cache on the way.
  if (with_catalog)
    test::write_file(root + QStringLiteral("/assets/music_cache/music_library.json"), "{}");
  return QFileInfo(root).canonicalFilePath();
}

}  // namespace

// Qt Test finds its tests through these private slots and runs them in the order of declaration. A
// test that is not declared here as a slot is not run.
class TestPaths : public QObject {
  Q_OBJECT
 private slots:
  void project_root_candidates_data();
  void project_root_candidates();
  void hint_files();
  void configure_paths_sets_every_global();
  void relative_to_root();
  void safe_cache_file_data();
  void safe_cache_file();
  void sizes_and_urls();
  void copy_tree_merges_and_overwrites();
  void copy_tree_into_a_folder_below_itself();
  void hint_anchors_include_the_user_folder();
  void copy_tree_follows_links_data();
  void copy_tree_follows_links();
};

// Each row names which candidates exist and which of them hold a catalog; the expected winner
// is given by name.
void TestPaths::project_root_candidates_data() {
  QTest::addColumn<QString>("env");           // "", or a folder name
  QTest::addColumn<QString>("app_hint");      // hint in the program folder
  QTest::addColumn<QString>("cwd_hint");      // hint in the current folder
  QTest::addColumn<QStringList>("catalogs");  // folders holding a catalog
  // True makes the default folder without a catalog. Naming "default" among the catalogs also
  // makes it.
  QTest::addColumn<bool>("default_exists");
  QTest::addColumn<bool>("create_default");
  QTest::addColumn<QString>("expected");
  // Both folders hold a catalog, so the row shows that the environment is asked before any hint.
  QTest::newRow("env wins") << "env"
                            << "hinted"
                            << "" << QStringList{"env", "hinted"} << true << false << "env";
  QTest::newRow("env without catalog skipped")
      << "env"
      << "hinted"
      << "" << QStringList{"hinted"} << true << false << "hinted";
  // Both hinted folders hold a catalog, so only the order of the anchors decides.
  QTest::newRow("app hint before cwd hint")
      << ""
      << "hinted"
      << "other" << QStringList{"hinted", "other"} << true << false << "hinted";
  // A hint to a folder without a catalog does not end the search; the next anchor's hint is still
  // tried.
  QTest::newRow("cwd hint when app hint lacks catalog")
      << ""
      << "hinted"
      << "other" << QStringList{"other"} << true << false << "other";
  QTest::newRow("default folder with catalog")
      << ""
      << ""
      << "" << QStringList{"default"} << true << false << "default";
  // The default folder exists here too, but without a catalog it is passed over for the current
  // folder.
  QTest::newRow("current folder with catalog")
      << ""
      << ""
      << "" << QStringList{"cwd"} << true << false << "cwd";
  QTest::newRow("app folder with catalog") << ""
                                           << ""
                                           << "" << QStringList{"app"} << true << false << "app";
  // The folder named by the environment exists, yet without a catalog it is not even the fallback;
  // the default folder is.
  QTest::newRow("no catalog, default exists") << "env"
                                              << ""
                                              << "" << QStringList{} << true << false << "default";
  // This row and the next differ only in create_default: without it the program folder is the last
  // resort, with it the default folder is created.
  QTest::newRow("no catalog, no default") << ""
                                          << ""
                                          << "" << QStringList{} << false << false << "app";
  QTest::newRow("no catalog, default is made") << ""
                                               << ""
                                               << "" << QStringList{} << false << true << "default";
}

void TestPaths::project_root_candidates() {
  QFETCH(QString, env);
  QFETCH(QString, app_hint);
  QFETCH(QString, cwd_hint);
  QFETCH(QStringList, catalogs);
  QFETCH(bool, default_exists);
  QFETCH(bool, create_default);
  QFETCH(QString, expected);

  QTemporaryDir base;
  // "default" is left out because whether it exists is part of the case; these five folders exist
  // in every row.
  const QStringList names{"env", "hinted", "other", "cwd", "app"};
  QMap<QString, QString> folder;
  for (const QString& n : names) folder[n] = make_root(base, n, catalogs.contains(n));
  const QString default_folder = base.filePath(QStringLiteral("default"));
  if (default_exists || catalogs.contains(QStringLiteral("default")))
    make_root(base, QStringLiteral("default"), catalogs.contains(QStringLiteral("default")));

  const QString app_anchor = folder["app"];
  const QString cwd_anchor = folder["cwd"];
  if (!app_hint.isEmpty())
    test::write_file(app_anchor + QStringLiteral("/sonvale_root.txt"),
                     folder[app_hint].toUtf8() + "\n");
  // The blanks and the extra line break around the path check that a hint is trimmed when it is
  // read.
  if (!cwd_hint.isEmpty())
    test::write_file(cwd_anchor + QStringLiteral("/sonvale_root.txt"),
                     "  " + folder[cwd_hint].toUtf8() + "\n\n");

  RootCandidateSources s;
  // The blanks check trimming of the environment value as well. A row without env passes a null
  // string.
  s.env_root = env.isEmpty() ? QString() : QStringLiteral("  ") + folder[env] + QStringLiteral(" ");
  // The order matters: the program folder's hint is read before the current folder's.
  s.anchors = {app_anchor, cwd_anchor};
  s.default_folder = default_folder;
  s.create_default = create_default;
  s.current_dir = cwd_anchor;
  s.app_dir = app_anchor;
  // This is worked out before project_root runs, when the default folder may not exist yet. Its
  // canonical path would then be empty, so the absolute path is used.
  const QString want = expected == QStringLiteral("default")
                           ? QFileInfo(default_folder).absoluteFilePath()
                           : folder[expected];
  QCOMPARE(project_root(s), want);
  // Returning the right path is not enough; the call must also have made the folder.
  if (create_default && expected == QStringLiteral("default"))
    QVERIFY(QFileInfo(default_folder).isDir());
}

void TestPaths::hint_files() {
  QTemporaryDir a, b, target;
  test::write_file(a.filePath(QStringLiteral("sonvale_root.txt")), "   \n\t\n");  // blank: ignored
  // 200000 bytes without a line break: a file this large must be ignored rather than taken as a
  // path.
  test::write_file(b.filePath(QStringLiteral("sonvale_root.txt")),
                   QByteArray(200000, 'x'));  // huge
  QVERIFY(read_root_hints({a.path(), b.path(), QStringLiteral("/nonexistent/anchor")}).isEmpty());

  write_project_root_hint(target.path(), {a.path(), b.path()});
  // A hint is the canonical path in UTF-8 with one line break, compared byte for byte.
  const QByteArray expected = QFileInfo(target.path()).canonicalFilePath().toUtf8() + "\n";
  QCOMPARE(test::read_file(a.filePath(QStringLiteral("sonvale_root.txt"))), expected);
  // One entry is returned for each anchor, even when both name the same folder; duplicates are
  // kept.
  QCOMPARE(
      read_root_hints({a.path(), b.path()}),
      QStringList({QString::fromUtf8(expected.trimmed()), QString::fromUtf8(expected.trimmed())}));
  // Writing over existing hints succeeds, and the result lists the written files in the order of
  // the anchors.
  QCOMPARE(write_project_root_hint(target.path(), {a.path(), b.path()}),
           QStringList({a.filePath(QStringLiteral("sonvale_root.txt")),
                        b.filePath(QStringLiteral("sonvale_root.txt"))}));
  // A read-only anchor is skipped without complaint, and the caller learns nothing was written.
  QCOMPARE(write_project_root_hint(target.path(), {QStringLiteral("/proc/no-such-anchor")}),
           QStringList());
  // The per-user folder is made when it is missing.
  const QString user = a.filePath(QStringLiteral("config/Sonvale"));
  QCOMPARE(write_project_root_hint(target.path(), {user}).size(), 1);
  QCOMPARE(test::read_file(user + QStringLiteral("/sonvale_root.txt")), expected);
}

// The per-user hint is read after the program folder's and before the current folder's, so a
// folder chosen in the window is found from wherever the program starts.
void TestPaths::hint_anchors_include_the_user_folder() {
  // config stands in for the per-user configuration folder and cwd for the current folder, so the
  // result does not depend on the account running the test.
  QTemporaryDir config, cwd;
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  const QString old_cwd = QDir::currentPath();
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QVERIFY(QDir::setCurrent(cwd.path()));
  // The list must be taken while both replacements are in force. The comparison waits until the
  // current folder is back, because a failing QCOMPARE leaves the slot at once.
  const QStringList anchors = root_hint_anchors();
  QDir::setCurrent(old_cwd);
  qputenv("XDG_CONFIG_HOME", before);
  QCOMPARE(anchors, QStringList({resolve_path(app_dir()),
                                 resolve_path(config.path()) + QStringLiteral("/Sonvale"),
                                 resolve_path(cwd.path())}));
}

// Configures the same root three times and adds a file in between, because the places chosen for
// the script and the images depend on what exists at the time of the call.
void TestPaths::configure_paths_sets_every_global() {
  QTemporaryDir base;
  // The trailing "/./" must disappear: ROOT is compared with the canonical path.
  configure_paths(base.path() + QStringLiteral("/./"));
  const auto p = paths();
  const QString root = QFileInfo(base.path()).canonicalFilePath();
  QCOMPARE(p->ROOT, root);
  QCOMPARE(p->CACHE_DIR, root + QStringLiteral("/assets/music_cache"));
  QCOMPARE(p->JSON_PATH, p->CACHE_DIR + QStringLiteral("/music_library.json"));
  QCOMPARE(p->HTML_PATH, p->CACHE_DIR + QStringLiteral("/music_library.html"));
  QCOMPARE(p->SETTINGS_PATH, p->CACHE_DIR + QStringLiteral("/sonvale_settings.json"));
  QCOMPARE(p->CURATION_PATH, p->CACHE_DIR + QStringLiteral("/music_library_curation.json"));
  QCOMPARE(p->APP_LOG_PATH, p->CACHE_DIR + QStringLiteral("/sonvale_app.log"));
  QCOMPARE(p->SEARCH_QUEUE_PATH, p->CACHE_DIR + QStringLiteral("/sonvale_search_queue.json"));
  QCOMPARE(p->LOCAL_SCAN_LOG_PATH, p->CACHE_DIR + QStringLiteral("/sonvale_local_scan_log.jsonl"));
  QCOMPARE(p->BACKUP_DIR, p->CACHE_DIR + QStringLiteral("/backups"));
  // The root has no build script yet, so the path falls back to the program folder. Once the
  // script exists in the root, that copy is preferred.
  QCOMPARE(p->BUILD_SCRIPT, p->APP_DIR + QStringLiteral("/build_music_library.py"));
  test::write_file(root + QStringLiteral("/build_music_library.py"), "print()\n");
  configure_paths(root);
  QCOMPARE(paths()->BUILD_SCRIPT, root + QStringLiteral("/build_music_library.py"));
  // A resource that is only in the working folder is found there.
  test::write_file(root + QStringLiteral("/assets/sonvale_logo_64.png"), "png");
  configure_paths(root);
  QCOMPARE(paths()->LOGO_PATH, root + QStringLiteral("/assets/sonvale_logo_64.png"));
  // The choice is made for each resource by itself: the logo was found in the root, but the icon
  // is not there and stays in the program folder.
  QCOMPARE(paths()->ICON_PATH, paths()->APP_DIR + QStringLiteral("/assets/sonvale.ico"));
}

void TestPaths::relative_to_root() {
  QTemporaryDir base;
  configure_paths(base.path());
  // This file is never created; a path need not exist to be made relative.
  const QString inside = base.filePath(QStringLiteral("assets/music_cache/tracks/a b.mp3"));
  QCOMPARE(sonvale::relative_to_root(inside), QStringLiteral("assets/music_cache/tracks/a b.mp3"));
  // An outside path comes back exactly as given, with its ".." unresolved. The sonvale:: prefix is
  // needed because the slot of the same name hides the function.
  QCOMPARE(sonvale::relative_to_root(QStringLiteral("/elsewhere/../x.mp3")),
           QStringLiteral("/elsewhere/../x.mp3"));
  // A sibling folder whose name starts like the root is outside.
  const QString sibling = base.path() + QStringLiteral("-other/x.mp3");
  // For a root /tmp/x the sibling is /tmp/x-other/x.mp3. A plain prefix comparison would match it;
  // the separator after the root has to count.
  QCOMPARE(sonvale::relative_to_root(sibling), sibling);
}

void TestPaths::safe_cache_file_data() {
  QTest::addColumn<QString>("relative");  // below the working folder
  QTest::addColumn<bool>("safe");
  QTest::newRow("regular file") << "assets/music_cache/tracks/a.mp3" << true;
  QTest::newRow("folder") << "assets/music_cache/tracks" << false;
  QTest::newRow("missing") << "assets/music_cache/tracks/none.mp3" << false;
  // The file assets/outside.txt does exist, so it is refused for its location and not for being
  // missing.
  QTest::newRow("dot-dot outside") << "assets/music_cache/../outside.txt" << false;
  // The link's own name lies in the cache folder, but its target does not; the target decides.
  QTest::newRow("link outside") << "assets/music_cache/link.txt" << false;
  QTest::newRow("the cache folder itself") << "assets/music_cache" << false;
  QTest::newRow("empty") << "" << false;
}

void TestPaths::safe_cache_file() {
  QFETCH(QString, relative);
  QFETCH(bool, safe);
  QTemporaryDir base;
  configure_paths(base.path());
  test::write_file(base.filePath(QStringLiteral("assets/music_cache/tracks/a.mp3")), "x");
  test::write_file(base.filePath(QStringLiteral("assets/outside.txt")), "x");
  QFile::link(base.filePath(QStringLiteral("assets/outside.txt")),
              base.filePath(QStringLiteral("assets/music_cache/link.txt")));
  // The empty row passes an empty path itself, not one built from the base folder.
  const QString path = relative.isEmpty() ? QString() : base.filePath(relative);
  QCOMPARE(sonvale::safe_cache_file(path), safe);
}

void TestPaths::sizes_and_urls() {
  QTemporaryDir base;
  test::write_file(base.filePath(QStringLiteral("a/one")), QByteArray(10, 'x'));
  test::write_file(base.filePath(QStringLiteral("a/b/c/two")), QByteArray(32, 'x'));
  test::write_file(base.filePath(QStringLiteral("a/.hidden")), QByteArray(5, 'x'));
  // 10 + 32 + 5 = 47: nested files and the hidden one are counted.
  QCOMPARE(folder_size(base.filePath(QStringLiteral("a"))), qint64(47));
  QCOMPARE(folder_size(base.filePath(QStringLiteral("missing"))), qint64(0));
  QCOMPARE(file_size(base.filePath(QStringLiteral("a/one"))), qint64(10));
  QCOMPARE(file_size(base.filePath(QStringLiteral("a"))), qint64(0));
  QCOMPARE(file_size(base.filePath(QStringLiteral("none"))), qint64(0));
  const QString odd = base.filePath(QStringLiteral("Grüße & #1.mp3"));
  test::write_file(odd, "x");
  const QString url = file_url(odd);
  QVERIFY(url.startsWith(QStringLiteral("file:///")));
  // In UTF-8 ü is C3 BC and ß is C3 9F. The "#" must be escaped, or it would start a URL fragment,
  // while "&" may stay in a path.
  QVERIFY(url.endsWith(QStringLiteral("/Gr%C3%BC%C3%9Fe%20&%20%231.mp3")));
  QCOMPARE(QUrl(url).toLocalFile(), QFileInfo(odd).canonicalFilePath());
}

// copy_tree returns an empty string for success and a message for failure.
void TestPaths::copy_tree_merges_and_overwrites() {
  QTemporaryDir from, to;
  test::write_file(from.filePath(QStringLiteral("music_library.json")), "new");
  test::write_file(from.filePath(QStringLiteral("tracks/a.mp3")), "aaa");
  test::write_file(from.filePath(QStringLiteral("backups/snapshots/s.zip")), "zip");
  // A folder without files must arrive too, so a copy driven by files alone would fail here.
  QDir().mkpath(from.filePath(QStringLiteral("previews")));
  test::write_file(to.filePath(QStringLiteral("music_library.json")), "old");
  test::write_file(to.filePath(QStringLiteral("tracks/keep.mp3")), "keep");
  QCOMPARE(copy_tree(from.path(), to.path()), QString());
  QCOMPARE(test::read_file(to.filePath(QStringLiteral("music_library.json"))), QByteArray("new"));
  QCOMPARE(test::read_file(to.filePath(QStringLiteral("tracks/a.mp3"))), QByteArray("aaa"));
  QCOMPARE(test::read_file(to.filePath(QStringLiteral("tracks/keep.mp3"))), QByteArray("keep"));
  QCOMPARE(test::read_file(to.filePath(QStringLiteral("backups/snapshots/s.zip"))),
           QByteArray("zip"));
  QVERIFY(QFileInfo(to.filePath(QStringLiteral("previews"))).isDir());
  // The source must be untouched: this is a copy, not a move.
  QCOMPARE(test::read_file(from.filePath(QStringLiteral("music_library.json"))), QByteArray("new"));
  QVERIFY(!copy_tree(from.filePath(QStringLiteral("missing")), to.path()).isEmpty());
  // A file standing where a folder must go makes the copy fail with a message.
  test::write_file(to.filePath(QStringLiteral("blocked")), "file");
  test::write_file(from.filePath(QStringLiteral("blocked/inner.txt")), "x");
  QVERIFY(!copy_tree(from.path(), to.path()).isEmpty());
}

// The target lies inside the source, so a walk that entered what it had just created would keep
// copying its own output.
void TestPaths::copy_tree_into_a_folder_below_itself() {
  QTemporaryDir base;
  test::write_file(base.filePath(QStringLiteral("cache/music_library.json")), "{}");
  const QString target = base.filePath(QStringLiteral("cache/sub/assets/music_cache"));
  QCOMPARE(copy_tree(base.filePath(QStringLiteral("cache")), target), QString());
  QCOMPARE(test::read_file(target + QStringLiteral("/music_library.json")), QByteArray("{}"));
  // A "sub" here would mean that the copy had descended into the branch holding the target.
  QVERIFY(!QFileInfo::exists(target + QStringLiteral("/sub")));
}

// What a link points at is copied, a cycle is entered once, and anything that cannot be copied
// is named instead of a success.
void TestPaths::copy_tree_follows_links_data() {
  QTest::addColumn<QString>("link");        // "tracks" points at a folder elsewhere, ...
  // The names must be listed in sorted order, since they are compared with a sorted list.
  QTest::addColumn<QStringList>("copied");  // files expected in the copy
  QTest::addColumn<QString>("failure");     // part of the message, "" for success
  QTest::newRow("linked folder") << "folder"
                                 << QStringList{"music_library.json", "tracks/a.mp3",
                                                "tracks/deep/b.mp3"}
                                 << "";
  QTest::newRow("linked file") << "file" << QStringList{"music_library.json", "tracks/a.mp3"} << "";
  // tracks/back leads to the source folder again; no second music_library.json may appear below
  // it.
  QTest::newRow("link cycle") << "cycle" << QStringList{"music_library.json", "tracks/a.mp3"} << "";
  QTest::newRow("dangling link") << "dangling" << QStringList{"music_library.json"}
                                 << "1 not copied:";
  // Opening a FIFO for reading normally waits for a writer, so a copy that did not check the file
  // type first could hang.
  QTest::newRow("fifo") << "fifo" << QStringList{"music_library.json"} << "not a regular file";
  QTest::newRow("unreadable file")
      << "unreadable" << QStringList{"music_library.json"} << "tracks/a.mp3";
}

void TestPaths::copy_tree_follows_links() {
  QFETCH(QString, link);
  QFETCH(QStringList, copied);
  QFETCH(QString, failure);
  QTemporaryDir from, elsewhere, to;
  test::write_file(from.filePath(QStringLiteral("music_library.json")), "{}");
  test::write_file(elsewhere.filePath(QStringLiteral("a.mp3")), "aaa");
  test::write_file(elsewhere.filePath(QStringLiteral("deep/b.mp3")), "bbb");
  const QString tracks = from.filePath(QStringLiteral("tracks"));
  // Here tracks itself is the link; in the next three cases it is a real folder holding a linked
  // file.
  if (link == "folder") QVERIFY(QFile::link(elsewhere.path(), tracks));
  if (link == "file" || link == "cycle" || link == "unreadable") {
    QVERIFY(QDir().mkpath(tracks));
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("a.mp3")),
                        tracks + QStringLiteral("/a.mp3")));
  }
  if (link == "cycle") QVERIFY(QFile::link(from.path(), tracks + QStringLiteral("/back")));
  if (link == "dangling") QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("gone")), tracks));
  if (link == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(tracks).constData(), 0600), 0);
  if (link == "unreadable") {
    // A folder in the way of the file (root may read every file).
    QVERIFY(QDir().mkpath(to.filePath(QStringLiteral("tracks/a.mp3/x"))));
  }
  const QString message = copy_tree(from.path(), to.path());
  if (failure.isEmpty())
    QVERIFY2(message.isEmpty(), qPrintable(message));
  else
    QVERIFY2(message.contains(failure), qPrintable(message));
  QStringList files;
  // Without FollowSymlinks the iterator does not enter linked folders, so a folder copied as a
  // link would leave its files out of the list.
  QDirIterator it(to.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(to.path()).relativeFilePath(it.next());
  files.sort();
  // The list is checked after failures as well: one entry that cannot be copied must not stop the
  // others.
  QCOMPARE(files, copied);
  // QDir::Files also lists links to files, so being listed does not yet prove that the content was
  // copied.
  for (const QString& f : files) QVERIFY(!QFileInfo(to.filePath(f)).isSymLink());
}

// This main creates a QCoreApplication, so the tests run without a display. The .moc include is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
