// The compression run with real ffmpeg on ffmpeg-made sources.
#include <QFileInfo>
#include <QTest>

#include "core/catalog/catalog_store.h"
#include "core/storage/compression_attempts.h"
#include "core/storage/compression_run.h"
#include "storage_fixture.h"

using namespace sonvale;
using namespace sonvale::test;

namespace {

// Takes paths() at the moment of the call, so the tests create their fixture first. Progress and
// cancel stay unset until a test adds them.
CompressionRunRequest request_for(const QStringList& ids, const std::string& profile = "balanced") {
  CompressionRunRequest request;
  for (const QString& id : ids) request.keys.push_back(id.toStdString());
  request.profile_key = profile;
  request.lang = QStringLiteral("en");
  request.at = paths();
  return request;
}

// Keeps the stored order, so comparing the result checks the order of the members as well as their
// presence. The value must be a JSON object.
QStringList member_names(const json::Value& object) {
  QStringList names;
  for (const auto& m : object.GetObject()) names << QString::fromUtf8(m.name.GetString());
  return names;
}

}  // namespace

// Each case makes its sources, writes a catalog, runs compress_records_by_keys and then loads the
// catalog again, so the checks see what reached the disk. A run that cannot start returns an
// error, while trouble with a single track is counted in a result that still has a value.
class TestCompressionRun : public QObject {
  Q_OBJECT
 private slots:
  void encodes_each_kind_data();
  void encodes_each_kind();
  void no_saving_is_remembered_until_the_file_changes();
  void taken_name_gets_a_number_and_stale_parts_go();
  void target_size_stops_before_the_next_track();
  void files_outside_the_cache_are_never_touched();
  void work_of_others_during_a_run_is_kept();
  void broken_source_is_recorded_as_failed();
  void missing_ffmpeg_changes_nothing();
  void cancel_stops_before_the_next_track();
};

// Balanced keeps WAV lossless as FLAC; the other combinations here go to Opus at the profile's
// bitrate. AudioKind travels as int because the column type must be known to Qt's type system.
void TestCompressionRun::encodes_each_kind_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("new_name");
  QTest::addColumn<QString>("method");
  QTest::newRow("wav balanced") << int(AudioKind::wav) << "song.wav"
                                << "balanced"
                                << "song_sonvale.flac"
                                << "flac-lossless";
  QTest::newRow("wav strong") << int(AudioKind::wav) << "song.wav"
                              << "strong"
                              << "song_sonvale.opus"
                              << "opus-128k";
  // The extension is matched in any case, while the stem "SONG" keeps its spelling in the new
  // name.
  QTest::newRow("upper-case WAV") << int(AudioKind::wav) << "SONG.WAV"
                                  << "balanced"
                                  << "SONG_sonvale.flac"
                                  << "flac-lossless";
  QTest::newRow("mp3 balanced") << int(AudioKind::mp3) << "song.mp3"
                                << "balanced"
                                << "song_sonvale.opus"
                                << "opus-192k";
  QTest::newRow("flac maximum") << int(AudioKind::flac) << "song.flac"
                                << "maximum"
                                << "song_sonvale.opus"
                                << "opus-96k";
}

// Follows one track through a successful run: the source is replaced, the record points at the new
// file, and the details are stored both as flat fields and in the "compression" object.
void TestCompressionRun::encodes_each_kind() {
  QFETCH(int, kind);
  QFETCH(QString, source);
  QFETCH(QString, profile);
  QFETCH(QString, new_name);
  QFETCH(QString, method);
  StorageFixture f;
  QVERIFY(f.make_audio(f.track(source), AudioKind(kind), 4.0));
  // Measured before the run, because a successful run deletes the source.
  const qint64 source_bytes = QFileInfo(f.track(source)).size();
  // The duration feeds the bit rate checked below; the genre has nothing to do with compression
  // and must come through unchanged.
  f.write_records({f.record_json("a", "assets/music_cache/tracks/" + source,
                                 "\"duration\": 4, \"genre\": \"Ambient\"")});
  const auto result = compress_records_by_keys(request_for({"a"}, profile.toStdString()));
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  QCOMPARE(result->changed, 1);
  QVERIFY(!QFileInfo::exists(f.track(source)));
  QVERIFY(QFileInfo(f.track(new_name)).isFile());
  // The encode is written under a ".part" name first, for example song_sonvale.part.opus, and that
  // name must be gone after success.
  QVERIFY(!QFileInfo::exists(f.track(QString(new_name).replace("_sonvale.", "_sonvale.part."))));

  const CatalogLoad load = f.load();
  const Record& r = *find_record(load, "a");
  const qint64 new_bytes = QFileInfo(f.track(new_name)).size();
  QCOMPARE(field(r, "local_path"), "assets/music_cache/tracks/" + new_name);
  QCOMPARE(field(r, "compression_status"), QString("compressed"));
  QCOMPARE(field(r, "compression_method"), method);
  QCOMPARE(field(r, "compression_original_path"), "assets/music_cache/tracks/" + source);
  QCOMPARE(json::member(r, "compression_original_bytes")->GetInt64(), source_bytes);
  QCOMPARE(json::member(r, "compression_compressed_bytes")->GetInt64(), new_bytes);
  // Bits over the 4 seconds in the record: a file of 96000 bytes would give 96000 * 8 / 4 =
  // 192000.
  QCOMPARE(json::member(r, "bit_rate")->GetInt64(), new_bytes * 8 / 4);
  QCOMPARE(field(r, "genre"), QString("Ambient"));
  const json::Value& c = *json::member(r, "compression");
  QCOMPARE(member_names(c),
           QStringList({"status", "method", "source_signature", "attempted_at", "original_path",
                        "compressed_path", "original_bytes", "compressed_bytes", "ratio"}));
  // The middle part of the signature is a size, and it must be that of the source, not of the file
  // that replaced it.
  QCOMPARE(field(c, "source_signature").section('|', 1, 1), QString::number(source_bytes));
  QVERIFY(result->saved > 0);
  // The summary of the run sits at the top level of the catalog, beside the records.
  const json::Value& last = *json::member(*load.catalog.document, "last_compression");
  QCOMPARE(member_names(last),
           QStringList({"updated", "changed", "skipped", "failed", "saved_mb"}));
  QCOMPARE(json::member(last, "changed")->GetInt(), 1);
  // A compressed track is not offered again.
  QVERIFY(compression_candidates(const_records(load), false, *paths()).empty());
}

// The source is already so small that encoding it again cannot shrink it. The run must drop its
// candidate, keep the source and record the attempt, so that later runs do not repeat the work.
void TestCompressionRun::no_saving_is_remembered_until_the_file_changes() {
  StorageFixture f;
  QVERIFY(f.make_audio(f.track("small.opus"), AudioKind::tiny_opus));
  const qint64 bytes = QFileInfo(f.track("small.opus")).size();
  f.write_records({f.record_json("a", "assets/music_cache/tracks/small.opus",
                                 "\"size_mb\": 1.5, \"compression_method\": \"older\"")});
  const auto result = compress_records_by_keys(request_for({"a"}));
  QVERIFY(result.has_value());
  QCOMPARE(result->skipped, 1);
  QCOMPARE(result->changed, 0);
  QCOMPARE(QFileInfo(f.track("small.opus")).size(), bytes);
  // The exact listing shows that the rejected encode left nothing behind, under a final or a
  // partial name.
  QCOMPARE(QDir(f.tracks()).entryList(QDir::Files), QStringList{"small.opus"});
  CatalogLoad load = f.load();
  const Record& r = *find_record(load, "a");
  QCOMPARE(field(r, "compression_status"), QString("skipped_no_saving"));
  QCOMPARE(field(r, "compression_method"), QString("older"));  // flat fields stay
  const json::Value& c = *json::member(r, "compression");
  // No paths and no ratio here, because no file was replaced; candidate_bytes takes the place of
  // the compressed size.
  QCOMPARE(member_names(c), QStringList({"status", "method", "source_signature", "attempted_at",
                                         "original_bytes", "candidate_bytes"}));
  // The candidate is no smaller than the source, which is the very reason for skipping it.
  QVERIFY(json::member(c, "candidate_bytes")->GetInt64() >= bytes);
  QVERIFY(compression_attempted(r, paths()->ROOT));
  QVERIFY(compression_candidates(const_records(load), false, *paths()).empty());
  // Passing true offers the track again in spite of the remembered attempt.
  QCOMPARE(compression_candidates(const_records(load), true, *paths()).size(), 1u);

  // A different file under the same name is offered again.
  QVERIFY(f.make_audio(f.track("small.opus"), AudioKind::tiny_opus, 3.0));
  load = f.load();
  // The record still holds its attempt. It no longer counts because the stored signature does not
  // match the new file.
  QVERIFY(!compression_attempted(*find_record(load, "a"), paths()->ROOT));
}

// song_sonvale.opus belongs to something else and must not be overwritten, so the result becomes
// song_sonvale2.opus. The partial file already lying under that name is stale and must not get in
// the way.
void TestCompressionRun::taken_name_gets_a_number_and_stale_parts_go() {
  StorageFixture f;
  QVERIFY(f.make_audio(f.track("song.mp3"), AudioKind::mp3));
  write_file(f.track("song_sonvale.opus"), "someone else's file");
  write_file(f.track("song_sonvale2.part.opus"), "left by an interrupted run");
  f.write_records({f.record_json("a", "assets/music_cache/tracks/song.mp3")});
  const auto result = compress_records_by_keys(request_for({"a"}));
  QVERIFY(result.has_value());
  QCOMPARE(result->changed, 1);
  QCOMPARE(read_file(f.track("song_sonvale.opus")), QByteArray("someone else's file"));
  // The stale text has 26 bytes, so a size above 1000 can only come from a real encode.
  QVERIFY(QFileInfo(f.track("song_sonvale2.opus")).size() > 1000);
  QCOMPARE(QDir(f.tracks()).entryList(QDir::Files),
           QStringList({"song_sonvale.opus", "song_sonvale2.opus"}));
}

// The records list the small track first, yet the large one is encoded first. The target is tested
// ahead of each track, so reaching it leaves the remaining ones without any attempt.
void TestCompressionRun::target_size_stops_before_the_next_track() {
  StorageFixture f;
  QVERIFY(f.make_audio(f.track("big.wav"), AudioKind::wav, 6.0));
  QVERIFY(f.make_audio(f.track("small.wav"), AudioKind::wav, 3.0));
  f.write_records({f.record_json("s", "assets/music_cache/tracks/small.wav"),
                   f.record_json("b", "assets/music_cache/tracks/big.wav")});
  const double total_mb = double(folder_size(f.tracks())) / 1048576.0;

  // Reached before the first track: nothing is touched, the counts are still written.
  auto request = request_for({"s", "b"});
  // The target equals the present size of the folder, which already counts as reached.
  request.target_tracks_mb = total_mb;
  auto result = compress_records_by_keys(request);
  QVERIFY(result.has_value());
  QCOMPARE(result->changed, 0);
  CatalogLoad load = f.load();
  QVERIFY(!json::member(*find_record(load, "b"), "compression"));
  QCOMPARE(
      json::member(*json::member(*load.catalog.document, "last_compression"), "changed")->GetInt(),
      0);

  // Reached after the largest track: the smaller one keeps no attempt.
  request.target_tracks_mb =
      total_mb - double(QFileInfo(f.track("big.wav")).size()) / 1048576.0 * 0.5;
  // The target now lies half of big.wav below the starting size. If the files took 1.0 and 0.5 MB,
  // it would be 1.0 of 1.5 MB, so encoding big.wav has to save 0.5 MB to end the run.
  result = compress_records_by_keys(request);
  QVERIFY(result.has_value());
  QCOMPARE(result->changed, 1);
  load = f.load();
  QCOMPARE(field(*find_record(load, "b"), "compression_status"), QString("compressed"));
  QVERIFY(!json::member(*find_record(load, "s"), "compression"));
  QVERIFY(QFileInfo::exists(f.track("small.wav")));
}

// One file lies outside the root altogether, the other inside the root but not in the cache. Being
// listed in the catalog and asked for by key must not be enough to replace either.
void TestCompressionRun::files_outside_the_cache_are_never_touched() {
  StorageFixture f;
  QTemporaryDir own;
  const QString mine = own.filePath("my_original.wav");
  QVERIFY(f.make_audio(mine, AudioKind::wav));
  QVERIFY(f.make_audio(f.folder.root() + "/other/inside_root.wav", AudioKind::wav));
  const QByteArray before = read_file(mine);
  f.write_records({f.record_json("a", mine), f.record_json("b", "other/inside_root.wav")});
  const CatalogLoad load = f.load();
  // Even with finished attempts let in, the location alone rules both out.
  QVERIFY(compression_candidates(const_records(load), true, *paths()).empty());
  const auto result = compress_records_by_keys(request_for({"a", "b"}));
  QVERIFY(result.has_value());
  // Such tracks are not candidates at all, so they do not appear under skipped or failed either.
  QCOMPARE(result->changed + result->skipped + result->failed, 0);
  QCOMPARE(read_file(mine), before);
  // The folder is checked as well as the content, since an encode placed beside the original would
  // also be wrong.
  QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"my_original.wav"});
  QVERIFY(!json::member(*find_record(f.load(), "a"), "compression"));
}

// The progress callback edits the catalog in the middle of the run, standing in for other parts of
// the program. The result must contain those edits together with the outcome of the first track.
void TestCompressionRun::work_of_others_during_a_run_is_kept() {
  StorageFixture f;
  QVERIFY(f.make_audio(f.track("first.wav"), AudioKind::wav, 6.0));
  QVERIFY(f.make_audio(f.track("second.wav"), AudioKind::wav, 3.0));
  f.write_records({f.record_json("one", "assets/music_cache/tracks/first.wav"),
                   f.record_json("two", "assets/music_cache/tracks/second.wav"),
                   f.record_json("other", "")});
  auto request = request_for({"one", "two"});
  CatalogStore store(f.folder.catalog());
  request.progress = [&](const CompressionProgress& progress) {
    // Limits the edits to the first track, so that the second one does not erase and append once
    // more.
    if (progress.place != 1) return;
    // While the first track encodes: a curation mark, a track found by a search, and the
    // second track deleted.
    QVERIFY(store.rewrite([](json::Document& doc, QString&) {
      auto& a = doc.GetAllocator();
      json::Value& records = *json::member(doc, "records");
      for (auto& r : records.GetArray())
        if (json::text_member(r, "track_id") == "other")
          json::set_member(r, "curation", json::make_string("favorite", a), a);
      // Index 1 is "two", as the records were written in that order. It goes after the loop,
      // because erasing shifts the elements the loop walks over.
      records.Erase(records.Begin() + 1);
      json::Value added(rapidjson::kObjectType);
      added.AddMember("track_id", "found", a);
      records.PushBack(added, a);
      return true;
    }));
  };
  const auto result = compress_records_by_keys(request);
  QVERIFY(result.has_value());
  // Both tracks are encoded, but the second has no record left to receive its result and is not
  // counted.
  QCOMPARE(result->changed, 1);
  const CatalogLoad load = f.load();
  // These are "one", "other" and "found"; the deleted record must not come back with the merge.
  QCOMPARE(load.catalog.records.size(), 3u);
  QCOMPARE(field(*find_record(load, "other"), "curation"), QString("favorite"));
  QVERIFY(find_record(load, "found"));
  QVERIFY(!find_record(load, "two"));
  QCOMPARE(field(*find_record(load, "one"), "compression_status"), QString("compressed"));
  // The stored track count has to match the merged list, not the one from the start of the run.
  QCOMPARE(json::member(*load.catalog.document, "tracks")->GetInt(), 3);
  // The deleted record's file was encoded too and stays, named in the log.
  QVERIFY(QFileInfo::exists(f.track("second_sonvale.flac")));
  QVERIFY(result->log_lines.join('\n').contains(f.track("second_sonvale.flac")));
}

// The file has an audio name but no audio in it, so ffmpeg fails. The source has to stay, no
// partial file may remain, and the run itself still succeeds with one failure counted.
void TestCompressionRun::broken_source_is_recorded_as_failed() {
  StorageFixture f;
  write_file(f.track("broken.mp3"), QByteArray(200000, 'x'));
  f.write_records({f.record_json("a", "assets/music_cache/tracks/broken.mp3")});
  const auto result = compress_records_by_keys(request_for({"a"}));
  QVERIFY(result.has_value());
  QCOMPARE(result->failed, 1);
  QVERIFY(QFileInfo::exists(f.track("broken.mp3")));
  QCOMPARE(QDir(f.tracks()).entryList(QDir::Files), QStringList{"broken.mp3"});
  const CatalogLoad load = f.load();
  const Record& r = *find_record(load, "a");
  QCOMPARE(field(r, "compression_status"), QString("failed"));
  QCOMPARE(field(r, "local_path"), QString("assets/music_cache/tracks/broken.mp3"));
  const json::Value& c = *json::member(r, "compression");
  // An error text stands where a successful attempt has its paths and sizes.
  QCOMPARE(member_names(c),
           QStringList({"status", "method", "source_signature", "attempted_at", "error"}));
  QVERIFY(!field(c, "error").isEmpty());
  // The text is stored in the catalog, so it is bounded at 800 characters.
  QVERIFY(field(c, "error").size() <= 800);
}

void TestCompressionRun::missing_ffmpeg_changes_nothing() {
  StorageFixture f;
  // Has to come before PATH is changed, as the sources are made with ffmpeg too.
  QVERIFY(f.make_audio(f.track("song.wav"), AudioKind::wav));
  f.write_records({f.record_json("a", "assets/music_cache/tracks/song.wav")});
  const QByteArray before = read_file(f.folder.catalog());
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/nonexistent");
  const auto result = compress_records_by_keys(request_for({"a"}));
  // Restored ahead of the checks: a failing check returns at once and would leave the later cases
  // without ffmpeg.
  qputenv("PATH", path);
  QVERIFY(!result.has_value());
  QVERIFY(result.error().contains("FFmpeg"));
  // Compared byte for byte, so not even a summary of the run may have been written.
  QCOMPARE(read_file(f.folder.catalog()), before);
  QVERIFY(QFileInfo::exists(f.track("song.wav")));
}

// Cancels from the first progress report, when the first track is already due. What becomes of
// that track is left open here; the second must keep its file and get no attempt.
void TestCompressionRun::cancel_stops_before_the_next_track() {
  StorageFixture f;
  QVERIFY(f.make_audio(f.track("first.wav"), AudioKind::wav, 6.0));
  QVERIFY(f.make_audio(f.track("second.wav"), AudioKind::wav, 3.0));
  f.write_records({f.record_json("one", "assets/music_cache/tracks/first.wav"),
                   f.record_json("two", "assets/music_cache/tracks/second.wav")});
  std::atomic_bool cancel = false;
  auto request = request_for({"one", "two"});
  // The run reads the flag through this pointer, so the variable has to outlive the call.
  request.cancel = &cancel;
  int reported = 0;
  request.progress = [&](const CompressionProgress&) {
    ++reported;
    cancel = true;
  };
  const auto result = compress_records_by_keys(request);
  // Cancelling is a regular end with its own flag, not an error.
  QVERIFY(result.has_value());
  QVERIFY(result->cancelled);
  // A second report would mean that the run had gone on to the next track.
  QCOMPARE(reported, 1);
  const CatalogLoad load = f.load();
  QVERIFY(!json::member(*find_record(load, "two"), "compression"));
  QVERIFY(QFileInfo::exists(f.track("second.wav")));
  // The summary is written for a cancelled run as well.
  QVERIFY(json::member(*load.catalog.document, "last_compression"));
}

QTEST_GUILESS_MAIN(TestCompressionRun)
#include "test_compression_run.moc"
