/*
 * Checks how the catalog file is loaded, rewritten and locked, with a focus on what must survive
 * when something goes wrong. Each test sets up its own working folder, so no catalog is shared
 * between them. Changes go through CatalogStore, which reads the file, hands the document to a
 * callback and writes it back if the callback agrees; the tests then compare the bytes on disk.
 * CatalogLock uses a lock file beside the catalog and is also tested on its own. One test sets the
 * global write fault and has to clear it before its first check.
 */
#include <QLockFile>
#include <QtConcurrent>
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/foundation/atomic_file.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Holds what a careless rewrite would lose: a non-ASCII title, the number spellings 12.0 and
// 1e-05, a nested member that the code does not know, and a list entry that is not an object.
// "tracks" is 3 because it counts that stray entry too.
const QByteArray kCatalog = R"({
  "generator": "x",
  "records": [
    {"track_id": "a", "title": "Äpfel", "duration": 12.0, "extra": {"keep": [1, 2]}},
    "a stray text entry",
    {"track_id": "b", "title": "B", "size_mb": 1e-05}
  ],
  "tracks": 3
})";

// Changes the first record with this identity. False means that none was found, and as the result
// of a rewrite callback it stops the write. The new text is made with the document's own
// allocator, so that it lives as long as the document.
bool set_title(json::Document& doc, std::string_view id, std::string_view title) {
  for (Record* r : catalog_records(doc))
    if (record_identity(*r) == id) {
      json::set_member(*r, "title", json::make_string(title, doc.GetAllocator()),
                       doc.GetAllocator());
      return true;
    }
  return false;
}

}  // namespace

// The slots ending in _data fill the table for the slot of the same name, which runs once per row.
class TestCatalogStore : public QObject {
  Q_OBJECT
 private slots:
  void load_outcomes_data();
  void load_outcomes();
  void rewrite_keeps_everything_else();
  void catalog_of_another_writer_round_trips();
  void failed_write_leaves_the_old_catalog();
  void read_only_catalog_is_refused();
  void manifest_write();
  void writers_from_two_threads_lose_nothing();
  void lock_held_elsewhere_blocks_then_times_out();
  void lock_paths_without_a_live_owner_data();
  void lock_paths_without_a_live_owner();
};

void TestCatalogStore::load_outcomes_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("records");
  QTest::addColumn<QString>("message_part");
  QTest::newRow("ok") << kCatalog << true << int(CatalogStatus::Ok) << 2 << "";
  QTest::newRow("missing") << QByteArray() << false << int(CatalogStatus::Missing) << 0
                           << "JSON not found:\n";
  // Has the same empty content as the row above; the exists flag makes the difference between a
  // missing file and an empty one.
  QTest::newRow("empty file") << QByteArray() << true << int(CatalogStatus::InvalidJson) << 0
                              << "line 1, column 1";
  // The first 60 bytes end just after the quote that opens "title" on the fourth line, before the
  // umlaut, so the error is about syntax and not encoding.
  QTest::newRow("truncated") << kCatalog.left(60) << true << int(CatalogStatus::InvalidJson) << 0
                             << "line 4";
  // The byte 0xE9 starts a sequence of three bytes in UTF-8, but a quote follows, so the text
  // cannot be decoded.
  QTest::newRow("not utf-8") << QByteArray("{\"records\": [{\"title\": \"\xe9\"}]}") << true
                             << int(CatalogStatus::InvalidJson) << 0 << "Invalid encoding";
  QTest::newRow("a list") << QByteArray("[]") << true << int(CatalogStatus::NotObject) << 0
                          << "not a JSON object";
  QTest::newRow("records an object")
      << QByteArray(R"({"records": {}})") << true << int(CatalogStatus::RecordsNotList) << 0
      << "\"records\" is not a list";
  // A catalog without records, or with null in their place, is valid and empty. Any other type,
  // such as the object above, is refused.
  QTest::newRow("no records member")
      << QByteArray(R"({"tracks": 0})") << true << int(CatalogStatus::Ok) << 0 << "";
  QTest::newRow("records null") << QByteArray(R"({"records": null})") << true
                                << int(CatalogStatus::Ok) << 0 << "";
  // Far above the limit of 512. A recursive reader without a limit could run out of stack here, so
  // this has to end as an ordinary error.
  QTest::newRow("200 000 nested arrays")
      << QByteArray("{\"records\": ") + QByteArray(200000, '[') << true
      << int(CatalogStatus::InvalidJson) << 0 << "Nesting deeper than 512";
  QTest::newRow("only strays") << QByteArray(R"({"records": [1, "x", null, []]})") << true
                               << int(CatalogStatus::Ok) << 0 << "";
}

void TestCatalogStore::load_outcomes() {
  QFETCH(QByteArray, content);
  QFETCH(bool, exists);
  QFETCH(int, status);
  QFETCH(int, records);
  QFETCH(QString, message_part);
  test::WorkingFolder wf;
  // Without this step no file exists, which is the "missing" case.
  if (exists) wf.write_catalog(content);
  const CatalogLoad load = load_catalog(wf.catalog());
  QCOMPARE(int(load.status), status);
  QCOMPARE(int(load.catalog.records.size()), records);
  // Gives an empty text for a good load. Otherwise it holds the cause and the full path, both
  // checked below.
  const QString message = catalog_problem_message(load, "en", "JSON not found");
  if (message_part.isEmpty()) {
    QVERIFY(message.isEmpty());
  } else {
    QVERIFY2(message.contains(message_part), qPrintable(message));
    QVERIFY2(message.contains(wf.catalog()), qPrintable(message));
  }
  // A failed load never touches the file.
  if (exists) QCOMPARE(test::read_file(wf.catalog()), content);
}

void TestCatalogStore::rewrite_keeps_everything_else() {
  test::WorkingFolder wf;
  wf.write_catalog(kCatalog);
  CatalogStore store(wf.catalog());
  // The callback's result decides about the write, and its second argument carries the reason for
  // a refusal.
  const auto result =
      store.rewrite([](json::Document& doc, QString&) { return set_title(doc, "b", "Neu \"B\""); });
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  // The layout is fixed: two blanks per level, one list entry per line, non-ASCII text unescaped
  // and no line feed at the end. Apart from the new title, the values are spelled as they were
  // read.
  const QByteArray expected =
      "{\n  \"generator\": \"x\",\n  \"records\": [\n    {\n      \"track_id\": \"a\",\n      "
      "\"title\": \"Äpfel\",\n"
      "      \"duration\": 12.0,\n      \"extra\": {\n        \"keep\": [\n          1,\n          "
      "2\n        ]\n      }\n"
      "    },\n    \"a stray text entry\",\n    {\n      \"track_id\": \"b\",\n      \"title\": "
      "\"Neu \\\"B\\\"\",\n"
      "      \"size_mb\": 1e-05\n    }\n  ],\n  \"tracks\": 3\n}";
  QCOMPARE(test::read_file(wf.catalog()), expected);
  QVERIFY(QDir(wf.root())
              .entryList({"*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::System)
              .isEmpty());
  // A change that declines writes nothing.
  const auto declined = store.rewrite([](json::Document&, QString& error) {
    error = "no such record";
    return false;
  });
  QVERIFY(!declined.has_value());
  QCOMPARE(declined.error(), QString("no such record"));
  QCOMPARE(test::read_file(wf.catalog()), expected);
  // An invalid catalog is reported and left alone.
  wf.write_catalog("{\"records\": [");
  // The callback would agree to the write, so the error can only come from reading the file.
  const auto invalid = store.rewrite([](json::Document&, QString&) { return true; });
  QVERIFY(!invalid.has_value());
  QVERIFY(invalid.error().contains("not valid JSON"));
  QCOMPARE(test::read_file(wf.catalog()), QByteArray("{\"records\": ["));
}

// Python's json writes NaN and infinities for broken analysis values and keeps lone surrogates;
// other writers leave duplicate names and integers beyond 64 bits.
void TestCatalogStore::catalog_of_another_writer_round_trips() {
  // Already in the layout that a rewrite produces, so the comparison at the end can work byte for
  // byte.
  const QByteArray original =
      "{\n  \"records\": [\n    {\n      \"track_id\": \"a\",\n      \"title\": \"Broken "
      "\\ud800\",\n"
      "      \"bpm\": NaN,\n      \"loudness_lufs\": -Infinity,\n      \"peak\": Infinity,\n"
      "      \"plays\": 123456789012345678901234567890,\n      \"genre\": \"one\",\n      "
      "\"genre\": \"two\"\n"
      "    },\n    {\n      \"track_id\": \"b\",\n      \"title\": \"B\"\n    }\n  ],\n  "
      "\"tracks\": 2\n}";
  test::WorkingFolder wf;
  wf.write_catalog(original);
  CatalogLoad load = load_catalog(wf.catalog());
  QVERIFY2(load.ok(), qPrintable(load.detail));
  QCOMPARE(load.catalog.records.size(), std::size_t(2));
  const Record& a = *load.catalog.records[0];
  // The three spellings that are not finite numbers load without error but count as having no
  // value, so they cannot enter a calculation.
  for (const char* field : {"bpm", "loudness_lufs", "peak"})
    QVERIFY2(!numeric_value(a, field).has_value(), field);
  // The 30-digit integer can be read as a number, yet its exact digits must still be in the file
  // after the rewrite.
  QVERIFY(numeric_value(a, "plays").has_value());
  QVERIFY(record_value(a, "title").starts_with("Broken "));
  const auto result = CatalogStore(wf.catalog()).rewrite([](json::Document& doc, QString&) {
    return set_title(doc, "b", "Neu");
  });
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  QByteArray expected = original;
  // The pattern includes the closing quote, so it misses the title that starts with "Broken" and
  // changes just record "b".
  expected.replace("\"title\": \"B\"", "\"title\": \"Neu\"");
  QCOMPARE(test::read_file(wf.catalog()), expected);
}

void TestCatalogStore::failed_write_leaves_the_old_catalog() {
  test::WorkingFolder wf;
  // Large enough to be written in several chunks.
  QByteArray big = "{\"records\": [";
  for (int i = 0; i < 40000; ++i)
    big += (i ? "," : "") + QByteArray(R"({"track_id": "t)") + QByteArray::number(i) +
           R"(", "title": "xxxxxxxxxxxxxxxxxxxxxxx"})";
  big += "]}";
  wf.write_catalog(big);
  // The content is over 2 MB and the fault strikes once 1 MiB (1,048,576 bytes) is written. Part
  // of the new data is therefore already out when the write fails, and it must not have gone into
  // the catalog itself.
  set_atomic_write_fault([](qint64 written) { return written < (1 << 20); });
  const auto result = CatalogStore(wf.catalog()).rewrite([](json::Document& doc, QString&) {
    return set_title(doc, "t5", "changed");
  });
  // Cleared before the first check, since a failing check leaves the function at once.
  set_atomic_write_fault({});
  QVERIFY(!result.has_value());
  QVERIFY(result.error().contains("No space left"));
  QCOMPARE(test::read_file(wf.catalog()), big);
  QVERIFY(QDir(wf.root())
              .entryList({"*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::System)
              .isEmpty());
}

void TestCatalogStore::read_only_catalog_is_refused() {
  test::WorkingFolder wf;
  wf.write_catalog(kCatalog);
  // On POSIX, replacing a file by rename needs write access to the folder, not to the file, so a
  // read-only catalog has to be refused explicitly.
  QFile::setPermissions(wf.catalog(), QFile::ReadOwner | QFile::ReadGroup);
  const auto result = CatalogStore(wf.catalog()).rewrite([](json::Document& doc, QString&) {
    return set_title(doc, "a", "x");
  });
  // Restored before the checks, so that the working folder can be removed even if one of them
  // fails.
  QFile::setPermissions(wf.catalog(), QFile::ReadOwner | QFile::WriteOwner);
  QVERIFY(!result.has_value());
  QVERIFY(result.error().contains("read-only"));
  QCOMPARE(test::read_file(wf.catalog()), kCatalog);
}

void TestCatalogStore::manifest_write() {
  test::WorkingFolder wf;
  wf.write_catalog(kCatalog);
  json::Document mine;
  json::parse(R"({"track_id": "c", "title": "C", "license_risk": "in memory only"})", mine);
  json::remove_member(mine, "license_risk");
  // Replaces the records as a whole: "a" and "b" are gone afterwards and "c" is the one record
  // left.
  const auto result = CatalogStore(wf.catalog()).write_manifest_records({&mine});
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  const CatalogLoad load = load_catalog(wf.catalog());
  QVERIFY(load.ok());
  QCOMPARE(int(load.catalog.records.size()), 1);
  QCOMPARE(record_identity(*load.catalog.records[0]), std::string("c"));
  const auto& doc = *load.catalog.document;
  // The new record comes first and the stray text after it. "tracks" is set to the length of the
  // list, 2, and not to the number of records, 1.
  QCOMPARE(doc["records"].Size(), 2u);  // the stray entry is kept
  QVERIFY(doc["records"][1].IsString());
  QCOMPARE(doc["tracks"].GetInt(), 2);
  // The string has to parse in exactly this format; a missing or differently written time gives an
  // invalid date.
  QVERIFY(QDateTime::fromString(QString::fromUtf8(doc["last_gui_edit"].GetString()),
                                "yyyy-MM-dd HH:mm:ss")
              .isValid());
  QCOMPARE(std::string(doc.MemberBegin()->name.GetString()),
           std::string("generator"));  // order kept
}

// Two writers that each change a different record: both changes survive because every
// cycle reads the file afresh under the lock.
void TestCatalogStore::writers_from_two_threads_lose_nothing() {
  test::WorkingFolder wf;
  QByteArray text = "{\"records\": [";
  for (int i = 0; i < 50; ++i)
    text += (i ? "," : "") + QByteArray("{\"track_id\": \"t") + QByteArray::number(i) + "\"}";
  text += "]}";
  wf.write_catalog(text);
  // Starting at 0 or 1 in steps of 2, the two threads share out the even and the odd records, 25
  // rewrites each. A store is created per change, so nothing but the file connects them. A refused
  // rewrite is not noticed here but shows up below as a missing title.
  auto work = [&](int from) {
    for (int i = from; i < 50; i += 2)
      CatalogStore(wf.catalog()).rewrite([i](json::Document& doc, QString&) {
        return set_title(doc, "t" + std::to_string(i), "done");
      });
  };
  auto a = QtConcurrent::run(work, 0);
  auto b = QtConcurrent::run(work, 1);
  // Both threads use wf by reference, so they must have ended before the file is read and the
  // folder goes away.
  a.waitForFinished();
  b.waitForFinished();
  const CatalogLoad load = load_catalog(wf.catalog());
  QVERIFY(load.ok());
  for (Record* r : load.catalog.records)
    QCOMPARE(json::text_member(*r, "title"), std::string_view("done"));
}

void TestCatalogStore::lock_held_elsewhere_blocks_then_times_out() {
  test::WorkingFolder wf;
  wf.write_catalog(kCatalog);
  // Takes the lock at the path CatalogLock uses, the catalog's name with ".lock" added, as another
  // program would.
  QLockFile other(wf.catalog() + ".lock");
  QVERIFY(other.tryLock(0));
  CatalogLock mine(wf.catalog());
  QElapsedTimer t;
  t.start();
  QVERIFY(!mine.acquire(300));
  // The limit is 50 ms below the requested wait, to allow for timer inaccuracy. It shows that
  // acquire waited instead of giving up at once.
  QVERIFY(t.elapsed() >= 250);
  QVERIFY(!mine.error().isEmpty());
  other.unlock();
  // The same object can try again after a timeout.
  QVERIFY(mine.acquire(300));
}

// What a kill between creating and filling the lock, a full disk or a stray folder leaves at
// the lock's path: an ownerless file is taken over after a short grace, something that cannot
// be a lock is reported as such at once.
void TestCatalogStore::lock_paths_without_a_live_owner_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("age_s");
  QTest::addColumn<bool>("acquired");
  QTest::addColumn<QString>("error_part");
  QTest::newRow("empty file, old") << "empty" << 60 << true << "";
  QTest::newRow("garbage, old") << "garbage" << 60 << true << "";
  // A file this new may belong to a program that has created its lock but not yet filled it, so it
  // still counts as held.
  QTest::newRow("empty file, just created") << "empty" << 0 << false << "held by another program";
  QTest::newRow("folder") << "folder" << 600 << false << "is a folder, not a lock file";
  QTest::newRow("link") << "link" << 600 << false << "is a link, not a lock file";
}

void TestCatalogStore::lock_paths_without_a_live_owner() {
  QFETCH(QString, kind);
  QFETCH(int, age_s);
  QFETCH(bool, acquired);
  QFETCH(QString, error_part);
  test::WorkingFolder wf;
  wf.write_catalog(kCatalog);
  const QString path = wf.catalog() + ".lock";
  if (kind == "empty") test::write_file(path, "");
  if (kind == "garbage") test::write_file(path, "\x01\x02 not a pid\n");
  if (kind == "folder") QVERIFY(QDir().mkpath(path));
  // The link points at the catalog itself, so writing lock data through it would destroy the
  // catalog. The comparison near the end checks for that.
  if (kind == "link") QVERIFY(QFile::link(wf.catalog(), path));
  if (kind == "empty" || kind == "garbage") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Sets the modification time back to give the file its age: 60 makes it a minute old, 0 makes
    // it new. The file has to be open for this.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-age_s),
                             QFileDevice::FileModificationTime));
  }
  CatalogLock lock(wf.catalog());
  // Something that is no lock fails at once, even with the full wait.
  QCOMPARE(lock.acquire(kind == "folder" || kind == "link" ? 30000 : 0), acquired);
  if (!acquired) QVERIFY2(lock.error().contains(error_part), qPrintable(lock.error()));
  if (kind == "link") QCOMPARE(test::read_file(wf.catalog()), kCatalog);
  // The catalog can be written as soon as the lock is taken.
  if (acquired) {
    CatalogLock other(wf.catalog());
    // Once taken over, the lock has to hold like any other: a second attempt without waiting is
    // refused.
    QVERIFY(!other.acquire(0));
  }
}

QTEST_GUILESS_MAIN(TestCatalogStore)
#include "test_catalog_store.moc"
