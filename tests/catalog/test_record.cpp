/*
 * Checks how single values are read from a catalog record: its identity and aliases, the text
 * shown for a field, numbers, time stamps, the date it was added and the path of its file. Records
 * are parsed from short JSON texts, so wrong types, nulls and missing members can be tried as
 * easily as proper values. Most checks run from tables, in which a slot ending in _data fills the
 * rows for the slot named like it. The two tests that need files use a temporary folder of their
 * own as the root.
 */
#include <QtTest>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document record_from(const QByteArray& text) { return test::parse_json(text); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// Keeps the order of the aliases, since the rows in aliases_data() compare them by position.
QStringList aliases_of(const QByteArray& text) {
  QStringList out;
  for (const auto& a : record_identity_aliases(record_from(text))) out << q(a);
  return out;
}

}  // namespace

// Some slots are named like the function they test. Inside the class the slot hides that function,
// which is why the calls are written with sonvale:: in front.
class TestRecord : public QObject {
  Q_OBJECT
 private slots:
  void identity_and_legacy_hash();
  void aliases_data();
  void aliases();
  void same_track_across_letter_case();
  void record_value_data();
  void record_value();
  void numeric_value_data();
  void numeric_value();
  void timestamps_data();
  void timestamps();
  void infer_added_at();
  void local_track_path();
};

void TestRecord::identity_and_legacy_hash() {
  // The legacy hash is SHA-1 over "local_path|page_url|title|creator", first 16 hex digits.
  const auto r =
      record_from(R"({"local_path": "a.mp3", "page_url": "u", "title": "T", "creator": "C"})");
  const QString expected = QString::fromLatin1(
      QCryptographicHash::hash("a.mp3|u|T|C", QCryptographicHash::Sha1).toHex().left(16));
  QCOMPARE(q(legacy_record_hash(r)), expected);
  // With no track id the identity is the legacy hash itself; a track id, once trimmed, takes its
  // place.
  QCOMPARE(q(record_identity(r)), expected);
  QCOMPARE(q(record_identity(record_from(R"({"track_id": "  abc  ", "title": "x"})"))),
           QString("abc"));
  // Missing, null and empty all read as empty text; no trimming inside the hash.
  const auto nulls = record_from(R"({"local_path": null, "title": " T"})");
  // The path, page and creator are empty here, which leaves "||", the title with its leading
  // blank, and "|".
  QCOMPARE(q(legacy_record_hash(nulls)),
           QString::fromLatin1(
               QCryptographicHash::hash("|| T|", QCryptographicHash::Sha1).toHex().left(16)));
  // A blank track id falls back to the legacy hash.
  QCOMPARE(record_identity(record_from(R"({"track_id": "   "})")),
           legacy_record_hash(record_from("{}")));
}

// The expected order is track id, legacy hash, title with creator, page address. An empty prefix
// stands for the hash, which has no fixed start and is checked by its length.
void TestRecord::aliases_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QStringList>("prefixes");  // what each alias starts with, in order
  QTest::newRow("all four")
      << QByteArray(
             R"({"track_id": " abc ", "title": "T", "creator": "C", "page_url": "http://x"})")
      << QStringList{"abc", "", "title_creator:", "page_url:"};
  // The title is empty and the creator only a blank, so no title_creator alias may appear;
  // otherwise unrelated records without either would count as the same track.
  QTest::newRow("no title nor creator")
      << QByteArray(R"({"track_id": "id1", "title": "", "creator": " "})")
      << QStringList{"id1", ""};
  QTest::newRow("only a creator") << QByteArray(R"({"creator": "Someone"})")
                                  << QStringList{"", "title_creator:"};
  // Neither text is blank, yet no title_creator alias comes out: pipes alone don't count as
  // content.
  QTest::newRow("only pipes") << QByteArray(R"({"title": "|", "creator": "|"})") << QStringList{""};
  // Values of other types are turned into text and not dropped: the number 17 gives the id "17",
  // and even a list or an object yields an alias.
  QTest::newRow("wrong types")
      << QByteArray(R"({"track_id": 17, "title": ["x"], "creator": {"a": 1}, "page_url": 3.5})")
      << QStringList{"17", "", "title_creator:", "page_url:"};
}

void TestRecord::aliases() {
  QFETCH(QByteArray, record);
  QFETCH(QStringList, prefixes);
  const QStringList got = aliases_of(record);
  // Must come before the loop: it ends the test on a mismatch, so prefixes[i] can't run past the
  // end.
  QCOMPARE(got.size(), prefixes.size());
  for (int i = 0; i < got.size(); ++i) {
    if (prefixes[i].isEmpty()) {
      QCOMPARE(got[i].size(), 16);  // the legacy hash
    } else {
      QVERIFY2(got[i].startsWith(prefixes[i]), qPrintable(got[i]));
    }
  }
}

// Two records are the same track as soon as one alias agrees. Here a and b differ in their hashes,
// and only b has a page, but the title with creator matches.
void TestRecord::same_track_across_letter_case() {
  // Plain lower case would keep the ß and miss "STRASSE"; the comparison needs case folding, which
  // turns ß into ss. The blanks around the title have to go as well.
  const auto a = record_identity_aliases(record_from(R"({"title": "Straße", "creator": "Song"})"));
  const auto b = record_identity_aliases(
      record_from(R"({"title": " STRASSE ", "creator": "SONG", "page_url": "p"})"));
  QVERIFY(same_track(a, b));
  const auto c =
      record_identity_aliases(record_from(R"({"title": "Strasse 2", "creator": "Song"})"));
  QVERIFY(!same_track(a, c));
  // Only the page address can match here, as the other record has a title too. Ä and ä show that
  // folding is not limited to ASCII.
  const auto d = record_identity_aliases(record_from(R"({"page_url": "HTTP://X/Ä"})"));
  const auto e =
      record_identity_aliases(record_from(R"({"page_url": "http://x/ä", "title": "other"})"));
  QVERIFY(same_track(d, e));
}

// The number format depends on the field: two decimals for size_mb, one for duration, three for
// spectral_flatness, none for quality_score. Other numbers lose their trailing zeros.
void TestRecord::record_value_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("expected");
  QTest::newRow("keywords list") << QByteArray(R"({"keywords": ["a", "b"]})") << "keywords"
                                 << "a, b";
  // Inside a list true and null are written as True and None, whereas a field that is null itself
  // gives empty text.
  QTest::newRow("mixed list") << QByteArray(R"({"keywords": ["a", 2, 2.5, true, null]})")
                              << "keywords"
                              << "a, 2, 2.5, True, None";
  QTest::newRow("size 3") << QByteArray(R"({"size_mb": 3})") << "size_mb"
                          << "3.00";
  QTest::newRow("other 2.0") << QByteArray(R"({"rms_db": 2.0})") << "rms_db"
                             << "2";
  QTest::newRow("other 12.5") << QByteArray(R"({"rms_db": 12.5})") << "rms_db"
                              << "12.5";
  QTest::newRow("other 10") << QByteArray(R"({"bit_rate": 10})") << "bit_rate"
                            << "10";
  // The value rounds to zero but keeps its sign, so the text is "-0" and not "0".
  QTest::newRow("other rounding") << QByteArray(R"({"rms_db": -0.00049})") << "rms_db"
                                  << "-0";
  QTest::newRow("null") << QByteArray(R"({"title": null})") << "title"
                        << "";
  QTest::newRow("missing") << QByteArray("{}") << "title"
                           << "";
  // Together with the next row this fixes how exact halves round: to the even neighbour, so 72.5
  // becomes 72 and 73.5 becomes 74.
  QTest::newRow("score 0 decimals") << QByteArray(R"({"quality_score": 72.5})") << "quality_score"
                                    << "72";
  QTest::newRow("score half up") << QByteArray(R"({"quality_score": 73.5})") << "quality_score"
                                 << "74";
  // Also an exact half: 12.25 lies midway between 12.2 and 12.3 and goes to the even digit.
  QTest::newRow("duration") << QByteArray(R"({"duration": 12.25})") << "duration"
                            << "12.2";
  QTest::newRow("flatness") << QByteArray(R"({"spectral_flatness": 0.12345})")
                            << "spectral_flatness"
                            << "0.123";
  QTest::newRow("bool as number") << QByteArray(R"({"duration": true})") << "duration"
                                  << "1.0";
  QTest::newRow("number as text stays") << QByteArray(R"({"duration": "12.5"})") << "duration"
                                        << "12.5";
  // Too large for 64 bits, and a double holds only about 17 digits. All 30 digits must survive, so
  // the value can't pass through a double.
  QTest::newRow("big integer") << QByteArray(R"({"size_mb": 123456789012345678901234567890})")
                               << "size_mb"
                               << "123456789012345678901234567890.00";
  QTest::newRow("is_new true") << QByteArray(R"({"is_new": true})") << "is_new"
                               << "Neu";
  QTest::newRow("is_new false") << QByteArray(R"({"is_new": false})") << "is_new"
                                << "";
  QTest::newRow("added_at normalised")
      << QByteArray(R"({"added_at": "2024-05-01T10:20:30Z"})") << "added_at"
      << "2024-05-01 10:20:30";
  QTest::newRow("object") << QByteArray(R"({"compression": {"status": "failed"}})") << "compression"
                          << "{\n  \"status\": \"failed\"\n}";
}

void TestRecord::record_value() {
  QFETCH(QByteArray, record);
  QFETCH(QString, field);
  QFETCH(QString, expected);
  QCOMPARE(q(sonvale::record_value(record_from(record), field.toStdString())), expected);
}

// Absent and zero are different answers: false is present with value 0, while null, lists, objects
// and missing members have no number at all.
void TestRecord::numeric_value_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<bool>("present");
  QTest::addColumn<double>("expected");
  QTest::newRow("number") << QByteArray(R"({"v": 4.5})") << true << 4.5;
  QTest::newRow("text with blanks") << QByteArray(R"({"v": "  12.5 "})") << true << 12.5;
  QTest::newRow("exponent") << QByteArray(R"({"v": "1e3"})") << true << 1000.0;
  // The whole text must be a number. Reading as far as possible would give 12 here and hide the
  // bad value.
  QTest::newRow("decimal comma") << QByteArray(R"({"v": "12,5"})") << false << 0.0;
  QTest::newRow("empty text") << QByteArray(R"({"v": ""})") << false << 0.0;
  QTest::newRow("words") << QByteArray(R"({"v": "twelve"})") << false << 0.0;
  // Common parsers accept "nan", but NaN compares false with every number and would upset sorting
  // and limits.
  QTest::newRow("nan text") << QByteArray(R"({"v": "nan"})") << false << 0.0;
  QTest::newRow("true") << QByteArray(R"({"v": true})") << true << 1.0;
  QTest::newRow("false") << QByteArray(R"({"v": false})") << true << 0.0;
  QTest::newRow("null") << QByteArray(R"({"v": null})") << false << 0.0;
  QTest::newRow("list") << QByteArray(R"({"v": [1]})") << false << 0.0;
  QTest::newRow("object") << QByteArray(R"({"v": {"a": 1}})") << false << 0.0;
  QTest::newRow("missing") << QByteArray("{}") << false << 0.0;
}

void TestRecord::numeric_value() {
  QFETCH(QByteArray, record);
  QFETCH(bool, present);
  QFETCH(double, expected);
  const auto v = sonvale::numeric_value(record_from(record), "v");
  QCOMPARE(v.has_value(), present);
  // Read only when present, since an empty optional must not be dereferenced; the 0.0 in the other
  // rows is just a filler.
  if (present) QCOMPARE(*v, expected);
}

// The first column is raw JSON, so texts carry their own quotes while null and the number stand
// bare.
void TestRecord::timestamps_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QString>("normalized");
  QTest::addColumn<QString>("short_date");
  QTest::newRow("iso Z") << QByteArray("\"2024-05-01T10:20:30Z\"") << "2024-05-01 10:20:30"
                         << "24-05-01";
  // The T becomes a blank and the text is cut after 19 characters, which removes both fraction and
  // zone. The short date then drops the century: "2024-05-01" becomes "24-05-01".
  QTest::newRow("fraction and zone")
      << QByteArray("\"2024-05-01T10:20:30.123456+00:00\"") << "2024-05-01 10:20:30"
      << "24-05-01";
  // Too short to hold a full date, so the short form leaves it whole and does not cut it to "24".
  QTest::newRow("bare year") << QByteArray("\"2024\"") << "2024"
                             << "2024";
  QTest::newRow("blanks") << QByteArray("\"  2024-05-01 \"") << "2024-05-01"
                          << "24-05-01";
  QTest::newRow("null") << QByteArray("null") << ""
                        << "";
  QTest::newRow("number") << QByteArray("20240501") << "20240501"
                          << "20240501";
  // The umlauts take two bytes each in UTF-8. Counted in characters, 19 remain, up to the blank
  // after the time, and the short date is the eight from the third one on.
  QTest::newRow("non-ascii is cut by characters")
      << QByteArray("\"ÄÖÜ-05-01 10:20:30 extra\"") << "ÄÖÜ-05-01 10:20:30 "
      << "Ü-05-01 ";
}

void TestRecord::timestamps() {
  QFETCH(QByteArray, value);
  QFETCH(QString, normalized);
  QFETCH(QString, short_date);
  const auto doc = record_from("{\"v\": " + value + "}");
  QCOMPARE(q(normalize_timestamp(json::member(doc, "v"))), normalized);
  QCOMPARE(q(format_added_date(json::member(doc, "v"))), short_date);
}

// Goes down the sources in order: added_at, created, downloaded_at, the file's modification time,
// the current time. An empty added_at counts as missing, and created wins over the older
// downloaded_at.
void TestRecord::infer_added_at() {
  QTemporaryDir root;
  QCOMPARE(
      q(infer_record_added_at(
          record_from(
              R"({"added_at": "", "created": "2023-01-02T03:04:05Z", "downloaded_at": "2022"})"),
          root.path())),
      QString("2023-01-02 03:04:05"));
  QCOMPARE(q(infer_record_added_at(record_from(R"({"downloaded_at": "2022-02-02"})"), root.path())),
           QString("2022-02-02"));
  // Without dates: the local file's modification time.
  const QString file = root.filePath("tracks/a.mp3");
  test::write_file(file, "x");
  const QDateTime when(QDate(2021, 6, 7), QTime(8, 9, 10));
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadWrite));
  // Qt sets file times only on an open file, and it has to happen after the content is written, as
  // writing renews the modification time.
  QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
  f.close();
  QCOMPARE(q(infer_record_added_at(record_from(R"({"local_path": "tracks/a.mp3"})"), root.path())),
           QString("2021-06-07 08:09:10"));
  // Nothing at all: now.
  const QString now =
      q(infer_record_added_at(record_from(R"({"local_path": "missing.mp3"})"), root.path()));
  // Allows a few seconds between the two clock readings, as the text holds whole seconds only.
  QVERIFY(
      qAbs(QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) <
      5);
}

void TestRecord::local_track_path() {
  QTemporaryDir root;
  // The temporary folder may be reached through a symbolic link, and relative paths are expected
  // under the resolved root. That holds for files that don't exist as well, as in the none.mp3
  // case.
  const QString canonical_root = QFileInfo(root.path()).canonicalFilePath();
  QCOMPARE(sonvale::local_track_path(record_from(R"({"local_path": "/abs/x.mp3"})"), root.path()),
           QString("/abs/x.mp3"));
  QCOMPARE(sonvale::local_track_path(
               record_from(R"({"local_path": "assets/music_cache/tracks/none.mp3"})"), root.path()),
           canonical_root + "/assets/music_cache/tracks/none.mp3");
  QCOMPARE(sonvale::local_track_path(record_from(R"({"local_path": "assets\\music_cache\\a.mp3"})"),
                                     root.path()),
           canonical_root + "/assets/music_cache/a.mp3");
  QCOMPARE(sonvale::local_track_path(record_from(R"({"local_path": ""})"), root.path()), QString());
  // A number is not turned into a path, unlike a track id, where 17 becomes "17"; like an empty or
  // missing path it gives an empty string, not the root folder.
  QCOMPARE(sonvale::local_track_path(record_from(R"({"local_path": 5})"), root.path()), QString());
  QCOMPARE(sonvale::local_track_path(record_from("{}"), root.path()), QString());
}

QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
