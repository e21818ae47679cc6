// The curation controller without a window: a plain session, a list standing in for the table,
// scripted dialogs and the real job queue. Many rows change in memory at once; the save runs as
// a job in click order, and the generator rerun follows only a save that worked.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "controller_parts.h"
#include "core/catalog/curation_store.h"
#include "core/foundation/paths.h"
#include "core/jobs/job_queue.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "test_support.h"
#include "ui/catalog/curation_controller.h"
#include "ui/ui_shell/scripted_dialogs.h"

using namespace sonvale;

namespace {

using test::ListView;

// Ids and titles count from 0: for n = 2 the records are t0 "Song 0" and t1 "Song 1". The comma is
// put before each record but the first, so n = 0 also gives valid JSON.
QByteArray catalog_of(int n) {
  QByteArray text = R"({"tracks": )" + QByteArray::number(n) + R"(, "records": [)";
  for (int i = 0; i < n; ++i)
    text += (i ? "," : "") + QByteArray(R"({"track_id": "t)") + QByteArray::number(i) +
            R"(", "title": "Song )" + QByteArray::number(i) + R"(", "creator": "C"})";
  return text + "]}";
}

// The controller is declared after the session, dialogs, commands, jobs and view it works with, so
// it is destroyed before them.
struct Fixture {
  test::WorkingFolder folder;
  Session session;
  ScriptedDialogs dialogs;
  CommandRegistry commands;
  JobQueue jobs;
  ListView view;
  // Counts the calls of the rerun callback; no generator is involved.
  int reruns = 0;
  std::unique_ptr<CurationController> controller;
  QStringList statuses;

  explicit Fixture(int n = 6) {
    folder.write_catalog(catalog_of(n));
    // Has to come before the first use of paths(), which the load below and the helpers rely on.
    configure_paths(folder.root());
    CatalogLoad load = load_catalog(paths()->JSON_PATH);
    // The curation store starts empty and catalog_of() writes no marks, so every record begins
    // neutral.
    session.adopt_catalog(std::move(load.catalog), CurationStore{});
    session.record_keys().prepare(session.records());
    view.visible = session.records();
    QObject::connect(&session, &Session::status_text, [this](const QString& s) { statuses << s; });
    controller = std::make_unique<CurationController>(
        ControllerContext{session, dialogs, commands, jobs, view, nullptr}, [this] { ++reruns; });
  }
  // Takes the position in the session's records and reads memory, so it shows a mark before the
  // save job has run.
  QString status(int i) {
    Record* r = session.records()[std::size_t(i)];
    return QString::fromUtf8(
        curation_status(session.curation(), *r, session.record_keys().aliases(r)).data());
  }
  QStringList file_statuses() {
    QStringList out;
    const QJsonObject o = QJsonDocument::fromJson(test::read_file(paths()->JSON_PATH)).object();
    for (const QJsonValue& v : o["records"].toArray())
      out << v.toObject().value("curation_status").toString("-");
    return out;
  }
};

}  // namespace

class TestCurationController : public QObject {
  Q_OBJECT
 private slots:
  void many_rows_change_at_once_and_save_in_a_job();
  void clicks_are_saved_in_click_order();
  void a_failed_save_is_told_and_runs_no_generator();
  void undo_and_redo_find_records_by_identity();
};

void TestCurationController::many_rows_change_at_once_and_save_in_a_job() {
  Fixture f(200);
  QSignalSpy changed(&f.session, &Session::records_changed);
  // The end is excluded: positions 10 to 59 are selected, 50 records, and 60 is the first
  // neighbour that must stay neutral.
  f.view.selected = {f.session.records().begin() + 10, f.session.records().begin() + 60};
  QVERIFY(f.commands.is_built(CommandId::curate_reject));
  f.commands.run(CommandId::curate_reject);
  // In memory, filtered and selected before anything is written.
  QCOMPARE(f.status(10), QString("reject"));
  QCOMPARE(f.status(59), QString("reject"));
  QCOMPARE(f.status(60), QString("neutral"));
  QCOMPARE(changed.count(), 1);  // one notification for the whole batch
  QCOMPARE(f.view.refilters, 1);
  QVERIFY(!f.view.selected_ids.empty());
  QCOMPARE(f.reruns, 0);
  // The job is still pending here, so everything checked above was done by the command itself and
  // not by the save.
  QVERIFY(!f.jobs.idle());
  QVERIFY(f.jobs.wait_idle(60000));
  // The rerun is requested only when the job has ended well; it was still 0 before the wait.
  QCOMPARE(f.reruns, 1);
  QCOMPARE(f.statuses.last(), QString("Curation saved: 50 tracks."));
  const QStringList file = f.file_statuses();
  QCOMPARE(file.count("reject"), 50);
  QCOMPARE(file[10], QString("reject"));
  const QJsonObject store =
      QJsonDocument::fromJson(test::read_file(paths()->CURATION_PATH)).object();
  QCOMPARE(store["tracks"].toObject()["t10"].toObject()["status"].toString(), QString("reject"));
}

void TestCurationController::clicks_are_saved_in_click_order() {
  Fixture f;
  // One record is enough: jobs finishing out of order would leave "reject" in the file.
  Record* r = f.session.records()[2];
  // Three quick marks on the same row: the file ends with the last one.
  for (std::string_view status : {kFavorite, kReject, kFavorite})
    f.controller->set_curation_records({r}, status);
  QVERIFY(f.jobs.wait_idle(60000));
  QCOMPARE(f.file_statuses()[2], QString("favorite"));
  // The controller asks for one rerun per save and merges none of them.
  QCOMPARE(f.reruns, 3);
  // Memory changes with each call, so the steps are neutral to favourite, favourite to reject and
  // reject to favourite. Each is a real change with its own entry.
  QCOMPARE(f.session.undo_stack().size(), std::size_t(3));
}

void TestCurationController::a_failed_save_is_told_and_runs_no_generator() {
  Fixture f;
  // Passes when the file was removed and also when there was none, so the folder can take its
  // place either way.
  QVERIFY(QFile::remove(paths()->CURATION_PATH) || !QFile::exists(paths()->CURATION_PATH));
  QVERIFY(QDir().mkpath(paths()->CURATION_PATH));  // a folder where the file goes
  f.controller->set_curation_records({f.session.records()[1]}, kReject);
  QVERIFY(f.jobs.wait_idle(60000));
  QCOMPARE(f.reruns, 0);
  QVERIFY2(f.statuses.last().startsWith("Curation not saved: "), qPrintable(f.statuses.last()));
  QCOMPARE(f.status(1), QString("reject"));  // memory keeps the mark
  // The failed save does not take back the history entry, so the mark can still be undone.
  QCOMPARE(f.session.undo_stack().size(), std::size_t(1));
  QCOMPARE(f.file_statuses()[1], QString("-"));  // the catalog waits for a save that works
  QVERIFY(f.dialogs.asked(DialogKind::error).empty());
}

void TestCurationController::undo_and_redo_find_records_by_identity() {
  Fixture f;
  f.view.selected = {f.session.records()[0], f.session.records()[3]};
  f.commands.run(CommandId::curate_favorite);
  QVERIFY(f.jobs.wait_idle(60000));
  f.commands.run(CommandId::undo_curation);
  // Checked before the wait: an undo changes memory at once, just as a mark does, and only the
  // file follows later.
  QCOMPARE(f.status(0), QString("neutral"));
  QCOMPARE(f.status(3), QString("neutral"));
  QVERIFY(f.jobs.wait_idle(60000));
  QCOMPARE(f.statuses.last(), QString("Curation undone: 2 tracks."));
  // Neutral removes the key, so the count falls to 0 and the redo brings it back to 2.
  QCOMPARE(f.file_statuses().count("favorite"), 0);
  f.commands.run(CommandId::redo_curation);
  QVERIFY(f.jobs.wait_idle(60000));
  QCOMPARE(f.file_statuses().count("favorite"), 2);
  // Mark, undo and redo each end with a save that worked, and so with one rerun each.
  QCOMPARE(f.reruns, 3);
}

QTEST_MAIN(TestCurationController)
#include "test_curation_controller.moc"
