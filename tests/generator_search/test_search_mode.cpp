// build_music_library's search mode end to end: real HTTP on loopback against a stand-in for
// the three sources, real ffmpeg-made audio, the real analysis and exports.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

#include "search_case.h"
#include "test_support.h"

using namespace sonvale::test;

// Each test hands a JSON scenario, run settings and an optional catalog to the shared runner,
// which executes one search in a fresh working folder and returns a SearchOutcome: output, request
// log, track ids and the catalog before and after. The assertions read that outcome, plus the
// folder's files in places. One test checks a large mixed scenario field by field. The two
// data-driven tests share their columns (add_columns) and their checker (check_case), so a new
// case is normally a new row, with a named extra check if the common ones are not enough.
class TestSearchMode : public QObject {
  Q_OBJECT
 private slots:
  void adds_exactly_the_free_tracks();
  // QtTest finds a test's rows through the slot name plus _data, so a test and its data slot have
  // to be renamed together.
  void cases_data();
  void cases();
  void hostile_answers_data();
  void hostile_answers();

 private:
  // These two are kept out of the private slots section because QtTest would otherwise run them as
  // tests of their own.
  void add_columns();
  void check_case();
  // Must stay declared above runner_: members are initialised in declaration order, and runner_
  // takes this folder's path in its initialiser. One folder serves all tests and rows of the
  // class.
  QTemporaryDir audio_;
  SearchCaseRunner runner_{audio_.path()};
};

namespace {

const char kCc0Id[] = "11111111-1111-4111-8111-111111111111";
const char kPdmId[] = "22222222-2222-4222-8222-222222222222";
const char kNcId[] = "33333333-3333-4333-8333-333333333333";

// The run the issue describes: every kind of licence the sources send, one of each shape.
QByteArray full_scenario() {
  // The eleven hits add up to the tally the test expects: five free (free-by, cc0-item, page 1001
  // and Openverse's cc0 and pdm), four not free (nc-item, nd-item, the GFDL page and by-nc-sa),
  // one without a licence, and one free video that is unusable. Adding or changing a hit here
  // changes those numbers.
  return scenario(R"(
  "archive": {"items": [
    {"id": "free-by", "meta": {"title": "Free Album", "creator": "Jane Example",
                               "licenseurl": "http://creativecommons.org/licenses/by/3.0/", "subject": ["piano", "calm"]},
     "files": [
       {"name": "01 Song.flac", "source": "original", "format": "Flac", "size": "39753085", "length": "337.18", "title": "Song One"},
       {"name": "01 Song.mp3", "source": "derivative", "format": "VBR MP3", "original": "01 Song.flac", "audio": "a",
        "length": "00:12", "title": "Song One", "creator": "Jane Example"},
       {"name": "01 Song.png", "source": "derivative", "format": "PNG", "original": "01 Song.flac", "size": "10613"}]},
    {"id": "nc-item", "meta": {"title": "Not Commercial", "licenseurl": "http://creativecommons.org/licenses/by-nc/3.0/"},
     "files": [{"name": "nc.mp3", "source": "original", "format": "VBR MP3", "audio": "b"}]},
    {"id": "nd-item", "meta": {"title": "No Derivatives", "licenseurl": "https://creativecommons.org/licenses/by-nd/4.0/"},
     "files": [{"name": "nd.mp3", "source": "original", "format": "VBR MP3", "audio": "b"}]},
    {"id": "no-licence", "meta": {"title": "Who Knows"},
     "files": [{"name": "x.mp3", "source": "original", "format": "VBR MP3", "audio": "b"}]},
    {"id": "cc0-item", "meta": {"title": "Sketches", "creator": ["John Example", "The Trio"], "subject": "ambient; piano",
                                "licenseurl": "https://creativecommons.org/publicdomain/zero/1.0/"},
     "files": [{"name": "take.ogg", "source": "original", "format": "Ogg Vorbis", "audio": "c", "length": "12.0"}]}]},
  "commons": {"files": [
    {"pageid": 1001, "title": "File:Bright Tune.flac", "short_name": "CC BY-SA 3.0", "license": "cc-by-sa-3.0",
     "artist": "<a href=\"//commons.wikimedia.org/wiki/User:Example\" title=\"User:Example\">Example &amp; Co</a>",
     "categories": "Piano music|Tunes", "mime": "audio/x-flac", "audio": "e"},
    {"pageid": 1002, "title": "File:Manual.ogg", "short_name": "GFDL", "audio": "b"},
    {"pageid": 1003, "title": "File:Clip.webm", "short_name": "CC BY 4.0", "license": "cc-by-4.0",
     "license_url": "https://creativecommons.org/licenses/by/4.0", "mediatype": "VIDEO", "mime": "video/webm", "audio": "b"}]},
  "openverse": {"results": [
    {"id": "33333333-3333-4333-8333-333333333333", "title": "Wish", "creator": "Madpix", "license": "by-nc-sa",
     "license_version": "3.0", "audio": "b"},
    {"id": "11111111-1111-4111-8111-111111111111", "title": "Zero Song", "creator": "Someone", "license": "cc0",
     "license_version": "1.0", "audio": "d", "tags": ["calm", "piano"], "genres": ["ambient"]},
    {"id": "22222222-2222-4222-8222-222222222222", "title": "Old Roll", "creator": null, "license": "pdm",
     "license_version": "1.0", "audio": "b", "filetype": "mp3", "with_size": false, "with_duration": false}]})");
}

QJsonObject record_of(const SearchOutcome& o, const QString& id) {
  // Returns the first record with this id, or an empty object. Fields of an empty object read as
  // false, 0 or an empty string, so a missing record shows up as a failed check in the caller, not
  // as a crash.
  for (const auto& v : o.catalog.value("records").toArray())
    if (v.toObject().value("track_id").toString() == id) return v.toObject();
  return {};
}

// Tells whether some logged request contains the fragment, so one plain string can name a path, a
// path prefix or a query parameter.
bool requested(const SearchOutcome& o, const QString& fragment) {
  for (const auto& r : o.requests) {
    const QJsonObject req = r.toObject();
    // Rebuilds each request as path?key=value&key=value&, for example /x?page=2&. Matching is by
    // substring: "page=2" would also match page=20, and "/" matches any request whose path has a
    // slash, which is how a row demands that no request is made at all.
    QString text = req.value("path").toString() + "?";
    const QJsonObject q = req.value("query").toObject();
    // Each query value is a list because a key may be repeated in a URL; every value gets its own
    // key=value piece.
    for (auto it = q.begin(); it != q.end(); ++it)
      for (const auto& v : it.value().toArray()) text += it.key() + "=" + v.toString() + "&";
    if (text.contains(fragment)) return true;
  }
  return false;
}

// The run's decision and failure lines, short enough for a failure message.
QString decisions(const QString& output) {
  // Lines starting with "request " or "response " are dropped and the others cut to 200
  // characters, so that the reason for a failed row is not buried under the traffic log.
  QStringList keep;
  for (const QString& line : output.split('\n'))
    if (!line.startsWith("request ") && !line.startsWith("response ")) keep << line.left(200);
  return keep.join('\n');
}

// The path is compared whole, not as a prefix, and the times keep the log's order. The list
// therefore serves both to count calls to one endpoint and to measure the gap between two of them.
QList<double> request_times(const SearchOutcome& o, const QString& path) {
  QList<double> times;
  for (const auto& r : o.requests)
    if (r.toObject().value("path").toString() == path)
      times << r.toObject().value("time").toDouble();
  return times;
}

}  // namespace

void TestSearchMode::adds_exactly_the_free_tracks() {
  WorkingFolder folder;
  SearchCase c;
  // One run is checked in depth here, since the fields of a record depend on how each source words
  // its title, creator and licence.
  c.scenario = full_scenario();
  c.profile = "archive";
  // Ten is more than the five tracks that can be accepted, so reaching the target cannot end the
  // run before every hit has been decided.
  c.new_tracks = 10;
  // The Flac original of free-by is listed with 39753085 bytes, far above 5 MB, which leaves its
  // MP3 derivative as the file to take.
  c.max_mb = "5.0";
  const SearchOutcome o = runner_.run(c, folder);
  QVERIFY2(o.run.exit_code == 0, qPrintable(o.run.output));

  // A track id is the source's prefix plus the source's own id. For the Archive that is item/file
  // name, so one item can give several tracks; Commons uses the page id and Openverse its UUID.
  const QString ia_by = "ia:free-by/01 Song.flac";
  const QString ia_cc0 = "ia:cc0-item/take.ogg";
  const QString ov_cc0 = QString("openverse:") + kCc0Id;
  const QString ov_pdm = QString("openverse:") + kPdmId;
  // Both lists are sorted because the order in which sources deliver is not under test. Comparing
  // whole lists still catches a missing, an extra and a doubled track.
  QStringList ids = o.track_ids;
  ids.sort();
  QStringList expected = {ia_by, ia_cc0, "commons:1001", ov_cc0, ov_pdm};
  expected.sort();
  QCOMPARE(ids, expected);
  const QString last = o.run.last_line();
  // The closing line has to account for every hit: 5 added, 4 not free, 1 without a licence and 1
  // unusable make the scenario's eleven.
  QVERIFY2(last.startsWith("Search finished: 5 new tracks added;"), qPrintable(last));
  QVERIFY2(last.contains("4 licence not free") && last.contains("1 licence missing") &&
               last.contains("1 unusable") && last.endsWith("5 tracks in the catalog."),
           qPrintable(last));
  // The helper returns a description of the first thing wrong, or an empty string when the added
  // files pass.
  const QString problem = check_added_files(o, folder.root());
  QVERIFY2(problem.isEmpty(), qPrintable(problem));

  // Refused licences cost no metadata call and no download.
  for (const QString& f :
       QStringList{"/ia/metadata/nc-item", "/ia/metadata/nd-item", "/ia/metadata/no-licence",
                   "/files/commons__Manual", QString("/files/openverse__") + kNcId})
    QVERIFY2(!requested(o, f), qPrintable(f));
  // Covers API calls and downloads alike, since both are in the same log: each has to carry the
  // program's own user agent.
  for (const auto& r : o.requests)
    QVERIFY(r.toObject().value("ua").toString().startsWith("Sonvale/"));

  // Anchored at both ends and lower case, so a shortened, prefixed or upper-case digest fails.
  const QRegularExpression hex64("^[0-9a-f]{64}$");
  // Looks the records up by expected id, so the checks below hold for every source, whatever shape
  // its answer had.
  for (const QString& id : expected) {
    const QJsonObject r = record_of(o, id);
    // Comes first as the guard for a missing record: record_of would return an empty object, whose
    // is_new reads as false, and the message then names the id.
    QVERIFY2(r.value("is_new").toBool(), qPrintable(id));
    // "archive" is the profile of this run and appears in none of the scenario's subjects, tags or
    // categories, so the keyword cannot have been copied from a source.
    QVERIFY(r.value("keywords").toArray().contains(QJsonValue("archive")));
    QVERIFY(!r.value("audio_fingerprint").toString().isEmpty());
    QCOMPARE(r.value("analysis_status").toString(), QString("ok"));
    // The half second of tolerance allows for encoders that pad or trim a clip; the exact length
    // differs between MP3, Ogg and Flac.
    QVERIFY(qAbs(r.value("duration").toDouble() - 12.0) < 0.5);
    // The notice has to be complete by itself, so it must repeat the title, page address, licence
    // name and licence address exactly as the record has them.
    const QString notice = r.value("license_notice").toString();
    for (const QString& part :
         QStringList{r.value("title").toString(), r.value("page_url").toString(),
                     r.value("license").toString(), r.value("license_url").toString()})
      QVERIFY2(notice.contains(part), qPrintable(id + ": " + notice));
    const QJsonObject p = r.value("provenance").toObject();
    QCOMPARE(p.value("source").toString(), r.value("source").toString());
    // Checked with endsWith because the track id puts a source prefix before the source's own id,
    // and that prefix differs between the three sources.
    QVERIFY(id.endsWith(p.value("source_id").toString()));
    QVERIFY(p.value("api_url").toString().startsWith("http://127.0.0.1:"));
    QVERIFY(hex64.match(p.value("sha256").toString()).hasMatch());
    QVERIFY(!p.value("retrieved_at").toString().isEmpty());
  }

  // The licence name is derived from the address: .../licenses/by/3.0/ becomes CC BY 3.0. The
  // title is the file's own, "Song One", and not the item's "Free Album".
  const QJsonObject by = record_of(o, ia_by);
  QCOMPARE(by.value("license").toString(), QString("CC BY 3.0"));
  QCOMPARE(by.value("title").toString(), QString("Song One"));
  QVERIFY2(by.value("local_path").toString().endsWith(".mp3"),
           "the MP3 rendition, not the large original");
  // Provenance keeps the address as the source sent it, here still with http, so that the original
  // statement can be looked up later.
  QCOMPARE(by.value("provenance").toObject().value("license_url").toString(),
           QString("http://creativecommons.org/licenses/by/3.0/"));

  // This page gives a licence name but no address. The record's license_url is therefore built
  // from "CC BY-SA 3.0", while provenance must hold what the source sent, which is nothing.
  const QJsonObject commons = record_of(o, "commons:1001");
  QCOMPARE(commons.value("license").toString(), QString("CC BY-SA 3.0"));
  QCOMPARE(commons.value("license_url").toString(),
           QString("https://creativecommons.org/licenses/by-sa/3.0/"));
  // The source sends the artist as an HTML link. The tags have to be removed and &amp; decoded,
  // which leaves "Example & Co".
  QCOMPARE(commons.value("creator").toString(), QString("Example & Co"));
  QCOMPARE(commons.value("source").toString(), QString("Wikimedia Commons"));
  // isNull is true for a stored null but not for an absent key, so the field has to be written
  // even when the source gave no address.
  QVERIFY(commons.value("provenance").toObject().value("license_url").isNull());
  QCOMPARE(commons.value("provenance").toObject().value("license_name").toString(),
           QString("CC BY-SA 3.0"));
  QVERIFY(commons.value("license_notice").toString().contains("by Example & Co"));

  // Covers the Archive's other field shapes: a creator given as a list is joined with a comma, and
  // a subject given as one string is split at the semicolon. contains compares whole entries, so
  // an unsplit "ambient; piano" would fail.
  const QJsonObject cc0 = record_of(o, ia_cc0);
  QCOMPARE(cc0.value("license").toString(), QString("CC0 1.0"));
  QCOMPARE(cc0.value("creator").toString(), QString("John Example, The Trio"));
  QVERIFY(cc0.value("keywords").toArray().contains(QJsonValue("ambient")));

  // The hit with the least information: its creator is null, and size and duration are withheld.
  // It still has to be accepted and recorded under the service's name.
  const QJsonObject pdm = record_of(o, ov_pdm);
  QCOMPARE(pdm.value("license").toString(), QString("Public Domain Mark 1.0"));
  QCOMPARE(pdm.value("source").toString(), QString("Openverse"));
  QVERIFY2(qAbs(pdm.value("duration").toDouble() - 12.0) < 0.5, "measured, the source gave none");

  // The exports have to follow from the search run itself, as the test starts no second command to
  // write them.
  for (const char* name :
       {"music_library.html", "music_library.csv", "music_library.sqlite", "music_library.xml"})
    QVERIFY2(QFileInfo(folder.cache() + "/" + name).size() > 0, name);
  QVERIFY(read_file(folder.cache() + "/music_library.html").contains("Song One"));
  // The folder began without a catalog, so the catalog's own count has to equal the five
  // additions.
  QCOMPARE(o.catalog.value("tracks").toInt(), 5);
}

// Defines the table for both data slots. Rows fill it by position with <<, so names and types must
// match the QFETCH lines in check_case, and a new column needs a value in every row. QtTest stores
// a bare string literal as QString, which is why the byte columns get QByteArray() instead of "".
void TestSearchMode::add_columns() {
  QTest::addColumn<QByteArray>("scenario");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<int>("new_tracks");
  // Content of the catalog before the run. When it is not empty and the run is expected to
  // succeed, check_case also verifies that the old records are unchanged.
  QTest::addColumn<QByteArray>("catalog");
  QTest::addColumn<QByteArray>("curation");
  // Environment settings for the run as NAME=value. Rows use them to shrink limits, so that a case
  // finishes quickly.
  QTest::addColumn<QStringList>("env");
  // The rows use 0 for a completed run, even if nothing was added or one source failed, 2 for a
  // usage error, 3 when all sources are down and 4 for an unreadable catalog.
  QTest::addColumn<int>("exit_code");
  // The full set of track ids the run may add, in any order. An empty list therefore demands that
  // nothing is added.
  QTest::addColumn<QStringList>("added");
  QTest::addColumn<QStringList>("summary");        // fragments of the closing line
  QTest::addColumn<QStringList>("not_requested");  // fragments no request may contain
  QTest::addColumn<QString>("extra");              // a check of its own, see check_case
}

// An item with one audio file.
static QByteArray ia_item(const char* id, const char* licence, const char* file, const char* audio,
                          const QByteArray& file_extra = {}) {
  // Joins plain text without escaping, so the arguments must already be valid inside a JSON
  // string. An empty licence leaves the licenseurl key out, which makes it a missing licence and
  // not an unreadable one. file_extra lands right after the audio value and has to begin with a
  // comma: with , "size_override": 1000 the file ends in "audio": "a", "size_override": 1000.
  return QByteArray(R"({"id": ")") + id + R"(", "meta": {"title": ")" + id +
         R"(", "creator": "Band")" +
         (licence[0] ? QByteArray(R"(, "licenseurl": ")") + licence + "\"" : QByteArray()) +
         R"(}, "files": [{"name": ")" + file +
         R"(", "source": "original", "format": "VBR MP3", "audio": ")" + audio + "\"" + file_extra +
         "}]}";
}

static const char kBy[] = "http://creativecommons.org/licenses/by/4.0/";

void TestSearchMode::cases_data() {
  // Has to run before the first newRow, because QtTest cannot store a row's values until the
  // columns exist.
  add_columns();
  const QByteArray empty_catalog;
  const QStringList none;
  // Used by rows that must leave the catalog alone: with a record in it, an emptied or rewritten
  // file is noticed.
  const QByteArray one_record =
      R"({"records": [{"track_id": "old:1", "title": "Old", "creator": "Someone"}], "tracks": 1})";

  // The free item comes last, so the row also shows that refusals do not end the source. Downloads
  // are served under /files/ as item id, two underscores and file name, hence the fragments such
  // as /files/nc__.
  QTest::newRow("NC, ND and missing licences are skipped")
      << scenario(R"("archive": {"items": [)" +
                  ia_item("nc", "http://creativecommons.org/licenses/by-nc-sa/2.0/", "a.mp3", "a") +
                  "," +
                  ia_item("nd", "http://creativecommons.org/licenses/by-nd/3.0/", "a.mp3", "a") +
                  "," + ia_item("none", "", "a.mp3", "a") + "," + ia_item("ok", kBy, "a.mp3", "a") +
                  "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{"ia:ok/a.mp3"}
      << QStringList{"2 licence not free", "1 licence missing"}
      << QStringList{"/files/nc__", "/files/none__"} << "";

  // The listing claims 1000 bytes and so passes the check made before fetching. The body then
  // exceeds the limit, which has to be noticed from the bytes received and not from the stated
  // size.
  QTest::newRow("a file that grows past the limit is aborted, nothing left")
      << scenario(R"("archive": {"items": [)" +
                  ia_item("big", kBy, "big.mp3", "a", R"(, "size_override": 1000)") +
                  R"(]}, "downloads": {"big__big.mp3": {"fault": "oversize"}})")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 too large"} << none << "";

  // The counterpart of the row above: the listing itself is over the limit, so no request may be
  // made. check_case does not set max_mb, so 5000000 has to stay above SearchCase's default.
  QTest::newRow("a listed size over the limit is never fetched")
      << scenario(R"("archive": {"items": [)" +
                  ia_item("huge", kBy, "huge.mp3", "a", R"(, "size_override": 5000000)") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 too large"} << QStringList{"/files/huge__"} << "";

  QTest::newRow("too short by the source's duration is never fetched")
      << scenario(
             R"("openverse": {"results": [{"id": "44444444-4444-4444-8444-444444444444", "title": "Blip",
                     "license": "cc0", "license_version": "1.0", "audio": "short"}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 too short"} << QStringList{"/files/openverse__"} << "";

  // The same short clip, but with the duration withheld. The length is known only after the
  // download, so this row does not forbid the request.
  QTest::newRow("too short when measured: the file is removed")
      << scenario(
             R"("commons": {"files": [{"pageid": 2001, "title": "File:Blip.mp3", "short_name": "CC0",
                     "license": "cc0", "mime": "audio/mpeg", "audio": "short", "with_duration": false}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 too short"} << none << "";

  // The first record matches by track id although its title differs. The second has no track id
  // and another title, so its page address alone has to identify the Openverse hit. Those are the
  // two skips, and ia:fresh/b.mp3 is what remains.
  QTest::newRow("hits matching existing records by track id or page address are skipped")
      << scenario(
             R"("archive": {"items": [)" + ia_item("dup", kBy, "a.mp3", "a") + "," +
             ia_item("fresh", kBy, "b.mp3", "b") +
             R"(]}, "openverse": {"results": [{"id": "55555555-5555-4555-8555-555555555555", "title": "Again",
                     "license": "by", "audio": "c", "filetype": "ogg", "landing": "https://example.org/track/55"}]})")
      << "" << 5 << QByteArray(R"({"records": [{"track_id": "ia:dup/a.mp3", "title": "Mine"},
                                          {"title": "Other name", "page_url": "https://example.org/track/55"}], "tracks": 2})")
      << QByteArray() << none << 0 << QStringList{"ia:fresh/b.mp3"}
      << QStringList{"2 already in the catalog"}
      << QStringList{"/files/dup__", "/files/openverse__"} << "";

  // One rejection comes from each place: commons:3001 from the curation file, and the Openverse
  // hit from a catalog record marked reject. That record's track id matches nothing, so the page
  // address has to carry the rejection.
  QTest::newRow("rejected tracks never come back: curation file and catalog status")
      << scenario(
             R"("commons": {"files": [{"pageid": 3001, "title": "File:Bad.ogg", "short_name": "CC0", "audio": "c"},
                                           {"pageid": 3002, "title": "File:Good.ogg", "short_name": "CC0", "audio": "d"}]},
                     "openverse": {"results": [{"id": "66666666-6666-4666-8666-666666666666", "title": "Nope",
                     "license": "by", "audio": "b", "landing": "https://example.org/track/66"}]})")
      << "" << 5
      << QByteArray(
             R"({"records": [{"track_id": "gone", "title": "Nope again", "curation_status": "reject",
                                           "page_url": "https://example.org/track/66"}], "tracks": 1})")
      << QByteArray(
             R"({"version": 1, "tracks": {"commons:3001": {"status": "reject", "title": "Bad", "creator": ""}}})")
      << none << 0 << QStringList{"commons:3002"} << QStringList{"2 rejected before"}
      << QStringList{"/files/commons__Bad", "/files/openverse__"} << "";

  // Records written by other tools or by hand name the Archive item, or a Commons page by its
  // title in another spelling: they cover every file of the item, and the page.
  const QByteArray two_files =
      R"(, "files": [{"name": "one.mp3", "source": "original", "format": "VBR MP3", "audio": "b"},
                                              {"name": "two.mp3", "source": "original", "format": "VBR MP3", "audio": "c"}]})";
  // The six skips are two files of album1, matched by the item id in ia:album1, two of album2,
  // matched by title and creator, the Commons page, whose title has an underscore in the record
  // and a space in the listing, and the Openverse hit, whose landing address is that same page.
  QTest::newRow("item-level and page-title records cover their tracks")
      << scenario(R"("archive": {"items": [
                       {"id": "album1", "meta": {"title": "Album One", "creator": "Band", "licenseurl": ")" +
                  QByteArray(kBy) + "\"}" + two_files + R"(,
                       {"id": "album2", "meta": {"title": "Album Two", "creator": "Band", "licenseurl": ")" +
                  QByteArray(kBy) + "\"}" + two_files + "," + ia_item("fresh", kBy, "a.mp3", "a") +
                  R"(]},
                     "commons": {"files": [{"pageid": 8001, "title": "File:Rain Song.ogg", "short_name": "CC0", "audio": "d"}]},
                     "openverse": {"results": [{"id": "81818181-8181-4181-8181-818181818181", "title": "Rain", "license": "cc0",
                                                "audio": "e", "landing": "https://commons.wikimedia.org/wiki/File:Rain_Song.ogg"}]})")
      << "" << 5 << QByteArray(R"({"records": [{"track_id": "ia:album1", "title": "Whole album"},
                                     {"title": "Album Two", "creator": "Band"},
                                     {"track_id": "commons:Rain_Song.ogg", "title": "Rain Song"}], "tracks": 3})")
      << QByteArray() << none << 0 << QStringList{"ia:fresh/a.mp3"}
      << QStringList{"6 already in the catalog"}
      << QStringList{"/files/album", "/files/commons__", "/files/openverse__"} << "";

  // Works like the row above but for rejections: two files are covered by the curation key
  // ia:bad-album and two by a catalog record with title, creator and reject status, which makes
  // four.
  QTest::newRow("a rejected item never comes back, file by file")
      << scenario(R"("archive": {"items": [
                       {"id": "bad-album", "meta": {"title": "Bad Album", "creator": "Band", "licenseurl": ")" +
                  QByteArray(kBy) + "\"}" + two_files + R"(,
                       {"id": "other-album", "meta": {"title": "Other Album", "creator": "Band", "licenseurl": ")" +
                  QByteArray(kBy) + "\"}" + two_files + "," + ia_item("fresh", kBy, "a.mp3", "a") +
                  "]}")
      << "archive" << 5
      << QByteArray(
             R"({"records": [{"title": "Other Album", "creator": "Band", "curation_status": "reject"}], "tracks": 1})")
      << QByteArray(
             R"({"version": 1, "tracks": {"ia:bad-album": {"status": "reject", "title": "Bad Album", "creator": "Band"}}})")
      << none << 0 << QStringList{"ia:fresh/a.mp3"} << QStringList{"4 rejected before"}
      << QStringList{"/files/bad-album", "/files/other-album"} << "";

  // Read only up to the version, "CC BY-SA 4.0 NC" looks like a free licence. The whole name has
  // to be understood before it is accepted, otherwise the trailing NC is lost.
  QTest::newRow("a licence that hides NC behind its version is refused")
      << scenario(
             R"("commons": {"files": [{"pageid": 8101, "title": "File:Hidden.ogg", "short_name": "CC BY-SA 4.0 NC",
                     "license": "cc-by-sa-4.0-nc", "audio": "c"}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 licence not free"} << QStringList{"/files/commons__"} << "";

  // The clip lasts about 12 seconds and the source states 30, so the file is taken for a cut-off
  // download. The second copy is just as short, and the hit counts as a failed download, not as
  // too short.
  QTest::newRow("shorter than the source states: fetched once more, then skipped")
      << scenario(R"("archive": {"items": [)" +
                  ia_item("cut", kBy, "a.mp3", "a", R"(, "length": "30.0")") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "fetched_twice";

  // The added track shows that the search recovered; the extra check shows that it waited before
  // asking again.
  QTest::newRow("429 with Retry-After, then success")
      << scenario(R"("archive": {"faults": {"search_429_once": 1}, "items": [)" +
                  ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{"ia:ok/a.mp3"}
      << QStringList{} << none << "retry_after";

  // One unreadable answer must not cost the source. The extra check wants exactly two searches,
  // the broken one and the good one.
  QTest::newRow("broken JSON once, then a good answer")
      << scenario(R"("archive": {"faults": {"search_broken_json_once": true}, "items": [)" +
                  ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{"ia:ok/a.mp3"}
      << QStringList{} << none << "two_searches";

  {
    // Numbering from 10 gives each id two final digits, 10 to 30, which keeps the last UUID group
    // at twelve digits. Neighbouring songs alternate between two clips, so the two accepted tracks
    // do not contain the same audio.
    QByteArray results;
    for (int i = 0; i < 21; ++i)
      results += (i ? "," : "") + QByteArray(R"({"id": "77777777-7777-4777-8777-0000000000)") +
                 QByteArray::number(10 + i) + R"(", "title": "Song )" + QByteArray::number(i) +
                 R"(", "license": "cc0", "audio": ")" + (i % 2 ? "a" : "b") + "\"}";
    // With a target of 2, the first two results are taken in listed order. Neither a second page
    // nor a third file may be requested, and the extra check counts the downloads.
    QTest::newRow("the target reached stops paging")
        << scenario(R"("openverse": {"results": [)" + results + "]}") << "" << 2 << empty_catalog
        << QByteArray() << none << 0
        << QStringList{"openverse:77777777-7777-4777-8777-000000000010",
                       "openverse:77777777-7777-4777-8777-000000000011"}
        << QStringList{"2 new tracks added"} << QStringList{"page=2"} << "two_downloads";
  }

  // The order of the items matters: the track stored before the server died has to stay in the
  // catalog, and the one after it is no longer reachable. The run still ends with exit code 0.
  QTest::newRow("the server stops mid-download")
      << scenario(R"("archive": {"items": [)" + ia_item("first", kBy, "a.mp3", "a") + "," +
                  ia_item("dies", kBy, "b.mp3", "b") + "," + ia_item("after", kBy, "c.mp3", "d") +
                  R"(]}, "downloads": {"dies__b.mp3": {"fault": "die_midway"}})")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0
      << QStringList{"ia:first/a.mp3"} << QStringList{"1 download failed"} << none << "";

  // With no announced length there is no byte count to compare the received data with, so the loss
  // has to be noticed in another way than by an incomplete transfer.
  QTest::newRow("a file cut short without an announced length is fetched once more, then dropped")
      << scenario(
             R"("openverse": {"results": [{"id": "14141414-1414-4141-8141-141414141414", "title": "Half",
                     "license": "cc0", "audio": "e", "filetype": "flac"}]},
                     "downloads": {"openverse__14141414-1414-4141-8141-141414141414": {"fault": "cut_no_length"}})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "";

  // Passes empty bytes as the scenario instead of a scenario() result, unlike the other rows. The
  // run has to print its closing line even though it ends with code 3.
  QTest::newRow("all sources down: exit 3, catalog unchanged")
      << QByteArray() << "" << 5 << one_record << QByteArray() << none << 3 << QStringList{}
      << QStringList{"0 new tracks added"} << none << "catalog_unchanged";

  // The Archive offers a track that would be accepted, so the damaged catalog is the one reason
  // that nothing is added. No file may be fetched, and the damaged text must remain for its owner
  // to repair.
  QTest::newRow("a catalog that cannot be read: exit 4, left alone")
      << scenario(R"("archive": {"items": [)" + ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "archive" << 5 << QByteArray(R"({"records": [ {"title": "cut off)") << QByteArray() << none
      << 4 << QStringList{} << QStringList{} << QStringList{"/files/"} << "catalog_unchanged";

  // The fragment "/" matches every request, so the profile name has to be rejected before the
  // first network call.
  QTest::newRow("an unknown profile is a usage error")
      << scenario("") << "jazzz" << 5 << one_record << QByteArray() << none << 2 << QStringList{}
      << QStringList{} << QStringList{"/"} << "catalog_unchanged";

  // Giving up one source must not fail the run: the Commons track is still added and the exit code
  // is 0.
  QTest::newRow("a throttle longer than the limit gives the source up")
      << scenario(R"("openverse": {"faults": {"throttle_always": true}, "results": []},
                     "commons": {"files": [{"pageid": 4001, "title": "File:Fine.ogg", "short_name": "CC BY 4.0", "license": "cc-by-4.0", "audio": "c"}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{"commons:4001"}
      << QStringList{} << none << "throttled_line";

  // The transfer itself completes here, so a comparison with the listed checksum is what has to
  // reject the file.
  QTest::newRow("a file whose SHA-1 differs from the listing is dropped")
      << scenario(R"("archive": {"items": [)" +
                  ia_item("bent", kBy, "a.mp3", "a", R"(, "sha1_wrong": true)") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "";

  // The HTTP status reports success, so the error is visible only in the body. The Archive's track
  // shows that the other sources still get their turn.
  QTest::newRow("an API error sent with status 200 ends only that source")
      << scenario(
             R"("commons": {"faults": {"error_200": true}, "files": []}, "archive": {"items": [)" +
             ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "wikimedia" << 5 << empty_catalog << QByteArray() << none << 0
      << QStringList{"ia:ok/a.mp3"} << QStringList{} << none << "commons_error_line";
}

// The row is chosen by QtTest and read in check_case. A failed check there returns from check_case
// alone, so a statement added after this call would still run.
void TestSearchMode::cases() { check_case(); }

void TestSearchMode::hostile_answers_data() {
  add_columns();
  const QByteArray empty_catalog;
  const QStringList none;
  QTest::newRow("file names with ../, slashes and odd characters")
      << scenario(
             R"("archive": {"items": [{"id": "names", "meta": {"title": "Names", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
                     "files": [{"name": "../../../evil.mp3", "source": "original", "format": "VBR MP3", "audio": "a"},
                               {"name": "sub/dir/Tr\u00e4ck #1 & more?.mp3", "source": "original", "format": "VBR MP3", "audio": "b"},
                               {"name": "/abs.mp3", "source": "original", "format": "VBR MP3", "audio": "c"}]}]})")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0
      << QStringList{"ia:names/../../../evil.mp3",
                     QString::fromUtf8("ia:names/sub/dir/Tr\u00e4ck #1 & more?.mp3"),
                     "ia:names//abs.mp3"}
      << QStringList{"3 new tracks added"} << none << "no_evil";

  QTest::newRow("a download redirected to file: is refused")
      << scenario(
             R"("openverse": {"results": [{"id": "88888888-8888-4888-8888-888888888888", "title": "Trap",
                     "license": "cc0", "audio": "a"}]}, "downloads": {"openverse__88888888-8888-4888-8888-888888888888": {"fault": "redirect_file"}})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "";

  // The summary alone could not tell a refusal from a failed connection, so the extra check looks
  // for the refusal in the output.
  QTest::newRow("a download redirected to a link-local address is refused")
      << scenario(
             R"("openverse": {"results": [{"id": "82828282-8282-4282-8282-828282828282", "title": "Meta",
                     "license": "cc0", "audio": "a"}]}, "downloads": {"openverse__82828282-8282-4282-8282-828282828282": {"fault": "redirect_private"}})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "refused_line";

  // Data keeps arriving, so waiting for silence would not end this download; its rate has to be
  // judged. The window is set to 1500 ms to keep the test short.
  QTest::newRow("a download that trickles is given up")
      << scenario(
             R"("openverse": {"results": [{"id": "83838383-8383-4383-8383-838383838383", "title": "Drip",
                     "license": "cc0", "audio": "a"}]}, "downloads": {"openverse__83838383-8383-4383-8383-838383838383": {"fault": "trickle"}})")
      << "" << 5 << empty_catalog << QByteArray() << QStringList{"SONVALE_HTTP_RATE_WINDOW_MS=1500"}
      << 0 << QStringList{} << QStringList{"1 download failed"} << none << "";

  // The first download outlasts the limit of one second, so the second must not be started.
  // Reaching the limit is a normal end with exit code 0.
  QTest::newRow("the run's time limit ends the downloads")
      << scenario(R"("archive": {"items": [)" + ia_item("slow", kBy, "a.mp3", "a") + "," +
                  ia_item("later", kBy, "b.mp3", "b") +
                  R"(]}, "downloads": {"slow__a.mp3": {"fault": "slow"}})")
      << "archive" << 5 << empty_catalog << QByteArray()
      << QStringList{"SONVALE_SEARCH_TIME_LIMIT_S=1"} << 0 << QStringList{}
      << QStringList{"0 new tracks added"} << QStringList{"/files/later__"} << "time_limit_line";

  QTest::newRow("an endless redirect loop is cut off")
      << scenario(
             R"("openverse": {"results": [{"id": "99999999-9999-4999-8999-999999999999", "title": "Loop",
                     "license": "cc0", "audio": "a"}]}, "downloads": {"openverse__99999999-9999-4999-8999-999999999999": {"fault": "redirect_loop"}})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "";

  // The source keeps offering a further page. The hit is added the first time and counted as a
  // duplicate the second time, and the repeated continuation then ends the paging.
  QTest::newRow("endless continuation stops")
      << scenario(R"("commons": {"faults": {"endless_continue": true},
                     "files": [{"pageid": 5001, "title": "File:Once.ogg", "short_name": "CC0", "audio": "c"}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{"commons:5001"}
      << QStringList{"1 duplicate hit"} << none << "continuation_line";

  // The body limit is lowered to 1000000 bytes for this row. An oversized answer costs one item,
  // and the next item of the same source is still taken.
  QTest::newRow("an enormous metadata body skips the item")
      << scenario(
             R"("archive": {"items": [{"id": "fat", "huge_metadata": true, "meta": {"licenseurl": "http://creativecommons.org/licenses/by/4.0/"}},)" +
             ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray()
      << QStringList{"SONVALE_HTTP_MAX_BODY_BYTES=1000000"} << 0 << QStringList{"ia:ok/a.mp3"}
      << QStringList{"1 unusable"} << none << "";

  // Unlike the oversized body above, this answer ends the whole source: after two tries the
  // metadata of the next item is not requested, and the one new track comes from Openverse.
  QTest::newRow("a deeply nested answer: asked once more, then the source is skipped")
      << scenario(
             R"("archive": {"items": [{"id": "deep", "deep_metadata": true, "meta": {"licenseurl": "http://creativecommons.org/licenses/by/4.0/"}},)" +
             ia_item("ok", kBy, "a.mp3", "a") + R"(]},
                     "openverse": {"results": [{"id": "84848484-8484-4484-8484-848484848484", "title": "Elsewhere",
                                                "license": "cc0", "audio": "b"}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0
      << QStringList{"openverse:84848484-8484-4484-8484-848484848484"}
      << QStringList{"1 new track added"} << QStringList{"/ia/metadata/ok"} << "deep_answer";

  // Puts numbers, lists, objects, strings and null where other types belong, at the level of whole
  // entries and of single fields. Some entries are plausible except for one value, such as a free
  // licence with a file: address. The run has to pass over them all and still end with code 0.
  QTest::newRow("wrong types everywhere")
      << scenario(R"("archive": {"items": [
            {"id": "t1", "raw_doc": {"identifier": 12345, "title": ["x", 5], "licenseurl": {"a": 1}}},
            {"id": "t2", "raw_doc": {"identifier": "t2", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
             "raw_metadata": {"files": "none", "metadata": []}},
            {"id": "t3", "raw_doc": {"identifier": "t3", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
             "raw_metadata": {"metadata": {"licenseurl": 7}, "files": [5, null, {"name": 9}, {"name": "a.mp3", "size": {"x": 1}, "length": [1]}]}}]},
          "commons": {"files": [{"raw_page": {"pageid": "abc", "title": 5, "imageinfo": {"url": 5}}},
                                {"raw_page": {"pageid": 6001, "title": "File:X.ogg", "imageinfo": [{"url": ["x"], "extmetadata": "no",
                                  "mediatype": "AUDIO", "mime": "audio/ogg", "size": "big", "duration": "long"}]}},
                                {"raw_page": null}]},
          "openverse": {"results": [{"raw_result": {"id": null, "url": ["x"], "license": 7}},
                                    {"raw_result": {"id": "12121212-1212-4121-8121-121212121212", "license": "by", "license_version": 4,
                                                    "url": "file:///etc/passwd", "tags": "none", "genres": {"a": 1}, "duration": "x"}},
                                    {"raw_result": 17}]})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"0 new tracks added"} << none << "";

  // Here the list of hits itself is unusable, so there is no single item to skip. The good item in
  // the scenario is never seen, and the source has to report that it stopped.
  QTest::newRow("a search answer whose docs are not a list stops that source")
      << scenario(R"("archive": {"faults": {"search_docs_wrong_type": true}, "items": [)" +
                  ia_item("ok", kBy, "a.mp3", "a") + "]}")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"0 new tracks added"} << none << "archive_stopped_line";

  // Both items show a free licence in the search answer, so it is the metadata call that reveals
  // them as unusable. No file may be requested for either.
  QTest::newRow("withdrawn and unknown items")
      << scenario(
             R"("archive": {"items": [{"id": "dark", "dark": true, "meta": {"licenseurl": "http://creativecommons.org/licenses/by/4.0/"}},
                     {"id": "gone", "missing": true, "meta": {"licenseurl": "http://creativecommons.org/licenses/by/4.0/"}}]})")
      << "archive" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"2 unusable"} << QStringList{"/files/"} << "";

  QTest::newRow("a download that is not there")
      << scenario(
             R"("openverse": {"results": [{"id": "13131313-1313-4131-8131-131313131313", "title": "Gone",
                     "license": "cc0", "audio": "a"}]}, "downloads": {"openverse__13131313-1313-4131-8131-131313131313": {"fault": "status_404"}})")
      << "" << 5 << empty_catalog << QByteArray() << none << 0 << QStringList{}
      << QStringList{"1 download failed"} << none << "";
}

// Uses the same checker as cases(); the separate slot lets the hostile rows be selected and
// reported under their own name.
void TestSearchMode::hostile_answers() { check_case(); }

// Runs one row and applies the common checks first: exit code, added ids, closing line, forbidden
// requests, files and old records. The row's extra check comes last, so it can rely on a run that
// already has the expected result.
void TestSearchMode::check_case() {
  // From here on the local variable hides the scenario() helper, which therefore cannot be called
  // in this function.
  QFETCH(QByteArray, scenario);
  QFETCH(QString, profile);
  QFETCH(int, new_tracks);
  QFETCH(QByteArray, catalog);
  QFETCH(QByteArray, curation);
  QFETCH(QStringList, env);
  QFETCH(int, exit_code);
  QFETCH(QStringList, added);
  QFETCH(QStringList, summary);
  QFETCH(QStringList, not_requested);
  QFETCH(QString, extra);

  // A new folder for each row, so that files and catalogs of one case cannot affect the next.
  WorkingFolder folder;
  SearchCase c;
  c.scenario = scenario;
  c.profile = profile;
  c.new_tracks = new_tracks;
  c.catalog = catalog;
  c.curation = curation;
  c.env = env;
  const SearchOutcome o = runner_.run(c, folder);
  // Checked before the exit code, which means nothing for a process that did not finish.
  QVERIFY2(o.run.finished, qPrintable(o.run.output));
  QVERIFY2(o.run.exit_code == exit_code, qPrintable(decisions(o.run.output)));
  QStringList ids = o.track_ids;
  ids.sort();
  // QFETCH gives a copy, so sorting it leaves the row's data alone. Both sides are sorted because
  // rows list ids in reading order.
  added.sort();
  QVERIFY2(ids == added, qPrintable(ids.join(", ") + "\n" + decisions(o.run.output)));
  // The fragments must be in the closing line and not just somewhere in the output. An empty list
  // leaves the wording unchecked.
  for (const QString& s : summary)
    QVERIFY2(o.run.last_line().contains(s), qPrintable(decisions(o.run.output)));
  for (const QString& f : not_requested) QVERIFY2(!requested(o, f), qPrintable(f));
  const QString problem = check_added_files(o, folder.root());
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
  if (!catalog.isEmpty() && exit_code == 0) {
    // Existing records stay exactly as they were: the old file is the new one's beginning.
    const QJsonArray before = QJsonDocument::fromJson(catalog).object().value("records").toArray();
    const QJsonArray after = o.catalog.value("records").toArray();
    // New records may only follow the old ones: with three records before, the first addition sits
    // at index 3. Should the new list be shorter, reading past its end gives an empty object and
    // the comparison fails.
    for (qsizetype i = 0; i < before.size(); ++i)
      QCOMPARE(after[i].toObject(), before[i].toObject());
  }

  // The extra column selects one of the checks below by name. A new name needs its own branch
  // here, as a value that matches none adds no check.
  if (extra == "catalog_unchanged") QCOMPARE(o.catalog_after, o.catalog_before);
  if (extra == "retry_after") {
    const QList<double> t = request_times(o, "/ia/advancedsearch.php");
    // Guards the two index accesses below: without a second request there is no gap to measure.
    QVERIFY(t.size() >= 2);
    // Slightly less than a full second is accepted, to allow for small differences in when the two
    // requests are logged.
    QVERIFY2(t[1] - t[0] >= 0.9, qPrintable(QString::number(t[1] - t[0])));
  }
  if (extra == "two_searches") QCOMPARE(request_times(o, "/ia/advancedsearch.php").size(), 2);
  if (extra == "two_downloads") {
    int files = 0;
    for (const auto& r : o.requests)
      files += r.toObject().value("path").toString().startsWith("/files/");
    QCOMPARE(files, 2);
  }
  // Searches the whole output, since a source's stop message is not part of the closing line.
  if (extra == "throttled_line")
    QVERIFY2(o.run.output.contains("Openverse: stopped"), qPrintable(o.run.output));
  if (extra == "commons_error_line")
    QVERIFY2(o.run.output.contains("Wikimedia Commons: stopped: API error badvalue"),
             qPrintable(o.run.output));
  if (extra == "continuation_line") {
    QVERIFY2(o.run.output.contains("continuation repeats"), qPrintable(o.run.output));
    // Exactly two calls: the second is needed to see that the continuation repeats, and a third
    // would mean the loop was not recognised.
    QCOMPARE(request_times(o, "/commons/w/api.php").size(), 2);
  }
  if (extra == "archive_stopped_line")
    QVERIFY2(o.run.output.contains("Internet Archive: stopped"), qPrintable(o.run.output));
  if (extra == "no_evil") {
    // Taken under the name's last part, inside tracks/ like every other file.
    QVERIFY(!QFileInfo::exists(folder.root() + "/evil.mp3"));
    QVERIFY(!QFileInfo::exists(folder.root() + "/assets/evil.mp3"));
    // The stored name joins source, item and the cleaned name with eight hex digits, so
    // ../../../evil.mp3 of item names becomes ia_names_evil_, the digits and .mp3. Exactly one
    // such file may exist.
    QVERIFY2(
        o.files_in_tracks.filter(QRegularExpression("^ia_names_evil_[0-9a-f]{8}\\.mp3$")).size() ==
            1,
        qPrintable(o.files_in_tracks.join(", ")));
  }
  if (extra == "deep_answer") {
    // One request plus one repeat; the answer is equally broken the second time, and the source is
    // then given up.
    QCOMPARE(request_times(o, "/ia/metadata/deep").size(), 2);
    QVERIFY2(o.run.output.contains("Internet Archive: stopped: broken answers"),
             qPrintable(decisions(o.run.output)));
  }
  if (extra == "refused_line")
    QVERIFY2(o.run.output.contains("redirect to a refused address"), qPrintable(o.run.output));
  // The "1 s" in this text comes from the row's SONVALE_SEARCH_TIME_LIMIT_S=1, so the two have to
  // be changed together.
  if (extra == "time_limit_line")
    QVERIFY2(o.run.output.contains("The run's time limit (1 s) is reached"),
             qPrintable(decisions(o.run.output)));
  if (extra == "fetched_twice") {
    int files = 0;
    for (const auto& r : o.requests)
      files += r.toObject().value("path").toString().startsWith("/files/");
    // The first download and one repeat. A single one would mean no second try, and more would
    // mean repeating without end.
    QCOMPARE(files, 2);
    QVERIFY2(o.run.output.contains("fetching it once more"), qPrintable(decisions(o.run.output)));
  }
}

// Needs no display, so the test also runs on machines without a desktop. The .moc include below
// has to stay because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSearchMode)
#include "test_search_mode.moc"
