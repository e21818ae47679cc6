// Search runs that span more than one process: a run killed midway, and a rejected track
// offered again by another source under another name.
#include "search_case.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

using namespace sonvale::test;

class TestSearchRuns : public QObject {
  Q_OBJECT
 private slots:
  void killed_midway_keeps_the_finished_tracks();
  void a_rejected_recording_never_comes_back();

 private:
  QTemporaryDir audio_;
  SearchCaseRunner runner_{audio_.path()};
};

namespace {

QStringList catalog_ids(const QByteArray& text, bool* valid = nullptr) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (valid) *valid = error.error == QJsonParseError::NoError && doc.isObject();
  QStringList ids;
  for (const auto& r : doc.object().value("records").toArray()) ids << r.toObject().value("track_id").toString();
  return ids;
}

}  // namespace

void TestSearchRuns::killed_midway_keeps_the_finished_tracks() {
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
  QProcess generator;
  generator.setProcessEnvironment(env);
  generator.setWorkingDirectory(folder.root());
  generator.setProcessChannelMode(QProcess::MergedChannels);
  generator.start(generator_path(), {"--max-tracks", "5", "--max-mb", "1.0", "--append-existing", "--verbose",
                                     "--min-duration", "10", "--loopable-min-duration", "10", "--search-profile", "archive"});
  QVERIFY(generator.waitForStarted());

  // Kill it, as goal mode does at its time limit, while the third download is under way and
  // after the second track has been merged.
  QElapsedTimer timer;
  timer.start();
  bool ready = false;
  while (!ready && timer.elapsed() < 20000 && generator.state() == QProcess::Running) {
    QThread::msleep(30);
    ready = catalog_ids(read_file(folder.catalog())).size() == 2 && server.count_requests("/files/three__") > 0;
  }
  QVERIFY2(ready, qPrintable(generator.readAll()));
  generator.kill();
  QVERIFY(generator.waitForFinished(5000));

  bool valid = false;
  const QStringList ids = catalog_ids(read_file(folder.catalog()), &valid);
  QVERIFY(valid);
  QCOMPARE(ids, (QStringList{"ia:one/a.mp3", "ia:two/b.mp3"}));
  const QJsonArray records = QJsonDocument::fromJson(read_file(folder.catalog())).object().value("records").toArray();
  for (const auto& v : records) {
    const QJsonObject r = v.toObject();
    const QByteArray bytes = read_file(folder.root() + "/" + r.value("local_path").toString());
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
             r.value("provenance").toObject().value("sha256").toString());
  }
  // The third track exists at most as a partial download, never under a final name.
  for (const QString& name : QDir(folder.cache() + "/tracks").entryList(QDir::Files | QDir::Hidden))
    if (name.startsWith("ia_three")) QVERIFY2(name.endsWith(".part"), qPrintable(name));
  QVERIFY(!QFileInfo::exists(folder.catalog() + ".tmp"));
}

void TestSearchRuns::a_rejected_recording_never_comes_back() {
  WorkingFolder folder;
  SearchCase first;
  first.scenario = scenario(R"("commons": {"files": [{"pageid": 7001, "title": "File:Tune.mp3", "short_name": "CC0",
                                 "mime": "audio/mpeg", "audio": "b"}]})");
  first.new_tracks = 1;
  const SearchOutcome one = runner_.run(first, folder);
  QVERIFY2(one.run.exit_code == 0 && one.track_ids == QStringList{"commons:7001"}, qPrintable(one.run.output));

  // The person rejects it.
  QJsonObject catalog = one.catalog;
  QJsonArray records = catalog.value("records").toArray();
  QJsonObject rejected = records[0].toObject();
  QVERIFY(!rejected.value("audio_fingerprint").toString().isEmpty());
  rejected.insert("curation_status", "reject");
  records[0] = rejected;
  catalog.insert("records", records);

  // Another source offers the same recording under another id, title and address.
  SearchCase second;
  second.scenario = scenario(R"("openverse": {"results": [
      {"id": "abababab-abab-4bab-8bab-abababababab", "title": "Same Tune, Other Name", "license": "cc0", "audio": "b",
       "landing": "https://example.org/elsewhere"},
      {"id": "cdcdcdcd-cdcd-4dcd-8dcd-cdcdcdcdcdcd", "title": "Different", "license": "cc0", "audio": "d"}]})");
  second.catalog = QJsonDocument(catalog).toJson();
  second.new_tracks = 5;
  const SearchOutcome two = runner_.run(second, folder);
  QVERIFY2(two.run.exit_code == 0, qPrintable(two.run.output));
  QCOMPARE(two.track_ids, QStringList{"openverse:cdcdcdcd-cdcd-4dcd-8dcd-cdcdcdcdcdcd"});
  QVERIFY2(two.run.last_line().contains("1 rejected before"), qPrintable(two.run.last_line()));
  QVERIFY2(two.run.output.contains("\"Same Tune, Other Name\": sounds like a rejected track"), qPrintable(two.run.output));
  const QString problem = check_added_files(two, folder.root());
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestSearchRuns)
#include "test_search_runs.moc"
