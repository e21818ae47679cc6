// The cache clean-up on a real folder tree with links: it counts and deletes only what lies
// inside the cache, and never follows a link.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "core/foundation/paths.h"
#include "core/storage/storage_size.h"
#include "test_support.h"

using namespace sonvale;

class TestCacheCleanup : public QObject {
  Q_OBJECT
 private slots:
  void links_lead_nowhere_outside();
  void the_cache_itself_is_never_removed();
};

void TestCacheCleanup::links_lead_nowhere_outside() {
  test::WorkingFolder folder;
  QTemporaryDir outside;
  const QString cache = folder.cache();
  test::write_file(folder.catalog(), "{\"records\": []}");
  test::write_file(cache + "/tracks/a.mp3", QByteArray(100, 'a'));
  test::write_file(cache + "/tracks/sub/b.mp3", QByteArray(50, 'b'));
  test::write_file(outside.filePath("keep/x.mp3"), QByteArray(1000, 'x'));
  test::write_file(outside.filePath("keep.mp3"), QByteArray(700, 'k'));
  test::write_file(outside.filePath("previews/p.ogg"), QByteArray(300, 'p'));
  QVERIFY(QFile::link(outside.filePath("keep"), cache + "/tracks/sub/folder_link"));
  QVERIFY(QFile::link(outside.filePath("keep.mp3"), cache + "/tracks/file_link.mp3"));
  QVERIFY(QFile::link(outside.filePath("previews"),
                      cache + "/previews"));  // the whole folder elsewhere
  test::write_file(cache + "/player_cache/c.wav", QByteArray(10, 'c'));
  configure_paths(folder.root());

  const CacheCleanupStats stats = cache_cleanup_stats(*paths());
  QCOMPARE(stats.files, 3);
  QCOMPARE(stats.bytes, 160);
  QVERIFY(delete_music_cache_folders(*paths()));
  QVERIFY(!QFileInfo::exists(cache + "/tracks"));
  QVERIFY(!QFileInfo::exists(cache + "/player_cache"));
  // What the links pointed at is untouched, and so is the folder that leads out of the cache.
  QCOMPARE(test::read_file(outside.filePath("keep/x.mp3")).size(), 1000);
  QCOMPARE(test::read_file(outside.filePath("keep.mp3")).size(), 700);
  QCOMPARE(test::read_file(outside.filePath("previews/p.ogg")).size(), 300);
  QVERIFY(QFileInfo(cache + "/previews").isSymLink());
  QVERIFY(QFileInfo::exists(folder.catalog()));
  // Nothing left to count: the link that leads out is not the cache's.
  QCOMPARE(cache_cleanup_stats(*paths()).files, 0);
}

void TestCacheCleanup::the_cache_itself_is_never_removed() {
  test::WorkingFolder folder;
  const QString cache = folder.cache();
  test::write_file(folder.catalog(), "{\"records\": []}");
  QVERIFY(QFile::link(cache, cache + "/tracks"));  // a link back to the cache folder
  QVERIFY(QFile::link(folder.root(), cache + "/previews"));
  configure_paths(folder.root());
  QCOMPARE(cache_cleanup_stats(*paths()).files, 0);
  QVERIFY(delete_music_cache_folders(*paths()));
  QVERIFY(QFileInfo::exists(folder.catalog()));
  QVERIFY(QFileInfo(cache + "/tracks").isSymLink());
}

QTEST_GUILESS_MAIN(TestCacheCleanup)
#include "test_cache_cleanup.moc"
