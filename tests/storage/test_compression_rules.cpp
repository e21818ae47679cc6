// The fixed rules around a compression run: profiles, the preview's estimate, the
// remaining-time text, the attempt signature and the hardware report's parsing.
#include <QTest>
#include <filesystem>

#include "core/storage/compression_attempts.h"
#include "core/storage/compression_profiles.h"
#include "core/storage/compression_run.h"
#include "storage_fixture.h"

using namespace sonvale;
using namespace sonvale::test;

// Most cases feed literal values to one function and compare the result. Those on signatures and
// candidates need real files, because size and modification time are read from disk, and use a
// StorageFixture for them.
class TestCompressionRules : public QObject {
  Q_OBJECT
 private slots:
  void profile_lookup_falls_back_to_balanced();
  void format_eta_data();
  void format_eta();
  void preview_estimate_data();
  void preview_estimate();
  void signature_sees_nanosecond_changes();
  void candidates_are_largest_first_and_stable();
  void hwaccels_skip_the_heading();
  void duration_is_read_from_the_input_report();
};

// An unknown key and an empty one both end at the balanced profile rather than in an error, which
// the 192k in the last label shows.
void TestCompressionRules::profile_lookup_falls_back_to_balanced() {
  QCOMPARE(compression_profile("strong").bitrate, std::string_view("128k"));
  QCOMPARE(compression_profile("nonsense").key, std::string_view("balanced"));
  QCOMPARE(compression_profile_label("maximum", "de"),
           QString("Maximal: Opus 96k, deutlich kleiner, hörbarer Qualitätsverlust möglich"));
  QCOMPARE(compression_profile_label("", "en"),
           QString("Recommended: Opus 192k, very good quality, good savings"));
}

// The optional duration is split into a number and a flag for the table. A negative time reads the
// same as an unknown one, fractions are cut instead of rounded, and minutes run on without hours:
// 4500 / 60 gives "75m 00s".
void TestCompressionRules::format_eta_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<bool>("known");
  QTest::addColumn<QString>("expected");
  QTest::newRow("none") << 0.0 << false << "calculating";
  QTest::newRow("negative") << -1.0 << true << "calculating";
  QTest::newRow("fraction cut") << 42.9 << true << "42s";
  // Exactly 60 seconds already switches to the minute form, whose seconds are padded to two
  // digits.
  QTest::newRow("minute") << 60.0 << true << "1m 00s";
  QTest::newRow("2m 05s") << 125.0 << true << "2m 05s";
  QTest::newRow("140 s") << 140.0 << true << "2m 20s";
  QTest::newRow("no hours") << 4500.0 << true << "75m 00s";
}

void TestCompressionRules::format_eta() {
  QFETCH(double, seconds);
  QFETCH(bool, known);
  QFETCH(QString, expected);
  // Inside this slot the plain name would find the slot itself, so the tested function is called
  // with its namespace.
  QCOMPARE(sonvale::format_eta(known ? std::optional(seconds) : std::nullopt, "en"), expected);
}

// Where a length is known, the Opus saving follows from length times bitrate. Without one it is a
// flat 45%, whatever the profile.
void TestCompressionRules::preview_estimate_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("record");
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QStringList>("expected");
  // 360 s at 192000 bit/s make 8640000 bytes. Out of 20000000 that leaves a saving of 56.8%, shown
  // as 57%.
  QTest::newRow("6 min at 192k") << "a.mp3"
                                 << R"({"duration": 360})" << qint64(20000000) << "balanced"
                                 << "en" << QStringList{"Opus 192k", "57%", "low"};
  // The same estimate of 8640000 bytes exceeds the 1000000 the file has, so the saving stops at 0
  // instead of going negative.
  QTest::newRow("smaller than estimate") << "a.mp3"
                                         << R"({"duration": 360})" << qint64(1000000) << "balanced"
                                         << "en" << QStringList{"Opus 192k", "0%", "low"};
  // One second at 128k is 16000 bytes, a saving of over 99.9% that is held at 95.
  QTest::newRow("capped at 95") << "a.mp3"
                                << R"({"duration": 1})" << qint64(900000000) << "strong"
                                << "de" << QStringList{"Opus 128k", "95%", "gering"};
  QTest::newRow("no duration") << "a.mp3"
                               << R"({})" << qint64(1000) << "balanced"
                               << "en" << QStringList{"Opus 192k", "45%", "low"};
  // Balanced turns a WAV into FLAC, whatever the case of its extension. The saving is then a fixed
  // range, and the known duration plays no part.
  QTest::newRow("wav balanced") << "a.WAV"
                                << R"({"duration": 5})" << qint64(1000) << "balanced"
                                << "de" << QStringList{"FLAC", "0-15%", "sehr gering"};
  // A FLAC source becomes Opus under the strong profile, and its missing duration leads to the
  // flat figure.
  QTest::newRow("flac strong") << "a.flac"
                               << R"({})" << qint64(1000) << "strong"
                               << "en" << QStringList{"Opus 128k", "45%", "low"};
  QTest::newRow("maximum") << "a.ogg"
                           << R"({})" << qint64(1000) << "maximum"
                           << "en" << QStringList{"Opus 96k", "45%", "medium"};
  // The language changes the word for the risk; codec and saving stay as in the row before.
  QTest::newRow("maximum de") << "a.ogg"
                              << R"({})" << qint64(1000) << "maximum"
                              << "de" << QStringList{"Opus 96k", "45%", "mittel"};
}

void TestCompressionRules::preview_estimate() {
  QFETCH(QString, file);
  QFETCH(QString, record);
  QFETCH(qint64, bytes);
  QFETCH(QString, profile);
  QFETCH(QString, lang);
  QFETCH(QStringList, expected);
  const json::Document doc = parse_json(record.toUtf8());
  // Name and size are passed in as plain values, so the 900 MB row needs no such file on disk.
  const CompressionPreview p = compression_preview_for_record(
      doc, file, bytes, compression_profile(profile.toStdString()), lang);
  QCOMPARE(QStringList({p.codec, p.saving, p.risk}), expected);
}

// The signature is text split by "|": resolved path first, then size in bytes, here 3 for "abc".
// Any later difference in the file's time has to change it, or an altered file would pass for one
// already tried.
void TestCompressionRules::signature_sees_nanosecond_changes() {
  StorageFixture f;
  const QString path = f.track("a.mp3");
  write_file(path, "abc");
  // Read back from disk, so the step of one nanosecond starts from the time the file system really
  // stored.
  const auto stamp = std::filesystem::last_write_time(path.toStdString());
  const QString first = file_signature(path);
  QCOMPARE(first.section('|', 0, 0), resolve_path(path));
  QCOMPARE(first.section('|', 1, 1), QString("3"));
  // Same size, a modification time one nanosecond later.
  std::filesystem::last_write_time(path.toStdString(), stamp + std::chrono::nanoseconds(1));
  QVERIFY(file_signature(path) != first);
  // A missing file still gets a signature of its own, with its path and the word "missing" in
  // place of size and time.
  QCOMPARE(file_signature(f.track("gone.mp3")), resolve_path(f.track("gone.mp3")) + "|missing");
}

// b.wav leads with 300 bytes; a, c and e tie at 100 and must keep their order in the catalog.
// d.txt is the largest file but not audio, and gone.mp3 has no file, so neither appears in either
// list.
void TestCompressionRules::candidates_are_largest_first_and_stable() {
  StorageFixture f;
  write_file(f.track("a.mp3"), QByteArray(100, 'a'));
  write_file(f.track("b.wav"), QByteArray(300, 'b'));
  write_file(f.track("c.flac"), QByteArray(100, 'c'));
  write_file(f.track("d.txt"), QByteArray(900, 'd'));
  write_file(f.track("e.ogg"), QByteArray(100, 'e'));
  const auto doc = parse_json(R"({"records": [
    {"track_id": "a", "local_path": "assets/music_cache/tracks/a.mp3"},
    {"track_id": "b", "local_path": "assets/music_cache/tracks/b.wav"},
    {"track_id": "c", "local_path": "assets/music_cache/tracks/c.flac"},
    {"track_id": "d", "local_path": "assets/music_cache/tracks/d.txt"},
    {"track_id": "gone", "local_path": "assets/music_cache/tracks/gone.mp3"},
    {"track_id": "e", "local_path": "assets/music_cache/tracks/e.ogg",
     "compression": {"status": "compressed"}}]})");
  std::vector<const Record*> records;
  // The pointers lead into doc's array, so doc must stay alive and unchanged while they are in
  // use.
  for (const auto& r : (*json::member(doc, "records")).GetArray()) records.push_back(&r);
  QStringList order;
  // With false, the track already marked as compressed is left out; the second pass with true lets
  // it in.
  for (const auto& c : compression_candidates(records, false, *paths()))
    order << field(*c.record, "track_id");
  QCOMPARE(order, QStringList({"b", "a", "c"}));
  order.clear();
  for (const auto& c : compression_candidates(records, true, *paths()))
    order << field(*c.record, "track_id");
  QCOMPARE(order, QStringList({"b", "a", "c", "e"}));
}

// The heading is recognised in any case, names are trimmed and blank lines dropped. A report with
// just the heading gives an empty list.
void TestCompressionRules::hwaccels_skip_the_heading() {
  QCOMPARE(parse_hwaccels("Hardware acceleration methods:\nvdpau\n  cuda \n\nvaapi\n"),
           QStringList({"vdpau", "cuda", "vaapi"}));
  QCOMPARE(parse_hwaccels("HARDWARE acceleration methods:\n"), QStringList());
}

// Hours, minutes and seconds become seconds: 3 * 60 + 12.45 = 192.45. "N/A" must give no value
// rather than zero, which would look like a real length.
void TestCompressionRules::duration_is_read_from_the_input_report() {
  QCOMPARE(parse_ffmpeg_duration("  Duration: 00:03:12.45, start: 0.0"), std::optional(192.45));
  QCOMPARE(parse_ffmpeg_duration("  Duration: N/A, bitrate: N/A"), std::nullopt);
}

QTEST_GUILESS_MAIN(TestCompressionRules)
#include "test_compression_rules.moc"
