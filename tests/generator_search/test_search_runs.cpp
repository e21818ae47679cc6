// Search runs that span more than one process: a run killed midway, and a rejected track
// offered again by another source under another name.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

#include "search_case.h"
#include "test_support.h"

using namespace sonvale::test;

// Runs the generator against scripted answers from music sources and checks the catalog and the
// audio files it leaves on disk. The first test drives the process itself, because it has to kill
// it midway; the others hand a SearchCase and a WorkingFolder to the shared runner. Tests about
// memory between runs use one folder twice and pass the catalog of the first run, changed or not,
// into the second. Each test makes its own working folder, so only the audio folder and the runner
// are shared.
class TestSearchRuns : public QObject {
  Q_OBJECT
 private slots:
  void killed_midway_keeps_the_finished_tracks();
  void a_rejected_recording_never_comes_back();
  void a_rejected_tone_blocks_no_other_tone();
  void the_same_audio_is_added_once();
  void records_stay_without_append_existing();

 private:
  // Has to stay above runner_: members are built in the order of declaration, and the runner takes
  // its path from this folder.
  QTemporaryDir audio_;
  SearchCaseRunner runner_{audio_.path()};
};

namespace {

// Text that does not parse gives an empty list, so a caller polling the catalog can treat it as
// "not there yet". A caller that must tell a broken catalog from an empty one passes valid.
QStringList catalog_ids(const QByteArray& text, bool* valid = nullptr) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (valid) *valid = error.error == QJsonParseError::NoError && doc.isObject();
  QStringList ids;
  for (const auto& r : doc.object().value("records").toArray())
    ids << r.toObject().value("track_id").toString();
  return ids;
}

}  // namespace

void TestSearchRuns::killed_midway_keeps_the_finished_tracks() {
  // Three items with one original file each. The slow download of the third leaves a span of time
  // in which two tracks are finished and one is not.
  const QByteArray items = R"("archive": {"items": [
      {"id": "one", "meta": {"title": "One", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
       "files": [{"name": "a.mp3", "source": "original", "format": "VBR MP3", "audio": "a"}]},
      {"id": "two", "meta": {"title": "Two", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
       "files": [{"name": "b.mp3", "source": "original", "format": "VBR MP3", "audio": "b"}]},
      {"id": "three", "meta": {"title": "Three", "licenseurl": "http://creativecommons.org/licenses/by/4.0/"},
       "files": [{"name": "d.mp3", "source": "original", "format": "VBR MP3", "audio": "d"}]}]},
    "downloads": {"three__d.mp3": {"fault": "slow"}})";
  FixtureServer server(scenario(items), audio_.path());
  QVERIFY(server.started());
  WorkingFolder folder;
  QDir().mkpath(folder.cache());
  QProcessEnvironment env = generator_environment();
  server.point_at(env);
  env.insert("SONVALE_ROOT", folder.root());
  // Declared after the server and the folder, so it is destroyed before them. If a check below
  // fails and returns early, QProcess ends the generator while both still exist.
  QProcess generator;
  generator.setProcessEnvironment(env);
  generator.setWorkingDirectory(folder.root());
  // Error output joins normal output, so the message of a failed wait shows everything the
  // generator printed.
  generator.setProcessChannelMode(QProcess::MergedChannels);
  // The limit of 5 tracks is above the three on offer, so reaching it cannot end the run before
  // the third download.
  generator.start(generator_path(), {"--max-tracks", "5", "--max-mb", "1.0", "--append-existing",
                                     "--verbose", "--min-duration", "10", "--loopable-min-duration",
                                     "10", "--search-profile", "archive"});
  QVERIFY(generator.waitForStarted());

  // Kill it, as goal mode does at its time limit, while the third download is under way and
  // after the second track has been merged.
  QElapsedTimer timer;
  timer.start();
  bool ready = false;
  while (!ready && timer.elapsed() < 20000 && generator.state() == QProcess::Running) {
    QThread::msleep(30);
    // Both halves are needed: the two ids prove that the catalog on disk holds the finished
    // tracks, and the request count proves that the third download has been asked for.
    ready = catalog_ids(read_file(folder.catalog())).size() == 2 &&
            server.count_requests("/files/three__") > 0;
  }
  QVERIFY2(ready, qPrintable(generator.readAll()));
  // kill gives the process no chance to tidy up, so whatever is found afterwards was already in
  // order at that moment.
  generator.kill();
  // The files are read only once the process has ended and can no longer change them.
  QVERIFY(generator.waitForFinished(5000));

  bool valid = false;
  const QStringList ids = catalog_ids(read_file(folder.catalog()), &valid);
  QVERIFY(valid);
  // An id joins the prefix, the item and its file, so item "one" with a.mp3 becomes ia:one/a.mp3.
  // The order of the finds is checked as well.
  QCOMPARE(ids, (QStringList{"ia:one/a.mp3", "ia:two/b.mp3"}));
  const QJsonArray records =
      QJsonDocument::fromJson(read_file(folder.catalog())).object().value("records").toArray();
  // A record must not point to a file that is missing or cut short. The hash is taken afresh from
  // the bytes on disk and compared with the one noted in the record.
  for (const auto& v : records) {
    const QJsonObject r = v.toObject();
    const QByteArray bytes = read_file(folder.root() + "/" + r.value("local_path").toString());
    QCOMPARE(
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
        r.value("provenance").toObject().value("sha256").toString());
  }
  // The third track exists at most as a partial download, never under a final name.
  for (const QString& name : QDir(folder.cache() + "/tracks").entryList(QDir::Files | QDir::Hidden))
    if (name.startsWith("ia_three")) QVERIFY2(name.endsWith(".part"), qPrintable(name));
  // The second merge was complete and the third track not yet fetched, so no half-written catalog
  // may lie beside the real one.
  QVERIFY(!QFileInfo::exists(folder.catalog() + ".tmp"));
}

void TestSearchRuns::a_rejected_recording_never_comes_back() {
  WorkingFolder folder;
  SearchCase first;
  first.scenario = scenario(
      R"("commons": {"files": [{"pageid": 7001, "title": "File:Tune.mp3", "short_name": "CC0",
                                 "mime": "audio/mpeg", "audio": "b"}]})");
  first.new_tracks = 1;
  const SearchOutcome one = runner_.run(first, folder);
  QVERIFY2(one.run.exit_code == 0 && one.track_ids == QStringList{"commons:7001"},
           qPrintable(one.run.output));

  // The person rejects it.
  QJsonObject catalog = one.catalog;
  // Qt's JSON containers are values: this is a copy of the array. The changed record has to be put
  // back into the array and the array into the catalog, or the rejection would be lost.
  QJsonArray records = catalog.value("records").toArray();
  QJsonObject rejected = records[0].toObject();
  // The second offer shares neither id nor title with this record, so without a stored fingerprint
  // the later run would have nothing to recognise the sound by.
  QVERIFY(!rejected.value("audio_fingerprint").toString().isEmpty());
  rejected.insert("curation_status", "reject");
  records[0] = rejected;
  catalog.insert("records", records);

  // Another source offers the same recording under another id, title and address.
  SearchCase second;
  // The first result is the rejected tune in another encoding. The second is a different recording
  // and shows that the search carries on after turning one down.
  second.scenario = scenario(R"("openverse": {"results": [
      {"id": "abababab-abab-4bab-8bab-abababababab", "title": "Same Tune, Other Name", "license": "cc0", "audio": "b_ogg",
       "landing": "https://example.org/elsewhere"},
      {"id": "cdcdcdcd-cdcd-4dcd-8dcd-cdcdcdcdcdcd", "title": "Different", "license": "cc0", "audio": "d"}]})");
  second.catalog = QJsonDocument(catalog).toJson();
  // More than the two on offer, so the limit cannot be what keeps the rejected tune out.
  second.new_tracks = 5;
  const SearchOutcome two = runner_.run(second, folder);
  QVERIFY2(two.run.exit_code == 0, qPrintable(two.run.output));
  // track_ids holds what this run added; the rejected record from the catalog is not in it.
  QCOMPARE(two.track_ids, QStringList{"openverse:cdcdcdcd-cdcd-4dcd-8dcd-cdcdcdcdcdcd"});
  QVERIFY2(two.run.last_line().contains("1 rejected before"), qPrintable(two.run.last_line()));
  QVERIFY2(two.run.output.contains("\"Same Tune, Other Name\": sounds like a rejected track"),
           qPrintable(two.run.output));
  // The helper answers with a description of what is wrong, and an empty text means that nothing
  // was found.
  const QString problem = check_added_files(two, folder.root());
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

namespace {

// The catalog of a finished run with its first record rejected by the person.
QByteArray with_first_rejected(const QJsonObject& catalog) {
  // The caller's catalog stays untouched, since the edits go to copies. There must be at least one
  // record, because index 0 is read without a check; the caller has confirmed its one track
  // before.
  QJsonObject changed = catalog;
  QJsonArray records = changed.value("records").toArray();
  QJsonObject first = records[0].toObject();
  first.insert("curation_status", "reject");
  records[0] = first;
  changed.insert("records", records);
  return QJsonDocument(changed).toJson();
}

}  // namespace

void TestSearchRuns::a_rejected_tone_blocks_no_other_tone() {
  WorkingFolder folder;
  SearchCase first;
  first.scenario = scenario(
      R"("commons": {"files": [{"pageid": 7101, "title": "File:Tone 526.mp3", "short_name": "CC0",
                                 "mime": "audio/mpeg", "audio": "tone_526"}]})");
  first.new_tracks = 1;
  const SearchOutcome one = runner_.run(first, folder);
  QVERIFY2(one.run.exit_code == 0 && one.track_ids == QStringList{"commons:7101"},
           qPrintable(one.run.output));

  // A steady tone of another pitch is another sound, however alike two steady prints look.
  SearchCase second;
  // The only offer is the other tone, so a false match would leave the run with nothing added.
  second.scenario = scenario(R"("openverse": {"results": [
      {"id": "efefefef-efef-4fef-8fef-efefefefefef", "title": "Tone 850", "license": "cc0", "audio": "tone_850"}]})");
  second.catalog = with_first_rejected(one.catalog);
  second.new_tracks = 1;
  const SearchOutcome two = runner_.run(second, folder);
  QVERIFY2(two.run.exit_code == 0, qPrintable(two.run.output));
  QCOMPARE(two.track_ids, QStringList{"openverse:efefefef-efef-4fef-8fef-efefefefefef"});
  // Looks for the message as well as the id, so a wrong match is reported with the full output.
  QVERIFY2(!two.run.output.contains("sounds like a rejected track"), qPrintable(two.run.output));
}

void TestSearchRuns::the_same_audio_is_added_once() {
  WorkingFolder folder;
  SearchCase first;
  QByteArray results;
  // Builds three results that differ only in their id. The raw string stops right after the
  // opening quote of the id and the next one starts with the closing quote; a comma goes in front
  // of every result but the first.
  for (const char* id :
       {"a1a1a1a1-a1a1-4a1a-8a1a-a1a1a1a1a1a1", "a2a2a2a2-a2a2-4a2a-8a2a-a2a2a2a2a2a2",
        "a3a3a3a3-a3a3-4a3a-8a3a-a3a3a3a3a3a3"})
    results += (results.isEmpty() ? "" : ",") + QByteArray(R"({"id": ")") + id +
               R"(", "title": "Copy", "license": "cc0", "audio": "c", "filetype": "ogg"})";
  first.scenario = scenario(R"("openverse": {"results": [)" + results + "]}");
  const SearchOutcome one = runner_.run(first, folder);
  QVERIFY2(one.run.exit_code == 0, qPrintable(one.run.output));
  // The copy listed first is the one that stays.
  QCOMPARE(one.track_ids, QStringList{"openverse:a1a1a1a1-a1a1-4a1a-8a1a-a1a1a1a1a1a1"});
  // Three offers less the one added leaves 2.
  QVERIFY2(one.run.last_line().contains("2 same audio"), qPrintable(one.run.last_line()));
  QVERIFY2(one.run.output.contains(
               "same audio as openverse:a1a1a1a1-a1a1-4a1a-8a1a-a1a1a1a1a1a1, taken in this run"),
           qPrintable(one.run.output));

  // A later run finds the same file under yet another id: the catalog already holds it.
  SearchCase second;
  second.scenario = scenario(
      R"("commons": {"files": [{"pageid": 7201, "title": "File:Duplicate upload.ogg", "short_name": "CC0",
                                 "audio": "c"}]})");
  // The catalog goes in without a rejection, so the find has to be counted as the same audio and
  // not as rejected before.
  second.catalog = QJsonDocument(one.catalog).toJson();
  const SearchOutcome two = runner_.run(second, folder);
  QVERIFY2(two.run.exit_code == 0, qPrintable(two.run.output));
  // Finding nothing new is still a success: the exit code is 0 although no track was added.
  QVERIFY(two.track_ids.isEmpty());
  QVERIFY2(two.run.last_line().contains("1 same audio"), qPrintable(two.run.last_line()));
  const QString problem = check_added_files(two, folder.root());
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The application always sends --append-existing; without it a search keeps every record all
// the same, so that no caller can lose records by leaving it out.
void TestSearchRuns::records_stay_without_append_existing() {
  WorkingFolder folder;
  SearchCase c;
  c.scenario = scenario(
      R"("openverse": {"results": [{"id": "b1b1b1b1-b1b1-4b1b-8b1b-b1b1b1b1b1b1", "title": "New",
                           "license": "cc0", "audio": "d"}]})");
  // own_field stands for data the search did not write itself. It has to come through the run
  // unchanged.
  c.catalog =
      R"({"records": [{"track_id": "old:1", "title": "Old", "creator": "Someone", "own_field": [1, 2]}], "tracks": 1})";
  c.append_existing = false;
  const SearchOutcome o = runner_.run(c, folder);
  QVERIFY2(o.run.exit_code == 0, qPrintable(o.run.output));
  const QJsonArray records = o.catalog.value("records").toArray();
  // One record from before and one new.
  QCOMPARE(records.size(), 2);
  // Compares the whole record, including its nested list, and also shows that old records stay
  // ahead of new ones.
  QCOMPARE(records[0].toObject(),
           QJsonDocument::fromJson(c.catalog).object().value("records").toArray()[0].toObject());
  QCOMPARE(o.track_ids, QStringList{"openverse:b1b1b1b1-b1b1-4b1b-8b1b-b1b1b1b1b1b1"});
}

// A core application without a GUI is enough, since the tests only deal with processes, files and
// local answers.
QTEST_GUILESS_MAIN(TestSearchRuns)
#include "test_search_runs.moc"
