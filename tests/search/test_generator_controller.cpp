// The generator controller without a window: a plain session, scripted dialogs and the stand-in
// generator. Runs go one at a time in the order asked for; the catalog is read again after each
// run that worked, and a failed run reads nothing and says so.
#include <QtTest>

#include "controller_parts.h"
#include "core/catalog/catalog_store.h"
#include "test_generator.h"
#include "ui/search/generator_controller.h"

using namespace sonvale;

namespace {

// The generator is declared last and so destroyed first, while the folder and the counter its
// callback uses still exist.
struct Fixture : test::ControllerParts {
  test::WorkingFolder folder;
  int reloads = 0;
  std::unique_ptr<GeneratorController> generator;

  explicit Fixture(const QByteArray& control) {
    folder.write_catalog(R"({"tracks": 0, "records": []})");
    test::install_test_generator(folder, control);
    session.adopt_catalog(load_catalog(paths()->JSON_PATH).catalog, CurationStore{});
    // The reload handed in reads nothing: it counts the call and then runs the continuation, if
    // there is one, as a finished reload would.
    generator =
        std::make_unique<GeneratorController>(context(), [this](std::function<void()> then) {
          ++reloads;
          if (then) then();
        });
  }
};

}  // namespace

class TestGeneratorController : public QObject {
  Q_OBJECT
 private slots:
  // Keeps QStandardPaths away from the settings and data folders of the person running the tests.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void runs_wait_their_turn_and_the_catalog_is_read_after_each() {
    Fixture f(R"({"calls": [{"steps": [{"wait_for": "go"}], "exit": 0}, {"exit": 0}]})");
    QList<bool> done;
    f.generator->run_builder({"--first"}, {}, [&](bool ok) { done << ok; });
    f.generator->run_builder({"--second"}, {}, [&](bool ok) { done << ok; });
    // One start after both were asked for: the first run is held until the file "go" appears, so
    // the second has to wait its turn.
    QTRY_COMPARE_WITH_TIMEOUT(test::generator_starts(f.folder).size(), 1, 30000);
    QVERIFY(f.generator->builder_busy());
    QCOMPARE(f.reloads, 0);
    test::write_file(f.folder.root() + "/go", "");
    QTRY_COMPARE_WITH_TIMEOUT(done, (QList<bool>{true, true}), 60000);
    const QList<QJsonObject> starts = test::generator_starts(f.folder);
    QCOMPARE(starts.size(), 2);
    QVERIFY(starts[0]["args"].toVariant().toStringList().contains("--first"));
    QVERIFY(starts[1]["args"].toVariant().toStringList().contains("--second"));
    QCOMPARE(f.reloads, 2);
    QVERIFY(!f.generator->builder_busy());
  }

  void a_failed_run_reads_nothing_and_says_so() {
    Fixture f(R"({"steps": [{"print": "no sources reachable"}], "exit": 3})");
    QList<bool> done;
    f.generator->run_builder({"--verbose"}, {}, [&](bool ok) { done << ok; });
    QTRY_COMPARE_WITH_TIMEOUT(done, QList<bool>{false}, 60000);
    QCOMPARE(f.reloads, 0);
    // For an index out of range value gives an empty text, so a list without statuses fails the
    // comparison instead of reading index -1.
    QCOMPARE(f.statuses.value(f.statuses.size() - 1), f.session.t("builder_error"));
    // An exit status of 3 is told in the status line, with no error box.
    QVERIFY(f.dialogs.asked(DialogKind::error).empty());
  }
};

QTEST_MAIN(TestGeneratorController)
#include "test_generator_controller.moc"
