// Catalog repair: the dry run, relinking to compressed variants, the download target, and the
// download of originals from file: addresses and a loopback HTTP server.
#include <QFileInfo>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "core/storage/catalog_repair.h"
#include "core/storage/original_download.h"
#include "core/storage/record_merge.h"
#include "storage_fixture.h"

using namespace sonvale;
using namespace sonvale::test;

namespace {

// A tiny HTTP server on loopback with fixed answers per path.
class FixtureServer : public QObject {
 public:
  // The complete download is expected to report these 50000 bytes as a size_mb of 0.05, so
  // changing the length means changing that check too.
  QByteArray body = QByteArray(50000, 'o');
  // Holds the value from the latest request that carried the header; a request without one leaves
  // the earlier value in place.
  QByteArray last_user_agent;

  // Each accepted socket gets its own handlers, with the socket as context object, so they end
  // with it. The socket deletes itself once the connection has closed.
  FixtureServer() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several waiting clients, so the queue is drained
      // until it yields null.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // No port is given, so the system picks a free one and parallel test runs do not collide.
    // Without a port no download case could mean anything, hence the abort.
    if (!server_.listen(QHostAddress::LocalHost)) qFatal("no loopback port");
  }
  // The port is known only after listening, so addresses are put together per test. The path must
  // bring its own leading slash, as nothing is inserted between port and path.
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

 private:
  // Runs on every readyRead, which may deliver just a piece of the request. Pieces collect per
  // socket until the blank line that ends the headers; then one answer is written and the
  // connection closed.
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> lines = buffer.split('\n');
    // A request line such as "GET /cut HTTP/1.1" splits at the spaces into three parts, and part 1
    // is the path. With value() a malformed line gives an empty path, which ends in the 404
    // branch.
    const QByteArray path = lines.value(0).split(' ').value(1);
    for (const QByteArray& line : lines)
      if (line.toLower().startsWith("user-agent:")) last_user_agent = line.mid(11).trimmed();
    // The reference buffer points into this hash entry and must not be used from here on. The
    // lines and the path are copies and stay valid.
    pending_.remove(socket);
    // A prefix match, so a test can choose the file name and extension after /ok and still receive
    // the same body.
    if (path.startsWith("/ok") || path.startsWith("/noext")) {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
    } else if (path == "/redirect") {
      // The new address leads back to this server, where the /ok branch answers the second request
      // with the body.
      socket->write("HTTP/1.1 302 Found\r\nLocation: " + url("/ok/moved.ogg").toUtf8() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/cut") {
      // Announces 100000 bytes but sends 5000 before closing, so the client can tell from the
      // length that the body is incomplete.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                    QByteArray(5000, 'c'));
    } else {
      // The 14 bytes announced are all sent. This transfer is complete, and the status code is
      // what marks it as a failure.
      socket->write(
          "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\nConnection: close\r\n\r\nnot found "
          "page");
    }
    // Closes after the bytes still waiting have been written, so the answer itself is not cut
    // short.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  // Request text received so far, by connection. The entry goes as soon as the headers are
  // complete.
  QHash<QTcpSocket*, QByteArray> pending_;
};

// The returned document owns the memory of its values, so it must outlive any reference taken into
// it.
json::Document record(const QString& json_text) { return parse_json(json_text.toUtf8()); }

}  // namespace

// Every case builds its own StorageFixture, so files and catalogs do not carry over. Qt Test calls
// a slot ending in _data first and then runs the slot of the same name once per row. Downloads
// have three outcomes to keep apart: an error, a value holding a finished download, and a value
// holding nothing.
class TestCatalogRepair : public QObject {
  Q_OBJECT
 private slots:
  void dry_run_lists_what_it_would_do();
  void relink_is_merged_into_a_fresh_read();
  void download_target_data();
  void download_target();
  void http_download_replaces_only_when_complete_data();
  void http_download_replaces_only_when_complete();
  void http_download_follows_redirects();
  void file_addresses_copy_or_count_in_place();
};

// Four records cover the four outcomes: a finished variant exists, just a partial one exists, an
// address is known, and the file is there. The last yields no row, so three rows remain, in the
// order of the records.
void TestCatalogRepair::dry_run_lists_what_it_would_do() {
  StorageFixture f;
  write_file(f.track("song_sonvale.opus"), "variant");
  write_file(f.track("other_sonvale.part.opus"), "an unfinished encode");
  write_file(f.track("present.mp3"), "here");
  f.write_records({
      f.record_json("relink", "assets/music_cache/tracks/song.mp3"),
      f.record_json("partial", "assets/music_cache/tracks/other.mp3"),
      f.record_json("download", "assets/music_cache/tracks/gone.mp3",
                    "\"download_url\": \" http://example.invalid/gone.mp3 \""),
      f.record_json("present", "assets/music_cache/tracks/present.mp3"),
  });
  const CatalogLoad load = f.load();
  const auto rows = analyze_catalog_repair(const_records(load), paths()->ROOT);
  QCOMPARE(rows.size(), 3u);
  QCOMPARE(rows[0].action, QString("relink"));
  QCOMPARE(rows[0].target, f.track("song_sonvale.opus"));
  QCOMPARE(rows[0].path, f.track("song.mp3"));
  QCOMPARE(rows[1].action, QString("missing"));  // a ".part" file is never a variant
  QCOMPARE(rows[2].action, QString("download"));
  // The record stores the address with a space at each end; the row must carry it trimmed.
  QCOMPARE(rows[2].target, QString("http://example.invalid/gone.mp3"));
  QCOMPARE(rows[2].title, QString("Title download"));
  // Counts song.mp3, other.mp3 and gone.mp3. A variant on disk does not make song.mp3 count as
  // present.
  QCOMPARE(count_missing_files(const_records(load), paths()->ROOT), 3);
}

// The relink first alters the loaded copy and returns the change. That change is then merged
// through the store after another writer has appended a record, so both pieces of work must
// survive.
void TestCatalogRepair::relink_is_merged_into_a_fresh_read() {
  StorageFixture f;
  write_file(f.track("song_sonvale.opus"), "variant");
  // No track_id: the identity changes with the path, so the merge must use the one before.
  f.write_records({R"({"title": "Old", "local_path": "assets/music_cache/tracks/song.mp3"})",
                   f.record_json("b", "")});
  CatalogLoad load = f.load();
  Record& r = *load.catalog.records[0];
  // The new path is stored inside the loaded record, so the allocator has to be that of the
  // document owning it.
  const auto change =
      relink_compressed_variant(r, paths()->ROOT, load.catalog.document->GetAllocator());
  QVERIFY(change.has_value());
  QCOMPARE(field(r, "local_path"), QString("assets/music_cache/tracks/song_sonvale.opus"));
  // The second record has an empty path, so there is nothing to find a variant for and no change
  // comes back.
  QVERIFY(!relink_compressed_variant(*load.catalog.records[1], paths()->ROOT,
                                     load.catalog.document->GetAllocator()));
  // Meanwhile a search adds a track and curation marks the other.
  QVERIFY(append_record(f.folder.catalog(), "new"));
  CatalogStore store(f.folder.catalog());
  const auto merged = merge_record_changes(store, {&*change});
  QVERIFY(merged.has_value());
  QVERIFY(merged->missing.empty());
  const CatalogLoad after = f.load();
  // Two records were loaded and one was appended since. Writing the earlier load back would have
  // left two.
  QCOMPARE(after.catalog.records.size(), 3u);
  QCOMPARE(field(*after.catalog.records[0], "local_path"),
           QString("assets/music_cache/tracks/song_sonvale.opus"));
  QVERIFY(find_record(after, "new"));
}

void TestCatalogRepair::download_target_data() {
  QTest::addColumn<QString>("record");
  QTest::addColumn<QString>("expected");  // file name in tracks/, or "=" for the present file
  // The hashed text is title "T", creator "Co" and the address joined without separators. The rows
  // below without title and creator hash the address alone.
  const QString stem = QString::fromStdString(sha1_prefix16("TCohttp://h/x/track.OGG?a=1"));
  // The cached file exists, so it stays the target although the address ends in another extension.
  QTest::newRow("present cache file")
      << R"({"local_path": "assets/music_cache/tracks/have.opus", "download_url": "http://h/a.mp3"})"
      << "=";
  // The extension is taken from the address without its query and in lower case, so
  // "track.OGG?a=1" gives ".ogg". It wins over the ".mp3" of the old path.
  QTest::newRow("extension of the address")
      << R"({"title": "T", "creator": "Co", "download_url": "http://h/x/track.OGG?a=1", "local_path": "gone.mp3"})"
      << "redownload_" + stem + ".ogg";
  QTest::newRow("extension of the old path")
      << R"({"download_url": "http://h/get", "local_path": "gone.MP3"})"
      << "redownload_" + QString::fromStdString(sha1_prefix16("http://h/get")) + ".mp3";
  // With no extension in the address and no old path, the name falls back to ".audio".
  QTest::newRow("neither") << R"({"download_url": "http://h/get"})"
                           << "redownload_" +
                                  QString::fromStdString(sha1_prefix16("http://h/get")) + ".audio";
}

void TestCatalogRepair::download_target() {
  QFETCH(QString, record);
  QFETCH(QString, expected);
  StorageFixture f;
  write_file(f.track("have.opus"), "x");
  // The fetched QString hides the helper of the same name, so the helper needs the leading colons.
  const QString target = cache_target_for_record(::record(record), *paths());
  QCOMPARE(target, expected == "=" ? resolve_path(f.track("have.opus"))
                                   : resolve_path(f.tracks()) + "/" + expected);
}

// The two failures differ in kind: one is a whole answer with an error status, the other a good
// status with too few bytes.
void TestCatalogRepair::http_download_replaces_only_when_complete_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("succeeds");
  QTest::newRow("complete") << "/ok/track.flac" << true;
  QTest::newRow("404 page") << "/missing" << false;
  QTest::newRow("cut off midway") << "/cut" << false;
}

void TestCatalogRepair::http_download_replaces_only_when_complete() {
  QFETCH(QString, path);
  QFETCH(bool, succeeds);
  StorageFixture f;
  FixtureServer server;
  // The compressed track in the cache is the target: the download replaces it in place.
  write_file(f.track("song_sonvale.opus"), "the compressed track");
  // The compression fields describe the file about to be replaced, and size_mb 9 fits neither the
  // old file nor the new one. That way leftovers of the old state show up in the checks below.
  const json::Document r = record(
      QStringLiteral(
          R"({"track_id": "a", "title": "Song", "local_path": "assets/music_cache/tracks/song_sonvale.opus",
        "download_url": "%1", "compression": {"status": "compressed"}, "compression_status": "compressed",
        "compression_ratio": 0.5, "size_mb": 9})")
          .arg(server.url(path)));
  const auto result = download_original_for_record(r, *paths());
  QCOMPARE(result.has_value(), succeeds);
  // Hidden files are listed too, so a temporary file left behind by either outcome would fail this
  // check.
  QCOMPARE(QDir(f.tracks()).entryList(QDir::Files | QDir::Hidden),
           QStringList{"song_sonvale.opus"});
  if (!succeeds) {
    QCOMPARE(read_file(f.track("song_sonvale.opus")), QByteArray("the compressed track"));
    return;
  }
  QVERIFY(result->has_value());
  QCOMPARE(server.last_user_agent, QByteArray(DOWNLOAD_USER_AGENT));
  QCOMPARE(read_file(f.track("song_sonvale.opus")), server.body);
  // The record is const, so the change is applied to a deep copy that has an allocator of its own.
  json::Document copy;
  copy.CopyFrom(r, copy.GetAllocator());
  apply_record_change(copy, (*result)->change, copy.GetAllocator());
  QCOMPARE(field(copy, "local_path"), QString("assets/music_cache/tracks/song_sonvale.opus"));
  QCOMPARE(json::member(copy, "size_mb")->GetDouble(), 0.05);
  // These described the compressed file; once the original is back they would be false, so the
  // change has to remove them.
  for (const char* gone : {"compression", "compression_status", "compression_ratio"})
    QVERIFY(!json::member(copy, gone));
  QVERIFY(read_file(paths()->APP_LOG_PATH).contains("Download gespeichert: Song -> "));
}

void TestCatalogRepair::http_download_follows_redirects() {
  StorageFixture f;
  FixtureServer server;
  const json::Document r = record(
      QStringLiteral(R"({"track_id": "a", "download_url": "%1"})").arg(server.url("/redirect")));
  const auto result = download_original_for_record(r, *paths());
  // error() is meant for a result without a value, and the message can be evaluated even when the
  // check passes, hence the conditional.
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  QVERIFY(result->has_value());
  QCOMPARE(read_file((*result)->path), server.body);
  QVERIFY(QFileInfo((*result)->path).fileName().startsWith("redownload_"));
}

void TestCatalogRepair::file_addresses_copy_or_count_in_place() {
  StorageFixture f;
  QTemporaryDir outside;
  const QString source = outside.filePath("original.wav");
  write_file(source, "original bytes");
  // Three days back, so a copy stamped with the current time could not pass for one that kept the
  // source's time.
  const QDateTime stamp = QDateTime::currentDateTime().addDays(-3);
  {
    // The block closes the file before the download reads it; setting the time needs the file
    // open.
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
  }
  const json::Document copy_record =
      record(QStringLiteral(R"({"track_id": "c", "download_url": "%1"})")
                 .arg(QUrl::fromLocalFile(source).toString()));
  auto result = download_original_for_record(copy_record, *paths());
  QVERIFY(result.has_value() && result->has_value());
  QCOMPARE(read_file((*result)->path), QByteArray("original bytes"));
  QCOMPARE(QFileInfo((*result)->path).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());

  // An imported file referenced in place is its own original: kept whole.
  write_file(f.track("in_place.wav"), "imported");
  // Address and local path name the same file, so source and target coincide. A copy that emptied
  // its target first would destroy the track.
  const json::Document in_place = record(
      QStringLiteral(
          R"({"track_id": "p", "local_path": "assets/music_cache/tracks/in_place.wav", "download_url": "%1"})")
          .arg(QUrl::fromLocalFile(f.track("in_place.wav")).toString()));
  result = download_original_for_record(in_place, *paths());
  QVERIFY(result.has_value() && result->has_value());
  QCOMPARE(read_file(f.track("in_place.wav")), QByteArray("imported"));

  const json::Document gone =
      record(R"({"track_id": "g", "download_url": "FILE:///nonexistent/x.wav"})");
  // A source that no longer exists is reported as a value holding nothing, not as an error. A
  // record without any address, checked next, ends the same way.
  result = download_original_for_record(gone, *paths());
  QVERIFY(result.has_value() && !result->has_value());
  QVERIFY(!download_original_for_record(record(R"({"track_id": "n"})"), *paths())->has_value());
}

QTEST_MAIN(TestCatalogRepair)
#include "test_catalog_repair.moc"
