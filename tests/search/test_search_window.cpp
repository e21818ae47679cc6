// The search window, the goal dialog and the queue window as a person uses them: the form and
// its draft, the checks of its values, the names every control has in both languages, and the
// review of new tracks.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/search/search_queue.h"
#include "ui/search/search_controller.h"
#include "ui/search/search_queue_window.h"
#include "ui/search/search_window.h"
#include "ui/ui_shell/result_table_window.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// Builds the settings text by plain joining, so `more` must start with its own comma and holds
// ready JSON members. With "en" and `, "search_goal_new_tracks": 4` the result is
// {"ui_schema_version": 4, "language": "en", "search_goal_new_tracks": 4}.
QByteArray settings_with(const QByteArray& lang, const QByteArray& more = {}) {
  return R"({"ui_schema_version": 4, "language": ")" + lang + "\"" + more + "}";
}

// Every control that a person can reach, and the name it is announced with.
QStringList unnamed_controls(QWidget* window) {
  QStringList unnamed;
  // findChildren goes down the whole widget tree, so controls inside nested panels count too, as
  // does the line edit that Qt puts inside an editable combo box.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // QAbstractButton covers push buttons, check boxes and radio buttons alike. A new kind of
    // input widget has to be added here, or it passes without a name.
    const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                         qobject_cast<QTreeWidget*>(w);
    if (control && w->accessibleName().isEmpty())
      unnamed << QString::fromLatin1(w->metaObject()->className());
  }
  // The class names are returned rather than a count, so that a failed comparison with the empty
  // list prints which kinds of control lack a name.
  return unnamed;
}

// Looks a field up by the exact name it is announced with, so the text must be in the language of
// the fixture. Returns null when no field matches; tests that call a method on the result at once
// depend on the name being there.
QLineEdit* field_named(QWidget* window, const QString& name) {
  for (QLineEdit* e : window->findChildren<QLineEdit*>())
    if (e->accessibleName() == name) return e;
  return nullptr;
}

// A setting that yields no number reads as -1. None of the values expected in these tests is
// negative, so a missing setting fails the comparison instead of matching by chance.
double setting(MusicLibraryApp& app, std::string_view key) {
  return app.session().settings().number(key).value_or(-1);
}

}  // namespace

// QtTest runs the private slots as tests and calls a slot ending in `_data` first to get the rows
// for its namesake. The class has no members: a test that needs the application builds its own
// AppFixture as a local.
class TestSearchWindow : public QObject {
  Q_OBJECT
 private slots:
  void opens_with_the_profile_defaults_data();
  void opens_with_the_profile_defaults();
  void every_change_saves_the_draft();
  void values_are_checked_before_a_run();
  void every_control_is_named_in_both_languages_data();
  void every_control_is_named_in_both_languages();
  void goal_dialog_reads_and_saves_its_goals();
  void goal_mode_asks_with_the_real_dialog();
  void queue_window_renames_deletes_and_retries();
  void new_tracks_review_lists_the_new_tracks();
};

// `stored` is the tail handed to settings_with, hence the leading commas. `fields` lists what the
// form must show after opening with those settings.
void TestSearchWindow::opens_with_the_profile_defaults_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<QStringList>("fields");  // query, new songs, max MB, min duration
  // The profile wins over the stored query, size and duration: "jazz", 3 and 99 give way to "calm
  // piano", 35 and 20. The number of new songs is not the profile's to set, so the stored 7 stays.
  QTest::newRow("piano replaces what was remembered")
      << QByteArray(
             R"(, "search_profile": "piano", "search_query": "jazz", "search_new_tracks": 7, "search_max_mb": 3, "search_min_duration": 99)")
      << QStringList{"calm piano", "7", "35", "20"};
  // Custom takes the stored query but not the stored limits: 3 and 99 become 25 and 10. With no
  // stored number of new songs the field shows 25.
  QTest::newRow("custom keeps the query")
      << QByteArray(
             R"(, "search_profile": "custom", "search_query": "jazz", "search_max_mb": 3, "search_min_duration": 99)")
      << QStringList{"jazz", "25", "25", "10"};
  QTest::newRow("an unknown profile is custom")
      << QByteArray(R"(, "search_profile": "nonsense")") << QStringList{"", "25", "25", "10"};
}

void TestSearchWindow::opens_with_the_profile_defaults() {
  QFETCH(QByteArray, stored);
  QFETCH(QStringList, fields);
  AppFixture f(test::sample_catalog(), settings_with("en", stored));
  SearchWindow* window = f.app->search().search_more_music();
  const SearchForm form = window->form();
  // The extra parentheses keep the commas of the braced list from being read as separate arguments
  // of the macro.
  QCOMPARE((QStringList{form.query, form.new_tracks, form.max_mb, form.min_duration}), fields);
  QCOMPARE(window->windowTitle(), QString("Internet search"));
  QCOMPARE(window->size(), QSize(820, 560));
  QCOMPARE(window->profile_combo()->count(), 9);
  // Ties the two ways of reading the choice together: the label shown must be the one that belongs
  // to the selected key. For the row with an unknown profile this needs the fallback to reach the
  // combo box as well.
  QCOMPARE(window->profile_combo()->currentText(),
           window->profile_label(window->selected_profile_key()));
  window->close();
}

// Drives the fields with setText, which in Qt emits textChanged but neither textEdited nor
// editingFinished. Saving therefore has to hang on textChanged for this test to see the draft
// stored without any button pressed.
void TestSearchWindow::every_change_saves_the_draft() {
  AppFixture f(test::sample_catalog(), settings_with("en"));
  SearchWindow* window = f.app->search().search_more_music();
  field_named(window, "Search term")->setText("  jazz ");
  QCOMPARE(f.app->session().settings().text(settings_keys::search_query), QString("jazz"));
  // A decimal comma is read in the English window too: "12,5" is stored as 12.5.
  field_named(window, "Max MB per track")->setText("12,5");
  QCOMPARE(setting(*f.app, settings_keys::search_max_mb), 12.5);
  // A readable value below the lower limit is stored as the limit, here 0 as 1. The draft is
  // lenient in this; values_are_checked_before_a_run shows that queueing a search with 0 is
  // refused.
  field_named(window, "New songs")->setText("0");
  QCOMPARE(setting(*f.app, settings_keys::search_new_tracks), 1.0);
  // Unreadable input saves nothing and says nothing.
  field_named(window, "Min duration s")->setText("lang");
  QCOMPARE(setting(*f.app, settings_keys::search_min_duration), 10.0);
  QVERIFY(f.dialogs->asked(DialogKind::error).empty());
  field_named(window, "Min duration s")->setText("15");
  // Picking ambient keeps the query, sets its numbers and remembers the profile.
  window->profile_combo()->setCurrentIndex(window->profile_combo()->findText("Ambient/space"));
  // The field keeps the blanks as typed although the stored query was trimmed to "jazz". Saving
  // must not write back into the field, or it would change text while a person types.
  QCOMPARE(window->form().query, QString("  jazz "));
  // The 15 typed just before is replaced by the profile's 20.
  QCOMPARE(window->form().min_duration, QString("20"));
  QCOMPARE(f.app->session().settings().text(settings_keys::search_profile), QString("ambient"));
  QCOMPARE(setting(*f.app, settings_keys::search_max_mb), 35.0);
  // Back to custom changes nothing in the fields.
  window->profile_combo()->setCurrentIndex(0);
  // Choosing custom by hand leaves 35 in place, unlike opening the window with custom stored,
  // which fills in 25.
  QCOMPARE(window->form().max_mb, QString("35"));
  QCOMPARE(f.app->session().settings().text(settings_keys::search_profile), QString("custom"));
  window->close();
}

void TestSearchWindow::values_are_checked_before_a_run() {
  AppFixture f(test::sample_catalog(), settings_with("de"));
  // A QPointer turns null when its object is deleted, so the later check can tell a window that
  // stayed open from one that was closed and destroyed, without touching freed memory.
  QPointer<SearchWindow> window = f.app->search().search_more_music();
  // The values are query, new songs, max MB, min duration and profile. "2,5" would be a fine size,
  // but a number of songs has to be whole, so it counts as unreadable.
  window->set_form({"", "2,5", "25", "10", "custom"});
  window->start();
  QCOMPARE(f.dialogs->asked(DialogKind::error).size(), std::size_t(1));
  QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, QString("Internet-Suche"));
  QCOMPARE(f.dialogs->asked(DialogKind::error)[0].text, QString("Ungueltige Zahl."));
  // The message must belong to the search window and not to the main window, so that it opens over
  // the form it is about.
  QCOMPARE(f.dialogs->asked(DialogKind::error)[0].owner, window.data());
  // Zero is a readable number, so it gets past the number check and is answered with a warning
  // instead of an error.
  window->set_form({"", "0", "25", "10", "custom"});
  window->queue();
  QCOMPARE(f.dialogs->texts(DialogKind::warning), QStringList{text("de", "search_refuse_shrink")});
  // After both refusals the window is still open and its start button can be pressed, so the
  // values can be corrected and tried again.
  QVERIFY(window && window->isVisible() && window->start_button()->isEnabled());
  QVERIFY(window->log_text().isEmpty());
  // Valid values are saved with their lower limits, and a queued search says so in the log.
  window->set_form({" x ", "3", "0", "5", "custom"});
  window->queue();
  QCOMPARE(window->log_text(), QString("Suche in Warteschlange gelegt.\n"));
  // The lower limits apply on this path too: 0 MB is saved as 1 and 5 seconds as 10.
  QCOMPARE(setting(*f.app, settings_keys::search_max_mb), 1.0);
  QCOMPARE(setting(*f.app, settings_keys::search_min_duration), 10.0);
  const json::Document items = load_search_queue(paths()->SEARCH_QUEUE_PATH);
  // One entry after three attempts: the refused start and the refused queueing wrote nothing to
  // the queue file.
  QCOMPARE(items.Size(), 1u);
  QCOMPARE(item_text(items[0], "query"), QString("x"));
  QCOMPARE(f.dialogs->status(), QString("Suche in Warteschlange gelegt."));
  window->close();
}

void TestSearchWindow::every_control_is_named_in_both_languages_data() {
  QTest::addColumn<QByteArray>("lang");
  QTest::newRow("de") << QByteArray("de");
  QTest::newRow("en") << QByteArray("en");
}

void TestSearchWindow::every_control_is_named_in_both_languages() {
  QFETCH(QByteArray, lang);
  AppFixture f(test::sample_catalog(), settings_with(lang));
  const QString l = QString::fromLatin1(lang);
  SearchWindow* window = f.app->search().search_more_music();
  QCOMPARE(unnamed_controls(window), QStringList());
  QVERIFY(field_named(window, text(l, "query")));
  QVERIFY(window->findChild<QPlainTextEdit*>()->accessibleName() == text(l, "search_log_name"));
  // The dialog is a local with the window as its Qt parent. It is declared after the fixture and
  // so destroyed before it, which takes it off the parent's list of children; the parent then does
  // not delete it a second time.
  SearchGoalDialog goal(window, f.app->session(), *f.dialogs);
  QCOMPARE(unnamed_controls(&goal), QStringList());
  QVERIFY(field_named(&goal, text(l, "search_goal_growth")));
  SearchQueueWindow* queue = f.app->search().show_search_queue();
  QCOMPARE(unnamed_controls(queue), QStringList());
  QCOMPARE(queue->table()->accessibleName(), text(l, "search_queue_table_name"));
  QCOMPARE(queue->table()->headerItem()->text(7), l == "de" ? QString("Zeit") : QString("Time"));
  queue->close();
  window->close();
}

void TestSearchWindow::goal_dialog_reads_and_saves_its_goals() {
  AppFixture f(test::sample_catalog(), settings_with("en", R"(, "search_goal_new_tracks": 4)"));
  SearchGoalDialog dialog(f.app.get(), f.app->session(), *f.dialogs);
  QCOMPARE(dialog.windowTitle(), QString("Search goal mode"));
  // The stored goal of 4 tracks is read, while the two goals missing from the settings show their
  // defaults, 25 percent and 20 minutes.
  QCOMPARE((QStringList{dialog.form().new_tracks, dialog.form().growth_percent,
                        dialog.form().max_minutes}),
           (QStringList{"4", "25", "20"}));
  QVERIFY(dialog.width() >= 320 && dialog.height() >= 160);
  // Checks comma and lower limit in one go: "0,05" is read as 0.05 and saved as 0.1, before ok()
  // is called.
  field_named(&dialog, "Max data growth %")->setText("0,05");
  QCOMPARE(setting(*f.app, settings_keys::search_goal_growth_percent), 0.1);
  field_named(&dialog, "Max minutes")->setText("soon");
  dialog.ok();
  // Comparing the whole list also proves that typing "soon" showed no message of its own; the
  // single error comes from ok().
  QCOMPARE(f.dialogs->texts(DialogKind::error), QStringList{"Invalid number."});
  QVERIFY(!dialog.result_goal());
  field_named(&dialog, "Max minutes")->setText("7,5");
  dialog.ok();
  // With "7,5" in the field the same call now succeeds: the goal is set, the minutes are saved as
  // 7.5 and the dialog ends as accepted.
  QVERIFY(dialog.result_goal());
  QCOMPARE(dialog.result_goal()->new_tracks, 4LL);
  QCOMPARE(dialog.result_goal()->max_minutes, 7.5);
  QCOMPARE(setting(*f.app, settings_keys::search_goal_max_minutes), 7.5);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Goal mode from the window through the modal dialog itself: Escape leaves the window open,
// Start closes it and runs the goal search.
void TestSearchWindow::goal_mode_asks_with_the_real_dialog() {
  AppFixture f(test::sample_catalog(), settings_with("en"));
  f.app->resize(1000, 700);
  QPointer<SearchWindow> window = f.app->search().search_more_music();
  QList<QRect> placed;
  int answer = 0;
  QTimer answerer;
  // start_goal() does not return while the modal dialog is open, so the test cannot act on it in
  // sequence. The timer fires inside the dialog's own event loop and plays the person there.
  connect(&answerer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<SearchGoalDialog*>(QApplication::activeModalWidget());
    // The timer also ticks while no dialog is up, and then has nothing to answer.
    if (!dialog || !dialog->isVisible()) return;
    // One rectangle is noted per answered dialog, so the size of the list doubles as the count of
    // dialogs that were opened.
    placed << QRect(dialog->pos(), dialog->size());
    if (answer++ == 0) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    field_named(dialog, "New tracks")->setText("2");
    QTest::keyClick(field_named(dialog, "New tracks"), Qt::Key_Return);
  });
  answerer.start(20);
  window->start_goal();
  QCOMPARE(placed.size(), 1);
  QVERIFY(window && window->isVisible());
  // The spy must exist before the second start_goal(), or a signal sent early would be missed.
  QSignalSpy finished(&f.app->search(), &SearchController::goal_finished);
  window->start_goal();
  QCOMPARE(placed.size(), 2);
  // Waits instead of checking at once, since a window that closes itself may be deleted later by
  // the event loop.
  QTRY_VERIFY(!window);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
  QCOMPARE(setting(*f.app, settings_keys::search_goal_new_tracks), 2.0);
  // Without a generator the goal search ends after one run, with the generator's error.
  QVERIFY(f.dialogs->texts(DialogKind::info)
              .value(0)
              .startsWith("Goal search ended (generator error).\n\nSearch runs: 1\n"));
  const QRect main = f.app->geometry();
  // The dialog is centred over the main window but stays at least 40 pixels in from its left and
  // top edges. In a main window 1000 wide, a dialog 320 wide stands 340 from the left; one 960
  // wide would stand 40 in, not 20.
  QCOMPARE(placed[1].left(), main.left() + std::max(40, (main.width() - placed[1].width()) / 2));
  QCOMPARE(placed[1].top(), main.top() + std::max(40, (main.height() - placed[1].height()) / 2));
}

void TestSearchWindow::queue_window_renames_deletes_and_retries() {
  AppFixture f(test::sample_catalog(), settings_with("en"));
  // The file is written before the window is shown, so the rows come from reading it. The second
  // entry has no query, profile or limits and must still get its row.
  test::write_file(paths()->SEARCH_QUEUE_PATH, R"([
      {"name": "Night", "query": "night", "profile": "ambient", "new_tracks": 5, "max_mb": 35, "min_duration": 20,
       "status": "failed", "created": "2026-01-01 10:00:00", "updated": "2026-01-01 11:00:00"},
      {"name": "Old", "target": 9, "status": "pending", "created": "2026-01-01 10:00:00"}])");
  SearchQueueWindow* window = f.app->search().show_search_queue();
  QCOMPARE(window->windowTitle(), QString("Search queue..."));
  QTreeWidget* table = window->table();
  QCOMPARE(table->topLevelItemCount(), 2);
  QCOMPARE(table->topLevelItem(0)->text(1), QString("Ambient/space"));
  QCOMPARE(table->topLevelItem(1)->text(3), QString("4"));  // target 9 with 5 records loaded
  QCOMPARE(table->topLevelItem(1)->textAlignment(3) & Qt::AlignRight, int(Qt::AlignRight));
  // A name of blanks leaves the row showing the query.
  table->topLevelItem(0)->setSelected(true);
  f.dialogs->answer_text("   ");
  window->rename();
  // The prompt opens with the entry's present name, ready to be edited.
  QCOMPARE(f.dialogs->asked(DialogKind::text)[0].initial, QString("Night"));
  QCOMPARE(table->topLevelItem(0)->text(0), QString("night"));
  window->retry();
  // The count is 1 because "Old" was pending already; "Night" was the one failed entry.
  QCOMPARE(f.dialogs->status(), QString("Failed searches queued again: 1"));
  QCOMPARE(table->topLevelItem(0)->text(6), QString("pending"));
  table->selectAll();
  f.dialogs->answer_no();
  window->remove();
  QCOMPARE(f.dialogs->asked(DialogKind::yes_no).back().text, QString("Delete (2)?"));
  // Answering no keeps both rows, so the deletion further down is the effect of the yes alone.
  QCOMPARE(table->topLevelItemCount(), 2);
  table->selectAll();
  f.dialogs->answer_yes();
  window->remove();
  QCOMPARE(table->topLevelItemCount(), 0);
  QCOMPARE(f.dialogs->status(), QString("Queue entries deleted: 2"));
  window->close();
}

void TestSearchWindow::new_tracks_review_lists_the_new_tracks() {
  AppFixture f(test::sample_catalog(), settings_with("de"));
  f.app->run_command(CommandId::show_new_tracks_review);
  const QList<ResultTableWindow*> windows = f.app->findChildren<ResultTableWindow*>();
  QCOMPARE(windows.size(), 1);
  ResultTableWindow* window = windows[0];
  QCOMPARE(window->windowTitle(), text("de", "review_new_tracks"));
  QTreeWidget* table = window->table();
  QStringList headings;
  for (int i = 0; i < table->columnCount(); ++i) headings << table->headerItem()->text(i);
  QCOMPARE(headings, (QStringList{"Titel", "Urheber", "Bereich", "Lizenz", "Lizenzampel", "Dauer",
                                  "MB", "Qualitaetsampel", "Grund"}));
  QCOMPARE(table->topLevelItemCount(), 1);  // only t4 is marked new
  QCOMPARE(table->topLevelItem(0)->text(0), QString("delta"));
  QCOMPARE(table->topLevelItem(0)->text(5), QString("12.5"));
  // A cell's alignment may carry a vertical flag as well, so the value is masked before it is
  // compared.
  QCOMPARE(table->topLevelItem(0)->textAlignment(5) & Qt::AlignRight, int(Qt::AlignRight));
  window->close();

  // Neither record counts as new: one says false, the other has no `is_new` at all. The command
  // then opens no empty table but shows a message and repeats it in the status line.
  AppFixture none(
      R"({"records": [{"track_id": "x", "title": "X", "is_new": false}, {"track_id": "y", "title": "Y"}]})",
      settings_with("en"));
  none.app->run_command(CommandId::show_new_tracks_review);
  QVERIFY(none.app->findChildren<ResultTableWindow*>().isEmpty());
  QCOMPARE(none.dialogs->texts(DialogKind::info), QStringList{"No new tracks marked."});
  QCOMPARE(none.dialogs->status(), QString("No new tracks marked."));
}

// These tests need real widgets, so the macro that creates a QApplication is used. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSearchWindow)
#include "test_search_window.moc"
