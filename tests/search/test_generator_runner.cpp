// Generator runs end to end: a real window on a temporary working folder runs the stand-in
// generator of the test fixtures as a real process.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "platform/platform.h"
#include "test_generator.h"
#include "ui/search/generator_controller.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// Settings for the fixture's window. The language is fixed because the tests compare status texts
// word for word; a few of the texts they expect are German even under this setting.
const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// Asks the interpreter for its own executable instead of searching PATH. The result is empty when
// python3 cannot be started or prints nothing, so the caller checks for that before using it.
QString python_path() {
  QProcess p;
  p.start("python3", {"-c", "import sys; print(sys.executable)"});
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Replaces PATH for the life of the object.
struct SearchPath {
  // A default member initializer runs before the constructor body, so this holds the old PATH by
  // the time qputenv replaces it. Nested objects must end in reverse order, as scopes do, for the
  // outermost value to come back.
  QByteArray saved = qgetenv("PATH");
  explicit SearchPath(const QString& path) { qputenv("PATH", path.toUtf8()); }
  ~SearchPath() { qputenv("PATH", saved); }
};

// What one run gave its receiver and done handler.
struct RunRecord {
  // The first piece is the command line itself, which is why the tests look at the generator's
  // output through mid(1).
  QStringList pieces;
  // A list and not a flag: comparing it with one element also shows that the handler was called
  // exactly once, and an empty list shows that it has not been called yet.
  QList<bool> done;
  // The returned function keeps a pointer to this record, so the record has to stay in place until
  // the run is over. The same holds for handler().
  GeneratorController::BuilderLog log() {
    return [this](const QString& piece) { pieces << piece; };
  }
  GeneratorController::BuilderDone handler() {
    return [this](bool ok) { done << ok; };
  }
};

QByteArray control(const QByteArray& steps, int exit_code = 0) {
  return R"({"steps": )" + steps + R"(, "exit": )" + QByteArray::number(exit_code) + "}";
}

// Shows how far a run got: the tests expect one archive after a run that reached the process start
// and none after a run that was refused. A folder that does not exist lists as empty and counts as
// 0.
int snapshot_count() {
  return int(QDir(paths()->snapshot_dir()).entryList({"*.zip"}, QDir::Files).size());
}

QString app_log() { return QString::fromUtf8(test::read_file(paths()->APP_LOG_PATH)); }

QString script_path(const AppFixture& f) { return f.folder.root() + "/build_music_library.py"; }

}  // namespace

// Each test builds its own AppFixture and so its own working folder and window. Qt Test calls a
// slot whose name ends in _data first and then runs the slot of the same name once for each row.
class TestGeneratorRunner : public QObject {
  Q_OBJECT
 private slots:
  void output_streams_while_the_generator_runs();
  void command_line_with_blanks_is_quoted();
  void time_limit_kills_after_at_least_five_seconds();
  void time_limited_output_comes_as_one_piece();
  void failures_data();
  void failures();
  void missing_script_or_interpreter_data();
  void missing_script_or_interpreter();
  void runs_wait_for_each_other_in_order();
  void waiting_regenerate_runs_are_merged();
  void invalid_text_and_floods_keep_the_window_responsive();
  void regenerate_command_and_menu_entry();
  void html_window_data();
  void html_window();
  void real_generator_rebuilds_the_page_after_a_mark();
  void closing_the_window_lets_a_run_finish();
};

void TestGeneratorRunner::output_streams_while_the_generator_runs() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // The wait_for step holds the generator until a file named "go" appears in the working folder.
  // That gives the test a fixed moment at which two lines have been printed and the third cannot
  // have been.
  test::install_test_generator(
      f.folder,
      control(R"([{"print": "eins"}, {"raw": "7a7765690d0a"}, {"wait_for": "go"}, {"print": "drei"},
                            {"add_record": {"track_id": "t6", "title": "Zeta"}}])"));
  RunRecord run;
  f.app->generator().run_builder({"--reuse-json", "--verbose"}, run.log(), run.handler());
  // No event loop has run since run_builder was called, so this status was set before the call
  // returned.
  QCOMPARE(f.app->status_text(), QString("Internet search/generator running..."));
  // The three pieces are the command line and the two lines printed before the wait.
  QTRY_COMPARE_WITH_TIMEOUT(run.pieces.size(), 3, 20000);
  // Two lines are in while the generator still waits: they came as printed.
  QVERIFY(f.app->generator().builder_busy());
  QCOMPARE(run.pieces[1], QString("eins\n"));
  QCOMPARE(run.pieces[2], QString("zwei\n"));
  QVERIFY(run.done.isEmpty());
  // Creating the file releases the generator from its wait_for step.
  test::write_file(f.folder.root() + "/go", "");
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(run.done, QList<bool>{true});
  QCOMPARE(run.pieces.mid(3), QStringList{"drei\n"});
  // The command line is followed by an empty line that sets it apart from the output. Apart from
  // that it is exactly what builder_command_line makes of interpreter, script and arguments.
  QCOMPARE(
      run.pieces[0],
      builder_command_line({find_python(), script_path(f), "--reuse-json", "--verbose"}) + "\n\n");
  // The reload came before the status and the done handler.
  QCOMPARE(f.app->session().records().size(), std::size_t(6));
  QCOMPARE(f.app->status_text(), QString("Generator finished; library reloaded."));
  QCOMPARE(snapshot_count(), 1);
  const QString log = app_log();
  // The log takes the command line without its two trailing line breaks, so that it stays one log
  // line.
  QVERIFY2(log.contains(" | " + run.pieces[0].trimmed() + "\n"), qPrintable(log));
  QVERIFY(log.contains(" | Generator finished; library reloaded.\n"));
  const auto starts = test::generator_starts(f.folder);
  QCOMPARE(starts.size(), 1);
  QCOMPARE(starts[0]["args"].toArray().toVariantList(),
           (QVariantList{"--reuse-json", "--verbose"}));
}

// Puts a blank into the interpreter's folder as well as into an argument, and checks two separate
// things: the shown line quotes both, and the process still gets the query unsplit.
void TestGeneratorRunner::command_line_with_blanks_is_quoted() {
  const QString python = python_path();
  QVERIFY(!python.isEmpty());
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder);
  const QString bin = f.folder.root() + "/my python";
  QDir().mkpath(bin);
  // The link leads to the real executable found above, so the run works as usual while the path
  // shown for it contains a blank.
  QVERIFY(QFile::link(python, bin + "/python3"));
  // The new folder stands first, so the search for python3 meets the link before the system's own
  // interpreter. The old entries stay behind it.
  SearchPath path(bin + ":" + qEnvironmentVariable("PATH"));
  RunRecord run;
  f.app->generator().run_builder({"--extra-query", "calm piano"}, run.log(), run.handler());
  QVERIFY(test::wait_for_runs(*f.app));
  // Quotes go around the parts that contain a blank and no others. The script path is expected
  // bare, so the temporary folder's own path must not contain a blank.
  const QString line =
      "> \"" + bin + "/python3\" " + script_path(f) + " --extra-query \"calm piano\"";
  QCOMPARE(run.pieces.value(0), line + "\n\n");
  QVERIFY(app_log().contains(" | " + line + "\n"));
  // The query reached the generator as one argument.
  QCOMPARE(test::generator_starts(f.folder).value(0)["args"].toArray().toVariantList(),
           (QVariantList{"--extra-query", "calm piano"}));
  QCOMPARE(run.done, QList<bool>{true});
}

// Asks for a limit of 2 seconds and expects the least limit of 5 to apply. The generator would
// sleep for 60 seconds, so it cannot end by itself within the measured time.
void TestGeneratorRunner::time_limit_kills_after_at_least_five_seconds() {
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(
      f.folder, control(R"([{"print": "partial"}, {"sleep": 60}, {"print": "never"}])"));
  RunRecord run;
  QElapsedTimer clock;
  clock.start();
  f.app->generator().run_builder({"--reuse-json"}, run.log(), run.handler(), 2.0);
  QVERIFY(test::wait_for_runs(*f.app, 30000));
  const qint64 took = clock.elapsed();
  // The lower bound leaves 100 ms of tolerance below five seconds. The upper bound stays far below
  // the 60 seconds of sleep, so an end before it can only come from the kill.
  QVERIFY2(took >= 4900 && took < 15000, qPrintable(QString::number(took)));
  QCOMPARE(run.done, QList<bool>{false});
  // What was printed before the kill is still delivered, followed by the notice about the limit
  // and then the general error line. The step after the sleep leaves no trace.
  QCOMPARE(run.pieces.mid(1),
           (QStringList{"partial\n", "\nZeitlimit erreicht.\n", "\nGenerator error\n"}));
  QCOMPARE(f.app->status_text(), QString("Generator error"));
  QVERIFY(app_log().contains(" | Generator-Zeitlimit erreicht.\n"));
  QCOMPARE(f.app->session().records().size(), std::size_t(5));
  // The process is gone, not left sleeping.
  const qint64 pid = qint64(test::generator_starts(f.folder).value(0)["pid"].toDouble());
  // A missing start entry would read as pid 0. There is no /proc/0, so the check below would then
  // succeed without having looked at a process.
  QVERIFY(pid > 0);
  // On Linux the entry vanishes once the process has been collected, and until then an ended
  // process has an empty command line. Either state counts as gone, and polling allows for the
  // short time in between.
  QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QString("/proc/%1/cmdline").arg(pid)) ||
                               test::read_file(QString("/proc/%1/cmdline").arg(pid)).isEmpty(),
                           5000);
  QCOMPARE(test::generator_log(f.folder).size(), 1);  // started, never ended
}

// The counterpart to the streaming test: with a time limit the output is gathered and handed over
// at the end. The pause between the two writes would split it into two pieces if it were streamed.
void TestGeneratorRunner::time_limited_output_comes_as_one_piece() {
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder,
                               control(R"([{"print": "a"}, {"sleep": 0.3}, {"raw": "620d0a"}])"));
  RunRecord run;
  f.app->generator().run_builder({"--reuse-json"}, run.log(), run.handler(), 20.0);
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(run.pieces.mid(1), QStringList{"a\nb\n"});
  QCOMPARE(run.done, QList<bool>{true});
}

void TestGeneratorRunner::failures_data() {
  QTest::addColumn<QByteArray>("steps");
  QTest::addColumn<int>("exit_code");
  QTest::addColumn<bool>("success");
  QTest::addColumn<QStringList>("pieces");  // after the command line
  QTest::addColumn<int>("records");
  // The sample catalog has 5 records. The step adds a sixth to the file, and the reload after exit
  // code 0 brings it into the window. No output means no piece after the command line.
  QTest::newRow("silent success reloads")
      << QByteArray(R"([{"add_record": {"track_id": "t6"}}])") << 0 << true << QStringList{} << 6;
  // The record is added before the generator exits with 1, so the catalog file has changed. The
  // window still holding 5 records is what shows that a failed run is not reloaded.
  QTest::newRow("exit 1 reloads nothing")
      << QByteArray(R"([{"print": "oops"}, {"add_record": {"track_id": "t6"}}])") << 1 << false
      << QStringList{"oops\n", "\nGenerator error\n"} << 5;
}

void TestGeneratorRunner::failures() {
  QFETCH(QByteArray, steps);
  QFETCH(int, exit_code);
  QFETCH(bool, success);
  QFETCH(QStringList, pieces);
  QFETCH(int, records);
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder, control(steps, exit_code));
  RunRecord run;
  f.app->generator().run_builder({"--reuse-json", "--verbose"}, run.log(), run.handler());
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(run.done, QList<bool>{success});
  QCOMPARE(run.pieces.mid(1), pieces);
  QCOMPARE(int(f.app->session().records().size()), records);
  // A generator that ran and failed is reported through the receiver, the status and the log,
  // without a dialog. A process that cannot be started does bring up an error dialog, as the next
  // test shows.
  QCOMPARE(f.dialogs->asked(DialogKind::error).size(), std::size_t(0));
  const QString status = success ? "Generator finished; library reloaded." : "Generator error";
  QCOMPARE(f.app->status_text(), status);
  QVERIFY(app_log().contains(" | " + status + "\n"));
}

void TestGeneratorRunner::missing_script_or_interpreter_data() {
  QTest::addColumn<QString>("situation");
  QTest::newRow("no script") << "script";
  QTest::newRow("no interpreter") << "interpreter";
  QTest::newRow("interpreter cannot start") << "start";
}

// Covers three ways to fail before any generator code runs. Without a script or an interpreter,
// run_builder refuses at once: dialog, done handler with false, no output, no snapshot. An
// interpreter that is found but cannot start fails later, through the event loop, and leaves the
// traces of a run that had begun.
void TestGeneratorRunner::missing_script_or_interpreter() {
  QFETCH(QString, situation);
  AppFixture f(test::sample_catalog(), kEnglish);
  // Becomes the whole PATH below. It stays empty except in the "start" case, so no python3 can be
  // found there.
  QTemporaryDir bin;
  if (situation != "script") test::install_test_generator(f.folder);
  if (situation == "start") {
    // Found on the path, but its interpreter line names nothing that exists.
    test::write_file(bin.filePath("python3"), "#!/nonexistent/interpreter\n");
    // The file must be executable to be taken for an interpreter. Without that permission this
    // case would turn into "no interpreter" and never reach the failing start.
    QFile::setPermissions(bin.filePath("python3"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  SearchPath path(bin.path());
  RunRecord run;
  f.app->generator().run_builder({"--reuse-json", "--verbose"}, run.log(), run.handler());
  if (situation == "script") {
    QCOMPARE(run.done, QList<bool>{false});  // before run_builder returned
    // The message names the generator expected next to the program, not the script looked for in
    // the working folder.
    const QString bundled = paths()->APP_DIR + "/build_music_library";
    QCOMPARE(f.dialogs->texts(DialogKind::error),
             QStringList{"Generator nicht gefunden:\n" + bundled});
    QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, QString("Sonvale"));
  } else if (situation == "interpreter") {
    QCOMPARE(run.done, QList<bool>{false});
    QCOMPARE(f.dialogs->texts(DialogKind::error), QStringList{"python3 wurde nicht gefunden."});
  } else {
    // The failure to start has not been reported yet, since no events have been handled since the
    // call.
    QVERIFY(run.done.isEmpty());
    QVERIFY(test::wait_for_runs(*f.app));
    QCOMPARE(run.done, QList<bool>{false});
    const auto errors = f.dialogs->asked(DialogKind::error);
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, QString("Generator error"));
    QVERIFY(!errors[0].text.isEmpty());
    // The receiver gets the same reason as the dialog, as a line of its own, before the general
    // error line.
    QCOMPARE(run.pieces.mid(1), (QStringList{errors[0].text + "\n", "\nGenerator error\n"}));
    QCOMPARE(f.app->status_text(), QString("Generator error"));
    // The snapshot exists although the generator never ran.
    QCOMPARE(snapshot_count(), 1);
    // The checks after this branch hold for refused runs, and this run was accepted.
    return;
  }
  QVERIFY(run.pieces.isEmpty());
  QCOMPARE(snapshot_count(), 0);
  QVERIFY(!f.app->generator().builder_busy());
}

void TestGeneratorRunner::runs_wait_for_each_other_in_order() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // Each entry of "calls" serves one start, in order. The pauses get shorter from run to run, so
  // if the runs overlapped, the third would finish first and the order below would be reversed.
  test::install_test_generator(f.folder, R"({"calls": [
      {"steps": [{"sleep": 0.4}, {"add_record": {"track_id": "n1"}}]},
      {"steps": [{"sleep": 0.2}], "exit": 3},
      {"steps": [{"add_record": {"track_id": "n3"}}]}]})");
  QStringList order;
  std::vector<std::size_t> seen_records;
  // The handlers run long after the loop has ended, so i is captured by value. The lists are
  // captured by reference and must outlive the runs.
  for (int i = 1; i <= 3; ++i)
    f.app->generator().run_builder({"--run", QString::number(i)}, {}, [&, i](bool ok) {
      // A bool goes into the text as 1 or 0, so the second run with its exit code 3 becomes "2:0".
      order << QString("%1:%2").arg(i).arg(ok);
      seen_records.push_back(f.app->session().records().size());
    });
  QVERIFY(f.app->generator().builder_busy());
  // Of the three runs asked for, one is under way and two wait.
  QCOMPARE(f.app->generator().runner()->waiting(), 2);
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(order, (QStringList{"1:1", "2:0", "3:1"}));
  // Each done handler sees the catalog as its own run left it.
  QCOMPARE(seen_records, (std::vector<std::size_t>{6, 6, 7}));
  const auto log = test::generator_log(f.folder);
  // Three runs write a start and an end entry each. Strictly alternating entries prove that no run
  // began before the one ahead of it had ended.
  QCOMPARE(log.size(), 6);
  for (int i = 0; i < 6; i += 2) {
    QVERIFY(log[i].contains("start"));
    QVERIFY(log[i + 1].contains("end"));
    QCOMPARE(log[i]["args"].toArray().toVariantList(),
             (QVariantList{"--run", QString::number(i / 2 + 1)}));
  }
}

// Requests to regenerate with equal arguments and no done handler collapse into one waiting run,
// since a single later run covers them.
void TestGeneratorRunner::waiting_regenerate_runs_are_merged() {
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder, control(R"([{"sleep": 0.5}])"));
  // The first request starts, the second waits, and the third and fourth are absorbed by the
  // waiting one. That leaves one waiting run out of four requests.
  for (int i = 0; i < 4; ++i) f.app->generator().run_builder(regenerate_builder_args());
  QCOMPARE(f.app->generator().runner()->waiting(), 1);
  // A run with a done handler is never merged away.
  bool done = false;
  f.app->generator().run_builder(regenerate_builder_args(), {}, [&](bool) { done = true; });
  QCOMPARE(f.app->generator().runner()->waiting(), 2);
  QVERIFY(test::wait_for_runs(*f.app));
  QVERIFY(done);
  // One run that started at once, one merged run and one with a handler make three starts for five
  // requests.
  QCOMPARE(test::generator_starts(f.folder).size(), 3);
}

void TestGeneratorRunner::invalid_text_and_floods_keep_the_window_responsive() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // The first step contains bytes that are not valid text. Then comes a flood in short lines and
  // one without line breaks. The empty print ends that endless line, so "last" can arrive as a
  // piece of its own.
  test::install_test_generator(
      f.folder, control(R"([{"raw": "6f6b20fffe20656e640a"}, {"flood": 30000000, "line": 100},
                                                    {"flood": 6000000, "line": 0}, {"print": ""}, {"print": "last"}])"));
  RunRecord run;
  qint64 longest_gap = 0;
  QElapsedTimer since;
  since.start();
  QTimer tick;
  // restart() returns the milliseconds since the previous tick. With a tick due every 10 ms, the
  // largest value is the longest time the event loop went without being served.
  QObject::connect(&tick, &QTimer::timeout,
                   [&] { longest_gap = std::max(longest_gap, since.restart()); });
  tick.start(10);
  f.app->generator().run_builder({"--reuse-json"}, run.log(), run.handler());
  QVERIFY(test::wait_for_runs(*f.app));
  tick.stop();
  QCOMPARE(run.done, QList<bool>{true});
  QCOMPARE(run.pieces.value(1), QString("ok \uFFFD\uFFFD end\n"));
  QCOMPARE(run.pieces.last(), QString("last\n"));
  qsizetype total = 0, longest = 0;
  for (const QString& p : run.pieces.mid(1)) {
    total += p.size();
    longest = std::max(longest, p.size());
  }
  // The two floods alone make 30000000 + 6000000 characters, and the other lines add to that. A
  // smaller total would mean lost output.
  QVERIFY2(total >= 36000000, qPrintable(QString::number(total)));
  // The limit is 1048576 characters, so the 6000000 characters without a line break must have come
  // in at least six pieces.
  QVERIFY(longest <= (1 << 20));  // the endless line came in pieces
  QVERIFY2(longest_gap < 1000,
           qPrintable(QString("the event loop stalled for %1 ms").arg(longest_gap)));
}

void TestGeneratorRunner::regenerate_command_and_menu_entry() {
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder);
  // The command passes no receiver or handler, so the test learns about the run from the
  // generator's own start entry and the status.
  f.app->run_command(CommandId::run_builder_refresh);
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(test::generator_starts(f.folder).value(0)["args"].toArray().toVariantList(),
           (QVariantList{"--reuse-json", "--verbose"}));
  QCOMPARE(f.app->status_text(), QString("Generator finished; library reloaded."));
}

void TestGeneratorRunner::html_window_data() {
  QTest::addColumn<bool>("page");
  QTest::addColumn<bool>("browser");
  QTest::addColumn<int>("browser_exit");  // the app-mode browser's exit code
  // A browser is present in this row, so the refusal can only come from the missing page.
  QTest::newRow("no page") << false << true << 0;
  QTest::newRow("app-mode browser") << true << true << 0;
  QTest::newRow("default browser") << true << false << 0;
  // A non-zero exit code stands for a browser that starts but ends at once, which must lead to the
  // default app.
  QTest::newRow("app-mode browser fails at once") << true << true << 21;
}

void TestGeneratorRunner::html_window() {
  QFETCH(bool, page);
  QFETCH(bool, browser);
  QFETCH(int, browser_exit);
  AppFixture f(test::sample_catalog(), kEnglish);
  const QString html = paths()->HTML_PATH;
  if (page) test::write_file(html, "<html></html>");
  QTemporaryDir bin;
  const QString seen = bin.filePath("browser_args.txt");
  if (browser) {
    // The fake browser writes its working folder and then one line for each argument. It writes to
    // a temporary name and renames the file at the end, so the file the test polls for is complete
    // as soon as it exists.
    test::write_file(bin.filePath("microsoft-edge"),
                     "#!/bin/sh\npwd > '" + seen.toUtf8() + ".tmp'\nprintf '%s\\n' \"$@\" >> '" +
                         seen.toUtf8() + ".tmp'\nmv '" + seen.toUtf8() + ".tmp' '" + seen.toUtf8() +
                         "'\nexit " + QByteArray::number(browser_exit) + "\n");
    QFile::setPermissions(bin.filePath("microsoft-edge"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QStringList opened;
  // Takes the place of the system's own opener, so no real application starts. It refers to the
  // local list, so it has to be taken back before the list goes out of scope.
  platform::set_url_opener([&](const QString& url) {
    opened << url;
    return true;
  });
  // Without the fake browser the path holds no browser at all.
  SearchPath path(browser ? bin.path() + ":/usr/bin:/bin" : bin.path());
  f.app->run_command(CommandId::open_html_window);
  const QString url = file_url(html);
  if (browser_exit != 0) {
    // An error right after the start falls back to the default app, and the status says so.
    QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{url}, 10000);
    platform::set_url_opener({});
    QCOMPARE(
        f.app->status_text(),
        QString(
            "The browser window ended at once (exit code 21); HTML opened in the default app: ") +
            url);
    return;
  }
  platform::set_url_opener({});
  if (!page) {
    QCOMPARE(f.dialogs->texts(DialogKind::error), QStringList{"HTML nicht gefunden:\n" + html});
    QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, QString("HTML"));
    QVERIFY(opened.isEmpty());
    return;
  }
  QVERIFY(url.startsWith("file:///"));
  if (browser) {
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 10000);
    // The first line shows that the browser was started in the working folder, the second that the
    // page address came as the single argument --app=.
    QCOMPARE(QString::fromUtf8(test::read_file(seen)), paths()->ROOT + "\n--app=" + url + "\n");
    QCOMPARE(f.app->status_text(), QString("HTML-Fenster geöffnet: ") + url);
    QVERIFY(opened.isEmpty());
  } else {
    QCOMPARE(opened, QStringList{url});
    QCOMPARE(f.app->status_text(), QString("HTML in Standard-App geöffnet: ") + url);
  }
}

// The generator of this project, reached through a person's script that hands over to it.
void TestGeneratorRunner::real_generator_rebuilds_the_page_after_a_mark() {
  // Comes from the build tree, so the generator must have been built first. The next line stops
  // the test with the path if it was not.
  const QString generator = test::build_dir() + "/bin/build_music_library";
  QVERIFY2(QFileInfo(generator).isExecutable(), qPrintable(generator));
  AppFixture f(test::sample_catalog(), kEnglish);
  // execv replaces the Python process with the generator, so process id, output and exit code are
  // the generator's own. The arguments after the script name are passed on. The path is pasted
  // between single quotes and must not contain one itself.
  test::write_file(f.folder.root() + "/build_music_library.py",
                   "import os, sys\nos.execv(" + QByteArray("'") + generator.toUtf8() + "', ['" +
                       generator.toUtf8() + "'] + sys.argv[1:])\n");
  configure_paths(f.folder.root());
  // Proves that there is no page yet, so the page found later must come from the run that the mark
  // sets off.
  f.app->run_command(CommandId::open_html_window);
  QCOMPARE(f.dialogs->texts(DialogKind::error),
           QStringList{"HTML nicht gefunden:\n" + paths()->HTML_PATH});
  // The command acts on the selected record. The test does not ask for a run itself: rejecting the
  // record starts the one waited for below.
  f.app->table().select_records_by_keys({"t5"}, "t5");
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(test::wait_for_runs(*f.app));
  QCOMPARE(f.app->status_text(), QString("Generator finished; library reloaded."));
  QVERIFY(QFile::exists(paths()->HTML_PATH));
  // The mark survived the generator's rewrite and the reload.
  Record* t5 = f.app->record_by_identity("t5");
  // Stops the test here if the rewrite lost the record, since the next line dereferences the
  // pointer.
  QVERIFY(t5);
  QCOMPARE(QString::fromUtf8(json::member(*t5, "curation_status")->GetString()), QString("reject"));
  // An empty folder as the whole PATH leaves no app-mode browser to find, so the page goes to the
  // replaced opener.
  QTemporaryDir no_browser;
  SearchPath path(no_browser.path());
  QStringList opened;
  platform::set_url_opener([&](const QString& url) {
    opened << url;
    return true;
  });
  f.app->run_command(CommandId::open_html_window);
  platform::set_url_opener({});
  QCOMPARE(opened, QStringList{file_url(paths()->HTML_PATH)});
}

// An outside process started by the window runs to its own end when the window goes.
void TestGeneratorRunner::closing_the_window_lets_a_run_finish() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // The record is added after the wait, so it can only reach the catalog once the test has closed
  // the window and created the file.
  test::install_test_generator(
      f.folder,
      control(
          R"([{"print": "started"}, {"wait_for": "go"}, {"add_record": {"track_id": "late", "title": "Late"}}])"));
  RunRecord run;
  f.app->generator().run_builder({"--reuse-json", "--verbose"}, run.log(), run.handler());
  QTRY_COMPARE_WITH_TIMEOUT(run.pieces.size(), 2, 20000);
  f.app.reset();  // the window is closed while the generator waits
  test::write_file(f.folder.root() + "/go", "");
  // The window is gone, so the catalog file itself is polled for the late record.
  QTRY_VERIFY_WITH_TIMEOUT(test::read_file(f.folder.catalog()).contains("\"late\""), 20000);
  QVERIFY(run.done.isEmpty());  // nothing of the closed window is called back
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code
// generated by moc has to be included after it.
QTEST_MAIN(TestGeneratorRunner)
#include "test_generator_runner.moc"
