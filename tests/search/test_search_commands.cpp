// Internet searches from the window, goal mode and the queue, end to end: a real window on a
// temporary working folder runs the project's generator against the loopback stand-in for the
// music sources, or the stand-in generator of the test fixtures where a run must wait.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/search/search_queue.h"
#include "fixture_server.h"
#include "test_generator.h"
#include "ui/search/generator_controller.h"
#include "ui/search/search_controller.h"
#include "ui/search/search_queue_window.h"
#include "ui/search/search_window.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// Longest wait for a search to end, in milliseconds. Some tests that sit through several real runs
// allow twice as much.
constexpr int kRunWaitMs = 120000;
// Used where summaries are compared in English. The tests that expect German texts pass their own
// settings.
const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// The project's generator, reached through a person's script that hands over to it.
void install_real_generator(const test::WorkingFolder& folder) {
  const QByteArray generator = test::generator_path().toUtf8();
  // execv replaces the Python process with the generator and hands on the arguments after the
  // script name. A kill at the time limit therefore hits the generator itself and not a parent
  // process.
  test::write_file(
      folder.root() + "/build_music_library.py",
      "import os, sys\nos.execv('" + generator + "', ['" + generator + "'] + sys.argv[1:])\n");
  configure_paths(folder.root());
}

// `count` free tracks on Wikimedia Commons, each a distinct melody.
QByteArray commons_files(int count) {
  // There are five sounds to choose from, so count must not exceed 5. Each file gets its own sound
  // and so its own melody.
  const char* audio[] = {"a", "b", "c", "d", "e"};
  QByteArray files;
  for (int i = 0; i < count; ++i) {
    if (i) files += ",";
    // For a count of 2 this gives the page ids 9001 and 9002 with the titles "File:Tune 0.mp3" and
    // "File:Tune 1.mp3".
    files += R"({"pageid": )" + QByteArray::number(9001 + i) + R"(, "title": "File:Tune )" +
             QByteArray::number(i) +
             R"(.mp3", "short_name": "CC0", "mime": "audio/mpeg", "audio": ")" + audio[i] + "\"}";
  }
  // Returns one member without the braces around it, since test::scenario takes the sources in
  // that form.
  return R"("commons": {"files": [)" + files + "]}";
}

// Reads the catalog file and not the window's memory, so a test can compare the two. A file that
// cannot be parsed gives an empty list.
QStringList catalog_ids(const test::WorkingFolder& folder) {
  QStringList ids;
  const QJsonObject catalog = QJsonDocument::fromJson(test::read_file(folder.catalog())).object();
  for (const auto& r : catalog.value("records").toArray())
    ids << r.toObject().value("track_id").toString();
  return ids;
}

// Reads the saved queue from disk, in file order, so the tests check what was stored and not just
// what a window shows.
QStringList queue_statuses() {
  QStringList out;
  const json::Document items = load_search_queue(paths()->SEARCH_QUEUE_PATH);
  for (const json::Value& item : items.GetArray()) out << item_text(item, "status");
  return out;
}

QString app_log() { return QString::fromUtf8(test::read_file(paths()->APP_LOG_PATH)); }

// The value handed to --max-tracks in each start, in order of starting. The option must be
// present: otherwise indexOf gives -1 and the first argument would be returned in its place.
QStringList max_tracks_of_runs(const test::WorkingFolder& folder) {
  QStringList out;
  for (const QJsonObject& start : test::generator_starts(folder)) {
    const QStringList args = start["args"].toVariant().toStringList();
    out << args.value(args.indexOf("--max-tracks") + 1);
  }
  return out;
}

// A window on a temporary working folder whose generator is the project's, asking the loopback
// stand-in for the sources; `more` adds variables for the generator.
struct RealSearch {
  // The order of the members matters. They are destroyed in reverse, so the window goes first,
  // then the environment is restored, and the server is the last to stop.
  test::FixtureServer server;
  std::unique_ptr<test::ScopedEnvironment> pointed;
  std::unique_ptr<AppFixture> f;
  RealSearch(const QByteArray& sources, const QString& audio, const QByteArray& settings,
             const QProcessEnvironment& more = {})
      : server(test::scenario(sources), audio) {
    // A copy, because point_at adds the server's addresses to the variables the caller asked for.
    QProcessEnvironment at_server = more;
    server.point_at(at_server);
    // Set before the window is created, since the processes it starts inherit the environment of
    // this one.
    pointed = std::make_unique<test::ScopedEnvironment>(at_server);
    f = std::make_unique<AppFixture>(test::sample_catalog(), settings);
    // Needs the working folder, which exists once the fixture has been built.
    install_real_generator(f->folder);
  }
};

// The form holds query, number of new tracks, size limit in MB, shortest duration in seconds and
// profile. The window can delete itself when a run ends, so tests that outlast it keep the pointer
// in a QPointer.
SearchWindow* open_search_window(MusicLibraryApp& app, const SearchForm& form) {
  SearchWindow* window = app.search().search_more_music();
  window->set_form(form);
  return window;
}

}  // namespace

class TestSearchCommands : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void window_search_adds_tracks_marked_new();
  void closing_the_window_keeps_the_run_and_its_summary();
  void a_waiting_search_counts_from_the_catalog_it_finds();
  void the_real_window_shows_the_live_output_and_the_summary();
  void goal_run_killed_at_its_time_limit_is_counted();
  void goal_search_ends_when_a_run_adds_nothing();
  void goal_run_time_limit_counts_to_its_start();
  void goal_search_without_a_generator();
  void three_queued_searches_one_failing_and_retried();
  void the_started_item_is_marked_after_others_are_deleted();
  void queue_refusals_and_duplicates();

 private:
  QTemporaryDir audio_;
  std::unique_ptr<test::ScopedEnvironment> env_;
};

// Qt Test calls this before each test function and cleanup() after it, also when the test has
// failed.
void TestSearchCommands::init() {
  env_ = std::make_unique<test::ScopedEnvironment>(test::generator_environment());
}

// Ends the old environment here and not by assignment in init(): there the new object would be
// built before the old one is destroyed, and the two would overlap.
void TestSearchCommands::cleanup() { env_.reset(); }

void TestSearchCommands::window_search_adds_tracks_marked_new() {
  // Three tunes are on offer and two are asked for, so the result also shows that the search stops
  // at its target.
  RealSearch real(commons_files(3), audio_.path(), kEnglish);
  QVERIFY(real.server.started());
  AppFixture& f = *real.f;
  QSignalSpy finished(&f.app->search(), &SearchController::search_finished);
  // Becomes null when the window is deleted, which is how the test notices that it has gone.
  QPointer<SearchWindow> window = open_search_window(*f.app, {"", "2", "5", "10", "custom"});
  window->start();
  QVERIFY(!window->start_button()->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
  QCOMPARE(finished[0][0].toBool(), true);
  QTRY_VERIFY(!window);  // the run's end closes the window
  QCOMPARE(f.dialogs->texts(DialogKind::info),
           QStringList{"Search completed.\n\nTarget: 2 new tracks from 10 s\nNew tracks: 2\nKnown "
                       "in catalog: 5\n"
                       "Total in catalog: 7\n\nPlease confirm."});
  QCOMPARE(f.dialogs->status(), QString("Search completed."));
  QCOMPARE(catalog_ids(f.folder).size(), 7);
  // --max-tracks is the size the whole catalog may reach, not the number of new tracks: 5 known
  // and 2 wanted make 7.
  QVERIFY(app_log().contains("--max-tracks 7 --max-mb 5.0 --append-existing --verbose"));
  // The new tracks are in the table, marked new.
  int marked = 0;
  // The sample records do not come from this source, so the prefix of the identity picks out the
  // tracks just found.
  for (Record* r : f.app->table().state().visible_records)
    if (QString::fromStdString(record_identity(*r)).startsWith("commons:")) {
      QVERIFY(!f.app->table().table_value(*r, "is_new").isEmpty());
      ++marked;
    }
  QCOMPARE(marked, 2);
}

void TestSearchCommands::closing_the_window_keeps_the_run_and_its_summary() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // The generator stays alive at wait_for until the test has closed the window. The record added
  // after that shows that the run went on.
  test::install_test_generator(f.folder, R"({"steps": [{"print": "started"}, {"wait_for": "go"},
                                            {"add_record": {"track_id": "late", "title": "Late"}}]})");
  QSignalSpy finished(&f.app->search(), &SearchController::search_finished);
  QPointer<SearchWindow> window = open_search_window(*f.app, {"", "1", "25", "10", "custom"});
  window->start();
  QTRY_VERIFY_WITH_TIMEOUT(window->log_text().contains("started\n"), 30000);
  QVERIFY(window->log_text().startsWith(
      "Internet search/generator running...\nNew songs: 1    Max MB per track: 25.0"));
  // Closing the window does not cancel the run, which belongs to the controller. What is lost is
  // the live output.
  window->close();
  QTRY_VERIFY(!window);
  QCOMPARE(f.dialogs->status(), QString("The search goes on; its summary appears when it ends."));
  test::write_file(f.folder.root() + "/go", "");
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
  QCOMPARE(f.dialogs->asked(DialogKind::info).size(), std::size_t(1));
  QVERIFY(
      f.dialogs->asked(DialogKind::info)[0].text.contains("New tracks: 1\nKnown in catalog: 5"));
  QCOMPARE(f.dialogs->asked(DialogKind::info)[0].owner, nullptr);  // over the main window
}

// Runs wait for each other; the second search is built from the catalog the first left behind.
void TestSearchCommands::a_waiting_search_counts_from_the_catalog_it_finds() {
  AppFixture f(test::sample_catalog(), kEnglish);
  // The first call waits and then adds two records, the second adds nothing. The catalog thus
  // grows between the moment the second search is asked for and the moment it starts.
  test::install_test_generator(f.folder, R"({"calls": [
      {"steps": [{"wait_for": "go"}, {"add_record": {"track_id": "n1", "title": "N1"}},
                 {"add_record": {"track_id": "n2", "title": "N2"}}]},
      {"steps": []}]})");
  QSignalSpy finished(&f.app->search(), &SearchController::search_finished);
  SearchWindow* first = open_search_window(*f.app, {"", "3", "25", "10", "custom"});
  first->start();
  // Wait for the first process to be really under way, so that the second search has to queue
  // behind it.
  QTRY_COMPARE_WITH_TIMEOUT(test::generator_starts(f.folder).size(), qsizetype(1), 30000);
  QPointer<SearchWindow> second = open_search_window(*f.app, {"", "2", "25", "10", "custom"});
  second->start();
  QTRY_VERIFY(second->log_text().contains("Waiting for the running generator to finish..."));
  test::write_file(f.folder.root() + "/go", "");
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kRunWaitMs);
  // The first search counts 5 + 3 = 8. The second starts when the catalog holds 7, so it counts 7
  // + 2 = 9; counted at the time of the click it would have been 7.
  QCOMPARE(max_tracks_of_runs(f.folder), (QStringList{"8", "9"}));
  const QStringList summaries = f.dialogs->texts(DialogKind::info);
  QCOMPARE(summaries.size(), 2);
  QVERIFY2(summaries[0].contains("New tracks: 2\nKnown in catalog: 5\nTotal in catalog: 7"),
           qPrintable(summaries[0]));
  QVERIFY2(summaries[1].contains("New tracks: 0\nKnown in catalog: 7\nTotal in catalog: 7"),
           qPrintable(summaries[1]));
}

// The window class with the real message boxes: what a person sees.
void TestSearchCommands::the_real_window_shows_the_live_output_and_the_summary() {
  AppFixture f(test::sample_catalog(), kEnglish, true);
  test::install_test_generator(f.folder, R"({"steps": [{"print": "first line"}, {"wait_for": "go"},
                                            {"add_record": {"track_id": "n1", "title": "N1"}}]})");
  f.app->run_command(CommandId::search_more_music);
  const QList<SearchWindow*> windows = f.app->findChildren<SearchWindow*>();
  QCOMPARE(windows.size(), 1);
  QPointer<SearchWindow> window = windows[0];
  QVERIFY(window->isVisible());
  QCOMPARE(window->windowTitle(), QString("Internet search"));
  window->set_form({"", "1", "25", "10", "custom"});
  QStringList shown;
  QTimer closer;
  // Nobody is there to press a button, so the timer looks every 50 ms for a visible message box,
  // notes its title and text and accepts it. The text has to be read before the box is accepted.
  connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown << box->windowTitle() + ": " + box->text();
        box->accept();
      }
  });
  closer.start(50);
  window->start_button()->click();
  // The generator is still held at its wait_for step, so this line must have reached the window
  // during the run and not at its end.
  QTRY_VERIFY_WITH_TIMEOUT(window->log_text().contains("\nfirst line\n"), 30000);
  QVERIFY(!window->start_button()->isEnabled());
  test::write_file(f.folder.root() + "/go", "");
  QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kRunWaitMs);
  QVERIFY2(shown[0].startsWith("Internet search: Search completed.") &&
               shown[0].contains("New tracks: 1\n"),
           qPrintable(shown[0]));
  QTRY_VERIFY(!window);
}

void TestSearchCommands::goal_run_killed_at_its_time_limit_is_counted() {
  // Two free items, of which the second is delivered so slowly that its download is still going on
  // when the time limit strikes.
  const QByteArray items = R"("archive": {"items": [
      {"id": "one", "meta": {"title": "One", "licenseurl": "http://creativecommons.org/publicdomain/zero/1.0/"},
       "files": [{"name": "a.mp3", "source": "original", "format": "VBR MP3", "audio": "a"}]},
      {"id": "two", "meta": {"title": "Two", "licenseurl": "http://creativecommons.org/publicdomain/zero/1.0/"},
       "files": [{"name": "b.mp3", "source": "original", "format": "VBR MP3", "audio": "b"}]}]},
    "downloads": {"two__b.mp3": {"fault": "trickle"}})";
  // Loosens the limits of the download itself: a minimum rate of 1 and a timeout of 600000 ms.
  // With stricter values the slow download could be given up before the kill that this test is
  // about.
  QProcessEnvironment patient;
  patient.insert("SONVALE_HTTP_MIN_RATE_BPS", "1");
  patient.insert("SONVALE_HTTP_DOWNLOAD_TIMEOUT_MS", "600000");
  RealSearch real(items, audio_.path(), kEnglish, patient);
  QVERIFY(real.server.started());
  AppFixture& f = *real.f;
  // The goal's minute is nearly over when its first run starts: that run gets the least time
  // limit of 5 seconds and is killed while the second track trickles in.
  QElapsedTimer clock;
  clock.start();
  int calls = 0;
  // The first reading is the true time and every later one is 56 seconds ahead. Of the goal's
  // 60000 ms about 4000 are then left, which is below the least limit, so the run gets 5 seconds.
  f.app->search().set_goal_clock([&] { return clock.elapsed() + (calls++ == 0 ? 0 : 56000); });
  QSignalSpy finished(&f.app->search(), &SearchController::goal_finished);
  // The goal is 10 new tracks, a growth of 1e9 percent and 1 minute. The growth is out of reach,
  // so it cannot end the search early.
  f.app->search().run_goal_search({10, 5, "", 10, "custom"}, {10, 1e9, 1});
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
  QVERIFY(
      app_log().contains("Zielsuche Lauf 1: profile=custom query=- target=15 max_mb=5.0 "
                         "min_duration=10.0 timeout=5s"));
  QVERIFY(app_log().contains("Generator-Zeitlimit erreicht."));
  // Whatever the killed run merged is in memory and counted.
  const QStringList ids = catalog_ids(f.folder);
  // The second track was still arriving at the kill and must not be in the catalog. Whether the
  // first one was merged in time is left open, so the checks below work with the actual count.
  QVERIFY(!ids.contains("ia:two/b.mp3"));
  // Memory and file must agree after the kill, or the next save from the window would work on an
  // outdated catalog.
  QCOMPARE(qsizetype(f.app->session().records().size()), ids.size());
  const QString message = f.dialogs->texts(DialogKind::info).value(0);
  // The number of new tracks is derived from the file: with the first track merged it is 6 - 5 =
  // 1, without it 0.
  QVERIFY2(
      message.startsWith("Goal search ended (time limit reached).\n\nSearch runs: 1\nNew tracks: " +
                         QString::number(ids.size() - 5) + "\n"),
      qPrintable(message));
  QCOMPARE(f.dialogs->asked(DialogKind::info)[0].title, QString("Search goal mode"));
  QCOMPARE(f.dialogs->status(), QString("time limit reached"));
}

void TestSearchCommands::goal_search_ends_when_a_run_adds_nothing() {
  // A single tune is on offer. The first run adds it, the second finds nothing more, and that ends
  // the goal long before its 5 tracks or 20 minutes.
  RealSearch real(commons_files(1), audio_.path(), R"({"ui_schema_version": 4, "language": "de"})");
  QVERIFY(real.server.started());
  AppFixture& f = *real.f;
  QSignalSpy finished(&f.app->search(), &SearchController::goal_finished);
  f.app->search().run_goal_search({5, 5, "", 10, "custom"}, {5, 1e9, 20});
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 2 * kRunWaitMs);
  const QString message = f.dialogs->texts(DialogKind::info).value(0);
  QVERIFY2(message.startsWith(
               "Zielsuche beendet (keine weiteren neuen Titel gefunden).\n\nSuchlaeufe: 2\n"
               "Neue Titel: 1\nBekannte im Katalog: 5\nGesamt im Katalog: 6\n"),
           qPrintable(message));
  // After the first run the catalog holds 6 records, so a target of 16 leaves room for 10 more,
  // above the 5 the form asks for.
  QVERIFY(app_log().contains("Zielsuche Lauf 2: profile=custom query=- target=16 "));
  // The log writes the summary on one line and puts " | " in place of each line break. The empty
  // line after the first sentence therefore shows up as two bars with nothing between them.
  QVERIFY(app_log().contains(
      "Zielsuche beendet (keine weiteren neuen Titel gefunden). |  | Suchlaeufe: 2 | "));
}

// A run that waits (behind another run, or for its storage count) loses the goal's minutes it
// waited: its time limit is what is left when it starts, not what was left when it was asked for.
void TestSearchCommands::goal_run_time_limit_counts_to_its_start() {
  RealSearch real(commons_files(1), audio_.path(), R"({"ui_schema_version": 4, "language": "de"})");
  QVERIFY(real.server.started());
  AppFixture& f = *real.f;
  QElapsedTimer clock;
  clock.start();
  // The goal starts and asks for its first run at once; 56 of its 60 seconds have gone by when
  // that run starts.
  int calls = 0;
  // The first two readings, for the start of the goal and the request for its run, are true. From
  // the third on, 56 of the 60 seconds have passed, so a limit fixed at the request would be far
  // above the 5 seconds expected below.
  f.app->search().set_goal_clock([&] { return clock.elapsed() + (calls++ < 2 ? 0 : 56000); });
  QSignalSpy finished(&f.app->search(), &SearchController::goal_finished);
  f.app->search().run_goal_search({5, 5, "", 10, "custom"}, {5, 1e9, 1});
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 2 * kRunWaitMs);
  // The pattern does not cross a line break, so the limit it finds belongs to the first run's own
  // log line.
  QVERIFY2(app_log().contains(QRegularExpression("Zielsuche Lauf 1: [^\\n]* timeout=5s")),
           qPrintable(app_log()));
}

void TestSearchCommands::goal_search_without_a_generator() {
  AppFixture f(test::sample_catalog(), R"({"ui_schema_version": 4, "language": "de"})");
  QPointer<SearchWindow> window = open_search_window(*f.app, {"", "5", "25", "10", "custom"});
  // Cancelling the goal dialog leaves the window open.
  int asked = 0;
  // Stands in for the goal dialog: the first call answers like a cancelled dialog, the second
  // gives 3 new tracks, 25 percent growth and 20 minutes.
  f.app->search().set_goal_prompt([&](QWidget*) -> std::optional<GoalSettings> {
    return ++asked == 1 ? std::nullopt : std::optional(GoalSettings{3, 25, 20});
  });
  window->start_goal();
  QVERIFY(window && window->isVisible());
  // Created after the cancelled attempt, so the one signal counted belongs to the second.
  QSignalSpy finished(&f.app->search(), &SearchController::goal_finished);
  window->start_goal();
  QTRY_VERIFY(!window);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
  QCOMPARE(f.dialogs->texts(DialogKind::error),
           QStringList{"Generator nicht gefunden:\n" + paths()->APP_DIR + "/build_music_library"});
  // The run that could not start still counts as one search run, and the goal ends with a
  // generator error instead of trying again.
  QCOMPARE(f.dialogs->texts(DialogKind::info),
           QStringList{"Zielsuche beendet (Generatorfehler).\n\nSuchlaeufe: 1\nNeue Titel: "
                       "0\nBekannte im Katalog: 5\n"
                       "Gesamt im Katalog: 5\nDatenzuwachs: 0.0%\n\nBitte bestaetigen."});
  QVERIFY(app_log().contains(
      "Zielsuche startet: profile=custom query=- desired_new=3 growth=25.0 max_minutes=20.0"));
  // Looked up among all the status texts shown so far, since later ones have replaced this one by
  // now.
  QVERIFY(f.dialogs->texts(DialogKind::status)
              .contains("Zielsuche laeuft: 0/3 neu, +0.0%, Rest 20.0 min."));
}

void TestSearchCommands::three_queued_searches_one_failing_and_retried() {
  // Four tunes on offer are more than the three searches with one track each can use up, so a
  // failure cannot come from running out of tunes.
  RealSearch real(commons_files(4), audio_.path(), kEnglish);
  QVERIFY(real.server.started());
  AppFixture& f = *real.f;
  SearchController& search = f.app->search();
  for (const char* query : {"first", "second", "third"})
    QVERIFY(search.add_search_queue_item({query, "custom", 1, 5, 10}));
  QCOMPARE(queue_statuses(), (QStringList{"pending", "pending", "pending"}));
  // Each run starts only after the summary of the one before was confirmed; the second finds
  // no source, as if the network were gone.
  QList<int> summaries_at_start;
  // Declared outside the handler that fills it, so the changed addresses stay in force until the
  // test takes them back.
  std::unique_ptr<test::ScopedEnvironment> offline;
  // Notes how many summaries have been shown when each run starts. This is how the test sees that
  // a run does not start before the summary of the one ahead of it.
  connect(f.app->generator().runner(), &GeneratorRunner::run_started, this,
          [&] { summaries_at_start << int(f.dialogs->asked(DialogKind::info).size()); });
  // Fires once, after the first run: later on more than one start has been noted. The sources then
  // point to a local port where no server is expected, and the second run inherits those
  // addresses.
  connect(f.app->generator().runner(), &GeneratorRunner::run_finished, this, [&](bool ok) {
    if (ok && summaries_at_start.size() == 1) {
      offline = std::make_unique<test::ScopedEnvironment>();
      for (const char* source : {"ARCHIVE", "COMMONS", "OPENVERSE"})
        offline->set(QString("SONVALE_%1_URL").arg(source), "http://127.0.0.1:9/");
    }
  });
  QSignalSpy finished(&search, &SearchController::search_finished);
  search.run_search_queue();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 2 * kRunWaitMs);
  QCOMPARE(finished[1][0].toBool(), false);
  QVERIFY(!search.search_queue_running());
  // A failed search stops the queue, so the third item has not been touched.
  QCOMPARE(queue_statuses(), (QStringList{"done", "failed", "pending"}));
  QVERIFY(app_log().contains("Suchwarteschlange: Lauf fehlgeschlagen"));
  offline.reset();

  // Puts the failed item back to pending and leaves the finished one alone, so the next pass runs
  // the second and third searches.
  search.retry_failed_searches();
  QCOMPARE(f.dialogs->status(), QString("Failed searches queued again: 1"));
  QCOMPARE(queue_statuses(), (QStringList{"done", "pending", "pending"}));
  search.run_search_queue();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 2 * kRunWaitMs);
  QCOMPARE(queue_statuses(), (QStringList{"done", "done", "done"}));
  // The failed second run brought no summary, so its retry also starts with 1. The last run starts
  // after the retry's summary, with 2.
  QCOMPARE(summaries_at_start, (QList<int>{0, 1, 1, 2}));
  const QStringList summaries = f.dialogs->texts(DialogKind::info);
  QCOMPARE(summaries.size(), 3);
  // Two earlier searches added one track each to the 5 of the sample, so the last one knows 7 and
  // leaves 8.
  QVERIFY2(summaries[2].contains("New tracks: 1\nKnown in catalog: 7\nTotal in catalog: 8"),
           qPrintable(summaries[2]));
  QCOMPARE(catalog_ids(f.folder).size(), 8);
  QVERIFY(app_log().contains(
      "Suchwarteschlange startet: profile=custom query=third new_tracks=1 target_total=8 "));
}

void TestSearchCommands::the_started_item_is_marked_after_others_are_deleted() {
  AppFixture f(test::sample_catalog(), kEnglish);
  test::install_test_generator(f.folder,
                               R"({"calls": [{"steps": [{"wait_for": "go"}]}, {"steps": []}]})");
  // The finished item stands ahead of the two pending ones, so deleting it moves the running item
  // from row 1 to row 0.
  test::write_file(paths()->SEARCH_QUEUE_PATH, R"([
      {"name": "old", "query": "old", "new_tracks": 1, "status": "done", "created": "2026-01-01 09:00:00"},
      {"name": "A", "query": "a", "new_tracks": 1, "status": "pending", "created": "2026-01-01 10:00:00"},
      {"name": "B", "query": "b", "new_tracks": 1, "status": "pending", "created": "2026-01-01 10:00:00"}])");
  SearchController& search = f.app->search();
  QPointer<SearchQueueWindow> window = search.show_search_queue();
  QCOMPARE(window->table()->topLevelItemCount(), 3);
  window->start();
  QTRY_COMPARE_WITH_TIMEOUT(test::generator_starts(f.folder).size(), qsizetype(1), 30000);
  // Column 6 shows the status. The finished item was passed over and row 1 was started.
  QCOMPARE(window->table()->topLevelItem(1)->text(6), QString("running"));
  // The window goes and the first item with it; the queue runs on.
  window->close();
  f.dialogs->answer_yes();
  // The positions in the queue shift while the run is still going. A run that remembered just its
  // row would mark "B" as done at its end instead of "A".
  search.delete_queue_items({0}, nullptr);
  QCOMPARE(f.dialogs->status(), QString("Queue entries deleted: 1"));
  QCOMPARE(queue_statuses(), (QStringList{"running", "pending"}));
  QSignalSpy finished(&search, &SearchController::search_finished);
  test::write_file(f.folder.root() + "/go", "");
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kRunWaitMs);
  QCOMPARE(queue_statuses(), (QStringList{"done", "done"}));
  QCOMPARE(f.dialogs->asked(DialogKind::info).size(), std::size_t(2));
  const QStringList args = test::generator_starts(f.folder)[1]["args"].toVariant().toStringList();
  // The second start carries the query of "B", so the queue went on with the right item after the
  // deletion.
  QVERIFY2(args.join(' ').endsWith("--extra-query b"), qPrintable(args.join(' ')));
}

void TestSearchCommands::queue_refusals_and_duplicates() {
  AppFixture f(test::sample_catalog(), kEnglish);
  SearchController& search = f.app->search();
  search.run_search_queue();
  QCOMPARE(f.dialogs->status(), QString("Search queue is empty."));
  // An older item whose target is reached, and one whose count cannot be read.
  test::write_file(paths()->SEARCH_QUEUE_PATH, R"([
      {"query": "old", "target": 3, "status": "pending", "created": "c"},
      {"query": "odd", "new_tracks": "many", "status": "retry", "created": "c"}])");
  search.run_search_queue();
  // The old item's target of 3 is a total for the catalog, which already has 5 records, so it is
  // refused and marked failed. The refusal ends this pass, and the next item keeps its status.
  QCOMPARE(queue_statuses(), (QStringList{"failed", "retry"}));
  QCOMPARE(f.dialogs->status(), text("en", "search_refuse_shrink"));
  QVERIFY(
      app_log().contains("Suchwarteschlange verweigert: " + text("en", "search_refuse_shrink")));
  // An item with the status "retry" is picked up just like a pending one. Its count is not a
  // number, so it fails with a reason of its own and no generator is started.
  search.run_search_queue();
  QCOMPARE(queue_statuses(), (QStringList{"failed", "failed"}));
  const json::Document items = load_search_queue(paths()->SEARCH_QUEUE_PATH);
  QCOMPARE(item_text(items[1], "error"), text("en", "queue_item_unreadable"));
  QVERIFY(!search.search_queue_running());

  // The same search while one waits asks first; against a finished one it does not.
  QVERIFY(search.add_search_queue_item({"Calm", "piano", 5, 25, 10}));
  f.dialogs->answer_no();
  // Differs from the waiting search in blanks, letter case, 0.0001 of the size limit and a
  // shortest duration of 0 instead of 10, and still counts as the same. The answer "no" means that
  // nothing is added.
  QVERIFY(!search.add_search_queue_item({"  calm ", "piano", 5, 25.0001, 0}));
  QCOMPARE(f.dialogs->asked(DialogKind::yes_no).back().text, text("en", "queue_duplicate_prompt"));
  QVERIFY(search.add_search_queue_item({"old", "custom", 3, 25, 10}));  // like the failed one
  // Still the one question from above: adding "old" did not ask, although a failed item has the
  // same query.
  QCOMPARE(f.dialogs->asked(DialogKind::yes_no).size(), std::size_t(1));
  // Two failed items plus "Calm" and the second "old"; the refused duplicate is not among them.
  QCOMPARE(queue_statuses().size(), 4);
  QVERIFY(app_log().contains(
      "Suche eingeplant: profile=piano query=Calm new_tracks=5 max_mb=25.0 min_duration=10.0"));

  // A damaged file is kept aside, not overwritten by the next save.
  test::write_file(paths()->SEARCH_QUEUE_PATH, "[{\"name\": ");
  // Adding succeeds on a queue that cannot be read: a warning is shown, the damaged file is put
  // aside and a new queue begins with this item.
  QVERIFY(search.add_search_queue_item({"fresh", "custom", 1, 25, 10}));
  QCOMPARE(f.dialogs->asked(DialogKind::warning).size(), std::size_t(1));
  // The name of the kept file ends in a part that varies, so it is found by pattern.
  const QStringList kept =
      QDir(paths()->CACHE_DIR).entryList({"sonvale_search_queue.json.unreadable-*"});
  QCOMPARE(kept.size(), 1);
  QCOMPARE(test::read_file(paths()->CACHE_DIR + "/" + kept[0]), QByteArray("[{\"name\": "));
  QCOMPARE(queue_statuses(), QStringList{"pending"});
}

// As the class with Q_OBJECT is defined in this source file, its moc code has to be included
// below.
QTEST_MAIN(TestSearchCommands)
#include "test_search_commands.moc"
