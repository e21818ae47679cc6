/*
 * Checks one dialog interface in two forms: a scripted one that takes its answers from a queue and
 * records what was asked, and a Qt one that opens real modal dialogs. A real dialog blocks its
 * caller in a nested event loop, so each such test first arms when_modal(), whose timer then fires
 * inside that loop, inspects the dialog and closes it. Values seen there are copied out and
 * compared after the call returns. The remaining tests cover the log window, the snapshot message,
 * and how the application passes status texts and language changes on to its dialogs.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/foundation/app_log.h"
#include "core/foundation/paths.h"
#include "core/safety/snapshots.h"
#include "test_support.h"
#include "ui/ui_shell/log_window.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/prompt_dialog.h"
#include "ui/ui_shell/qt_dialogs.h"
#include "ui/ui_shell/scripted_dialogs.h"
#include "ui/ui_shell/snapshot_notice.h"

using namespace sonvale;

namespace {

// Runs `action` on the next modal widget of type W once it is up (polling the event loop).
// A dialog that never appears closes whatever is modal and fails the test by a warning.
template <typename W>
void when_modal(std::function<void(W*)> action, QWidget* except = nullptr) {
  // The timer has no parent and outlives this function, which returns at once; both ways out of
  // the callback delete it.
  auto* timer = new QTimer;
  // The counter is shared through a pointer because the callback runs after this function has
  // returned and cannot change its own captured copies.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, action, except] {
    // Qt reports the topmost modal widget, and the cast gives null if it is of another type.
    // `except` names a dialog that is already up and must not be mistaken for the awaited one.
    auto* widget = qobject_cast<W*>(QApplication::activeModalWidget());
    if (widget && widget != except) {
      // The timer stops before the action runs, since the action may open a further dialog with
      // its own event loop, where a running timer would fire again.
      timer->stop();
      timer->deleteLater();
      action(widget);
      return;
    }
    // At 10 ms a try, this gives up after about three seconds.
    if (++*tries > 300) {
      timer->stop();
      timer->deleteLater();
      // Closing the modal widget lets the blocked call return, so the test fails instead of
      // hanging. The warning is the one that init() turns into a failure.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      qWarning("expected dialog did not appear");
    }
  });
  timer->start(10);
}

// Finds the input field by its object name, which the prompt has to keep; null if there is none.
QLineEdit* entry_of(QWidget* dialog) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("prompt_entry"));
}

// Matches the label exactly and gives null if no button has it, so that callers can close the box
// another way.
QPushButton* button_with_text(QMessageBox* box, const QString& text) {
  for (QAbstractButton* button : box->buttons())
    if (button->text() == text) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

// The order of the buttons depends on the platform's style, so the labels are sorted; expected
// lists have to be sorted too, as in "Cancel", "No", "Yes".
QStringList button_texts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

}  // namespace

class TestDialogs : public QObject {
  Q_OBJECT
 private slots:
  void init();

  // Scripted dialogs
  void scripted_answers_in_order_and_records_the_words();
  void scripted_messages_and_status_take_no_answer();
  void scripted_wrong_or_missing_answer_fails_loudly_data();
  void scripted_wrong_or_missing_answer_fails_loudly();

  // Real dialogs, driven by timers offscreen
  void message_box_over_the_owner();
  void questions_in_the_current_language_data();
  void questions_in_the_current_language();
  void number_prompt_refuses_until_the_answer_fits();
  void real_prompt_shows_python_like_initial_and_reads_comma();
  void text_prompt_cancelled_gives_nothing();
  void status_goes_to_the_callback();
  void filter_string();

  // Log window and the manual snapshot's message
  void log_window_shows_the_log_scrolled_to_the_end_data();
  void log_window_shows_the_log_scrolled_to_the_end();
  void manual_snapshot_message_data();
  void manual_snapshot_message();
  void real_dialogs_reach_the_status_line();
  void real_dialogs_follow_every_language_change();
};

// Runs before each test and each data row. Qt drops these patterns when a test function ends, so
// they have to be set anew here.
void TestDialogs::init() {
  // A question without a queued answer must fail the test that asked it.
  QTest::failOnWarning(QRegularExpression(QStringLiteral("^ScriptedDialogs: ")));
  QTest::failOnWarning(QRegularExpression(QStringLiteral("expected dialog did not appear")));
}

// Eight answers meet eight questions in the same order. The two cancels show how it looks for
// different questions: Answer::cancel from the three-way question, an empty path from the file
// chooser.
void TestDialogs::scripted_answers_in_order_and_records_the_words() {
  QWidget owner;
  ScriptedDialogs dialogs;
  dialogs.answer_yes()
      .answer_cancel()
      .answer_integer(7)
      .answer_real(2.5)
      .answer_text("Mein Profil")
      .answer_path("/tmp/a.zip")
      .answer_cancel()
      .answer_path("/tmp/folder");

  QVERIFY(dialogs.ask_yes_no("Sonvale", "Kopieren?"));
  QCOMPARE(dialogs.ask_yes_no_cancel("Einträge löschen", "Was soll passieren?", &owner),
           Answer::cancel);
  QCOMPARE(dialogs.ask_integer("Größte", "Wie viele?", 10, 1, 12), std::optional<long long>(7));
  QCOMPARE(dialogs.ask_real("Über MB", "Nur über wie viel MB?", 10.0, 0.01),
           std::optional<double>(2.5));
  QCOMPARE(dialogs.ask_text("Spaltenprofile", "Name:", "alt"),
           std::optional<QString>("Mein Profil"));
  const std::vector<FileFilter> zip{{"ZIP", {"*.zip"}}, {"Alle Dateien", {"*.*"}}};
  QCOMPARE(dialogs.choose_open_file("Backup wiederherstellen", "/backups", zip),
           QString("/tmp/a.zip"));
  QCOMPARE(dialogs.choose_save_file("Export", "/out", zip, "liste.csv", "csv"), QString());
  QCOMPARE(dialogs.choose_folder("Ordner", "/root"), QString("/tmp/folder"));

  // Each question is recorded at the position it was asked, so index 0 is the first yes/no
  // question and index 7 the folder chooser.
  const auto& asked = dialogs.asked();
  QCOMPARE(int(asked.size()), 8);
  QCOMPARE(asked[0].kind, DialogKind::yes_no);
  QCOMPARE(asked[0].title, QString("Sonvale"));
  QCOMPARE(asked[0].text, QString("Kopieren?"));
  QCOMPARE(asked[1].kind, DialogKind::yes_no_cancel);
  QCOMPARE(asked[1].owner, &owner);
  QCOMPARE(asked[2].kind, DialogKind::integer);
  QCOMPARE(asked[2].initial, QString("10"));
  // Limits are recorded as doubles even for a whole-number question, so one record type serves
  // both number prompts.
  QCOMPARE(asked[2].min, std::optional<double>(1));
  QCOMPARE(asked[2].max, std::optional<double>(12));
  QCOMPARE(asked[3].kind, DialogKind::real);
  // The real prompt shows 10.0 with its decimal, while the integer prompt above shows a plain
  // "10".
  QCOMPARE(asked[3].initial, QString("10.0"));
  // A limit that was not given is recorded as absent, not as some very large number.
  QCOMPARE(asked[3].max, std::optional<double>());
  QCOMPARE(asked[4].initial, QString("alt"));
  QCOMPARE(asked[5].kind, DialogKind::open_file);
  QCOMPARE(asked[5].start_dir, QString("/backups"));
  QCOMPARE(int(asked[5].filters.size()), 2);
  QCOMPARE(asked[5].filters[1].label, QString("Alle Dateien"));
  QCOMPARE(asked[6].kind, DialogKind::save_file);
  QCOMPARE(asked[6].initial_name, QString("liste.csv"));
  QCOMPARE(asked[7].kind, DialogKind::folder);
  QVERIFY(dialogs.errors().isEmpty());
  QCOMPARE(dialogs.unused_answers(), 0);
}

void TestDialogs::scripted_messages_and_status_take_no_answer() {
  ScriptedDialogs dialogs;
  // The answer is queued before the messages on purpose: if a message or a status text took it,
  // the count below would be 0.
  dialogs.answer_no();
  dialogs.set_status("Bereit");
  dialogs.show_info("Sonvale", "Fertig.");
  dialogs.show_warning("Sonvale", "Achtung.");
  dialogs.show_error("Sonvale", "Fehler.");
  dialogs.set_status("Katalog geladen");
  QCOMPARE(dialogs.status(), QString("Katalog geladen"));
  // status() holds the latest text, while the record keeps both in order.
  QCOMPARE(dialogs.texts(DialogKind::status), (QStringList{"Bereit", "Katalog geladen"}));
  QCOMPARE(dialogs.texts(DialogKind::info), QStringList{"Fertig."});
  QCOMPARE(dialogs.texts(DialogKind::warning), QStringList{"Achtung."});
  QCOMPARE(dialogs.texts(DialogKind::error), QStringList{"Fehler."});
  QCOMPARE(dialogs.unused_answers(), 1);  // still waiting for the question it was meant for
  // The waiting "no" is used up here, which brings the count down to 0.
  QVERIFY(!dialogs.ask_yes_no("Sonvale", "Weiter?"));
  QCOMPARE(dialogs.unused_answers(), 0);
}

// Each row pairs a missing, mismatched or out-of-range answer with a question. The result is the
// choice that does the least: no, cancel, no value or no folder.
void TestDialogs::scripted_wrong_or_missing_answer_fails_loudly_data() {
  QTest::addColumn<QString>("queued");  // "", "integer", "text", "cancel", "yes", "out_of_range"
  QTest::addColumn<QString>("asked");   // which question comes
  QTest::addColumn<QString>("result");  // the cautious default, as text
  QTest::newRow("yes/no without answer") << ""
                                         << "yes_no"
                                         << "no";
  QTest::newRow("yes/no/cancel without answer") << ""
                                                << "yes_no_cancel"
                                                << "cancel";
  QTest::newRow("yes/no given cancel") << "cancel"
                                       << "yes_no"
                                       << "no";
  QTest::newRow("yes/no given a number") << "integer"
                                         << "yes_no"
                                         << "no";
  QTest::newRow("number prompt given text") << "text"
                                            << "integer"
                                            << "nothing";
  QTest::newRow("number outside the limits") << "out_of_range"
                                             << "integer"
                                             << "nothing";
  QTest::newRow("text prompt given yes") << "yes"
                                         << "text"
                                         << "nothing";
  QTest::newRow("folder chooser given a number") << "integer"
                                                 << "folder"
                                                 << "";
}

void TestDialogs::scripted_wrong_or_missing_answer_fails_loudly() {
  QFETCH(QString, queued);
  QFETCH(QString, asked);
  QFETCH(QString, result);
  ScriptedDialogs dialogs;
  // At most one of these lines applies; an empty `queued` leaves the queue empty.
  if (queued == "integer") dialogs.answer_integer(3);
  if (queued == "text") dialogs.answer_text("drei");
  if (queued == "cancel") dialogs.answer_cancel();
  if (queued == "yes") dialogs.answer_yes();
  // The prompt below accepts 1 to 10, so 99 has the right type but not an allowed value.
  if (queued == "out_of_range") dialogs.answer_integer(99);

  // The expected warning must be announced before the question. It is then kept from the failure
  // pattern set in init(), and the test fails if the warning does not come.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ScriptedDialogs: .* \"Titel\": "));
  QString got;
  // Answers of different types are turned into words here, so that one text column can hold the
  // expected result for each question.
  if (asked == "yes_no") got = dialogs.ask_yes_no("Titel", "Frage") ? "yes" : "no";
  if (asked == "yes_no_cancel")
    got = dialogs.ask_yes_no_cancel("Titel", "Frage") == Answer::cancel ? "cancel" : "other";
  if (asked == "integer")
    got = dialogs.ask_integer("Titel", "Frage", 1, 1, 10) ? "value" : "nothing";
  if (asked == "text") got = dialogs.ask_text("Titel", "Frage") ? "value" : "nothing";
  if (asked == "folder") got = dialogs.choose_folder("Titel", "/start");
  QCOMPARE(got, result);
  // The failure is also kept in the object, naming the question by its title, for tests that look
  // at errors() afterwards.
  QVERIFY(!dialogs.errors().isEmpty());
  QVERIFY(dialogs.errors().constFirst().contains("Titel"));
}

void TestDialogs::message_box_over_the_owner() {
  QWidget main_window;
  QWidget other;
  QtDialogs dialogs(&main_window, "de");
  // Copies of what the box showed. The box itself may be gone once the call returns, so its
  // properties cannot be read then.
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    Qt::TextFormat format = Qt::AutoText;
  };
  Seen seen;
  auto grab = [&](QMessageBox* box) {
    // Everything is read before the click, because the click closes the box.
    seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget(), box->textFormat()};
    box->button(QMessageBox::Ok)->click();
  };
  // Armed before the call below, which does not return until the box is closed.
  when_modal<QMessageBox>(grab);
  dialogs.show_error("Sonvale", "Der Ordner kann nicht beschrieben werden.");
  QCOMPARE(seen.title, QString("Sonvale"));
  QCOMPARE(seen.text, QString("Der Ordner kann nicht beschrieben werden."));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  // Without an owner argument the box belongs to the window given to the constructor; further
  // down, an owner passed with the call takes precedence.
  QCOMPARE(seen.parent, &main_window);

  // Qt's default, AutoText, would render text that looks like HTML, so the format is checked
  // explicitly.
  QCOMPARE(seen.format, Qt::PlainText);

  // Outside text with markup (a remote version) is shown as it stands, never as a link.
  when_modal<QMessageBox>(grab);
  dialogs.show_info("Statistik", "Version <a href='http://evil.example/'>2027</a>", &other);
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(seen.parent, &other);
  QCOMPARE(seen.format, Qt::PlainText);
}

// The rows also fix what Esc means: "no" when there are two choices, "cancel" when there are
// three.
void TestDialogs::questions_in_the_current_language_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<bool>("with_cancel");
  QTest::addColumn<QString>("press");  // a button text, or "escape"
  QTest::addColumn<QStringList>("buttons");
  QTest::addColumn<int>("expected");  // Answer
  QTest::newRow("de yes/no: Ja") << "de" << false << "Ja" << QStringList{"Ja", "Nein"}
                                 << int(Answer::yes);
  QTest::newRow("de yes/no: escape is no")
      << "de" << false << "escape" << QStringList{"Ja", "Nein"} << int(Answer::no);
  QTest::newRow("de yes/no/cancel: Nein")
      << "de" << true << "Nein" << QStringList{"Abbrechen", "Ja", "Nein"} << int(Answer::no);
  QTest::newRow("en yes/no/cancel: escape is cancel")
      << "en" << true << "escape" << QStringList{"Cancel", "No", "Yes"} << int(Answer::cancel);
}

void TestDialogs::questions_in_the_current_language() {
  QFETCH(QString, lang);
  QFETCH(bool, with_cancel);
  QFETCH(QString, press);
  QFETCH(QStringList, buttons);
  QFETCH(int, expected);
  QWidget main_window;
  QtDialogs dialogs(&main_window, lang);
  QStringList seen_buttons;
  QString seen_text;
  Qt::TextFormat seen_format = Qt::AutoText;
  // The callback just collects values. A failed QCOMPARE in it would return from the callback
  // alone, perhaps with the box still open, so the comparisons follow after the call.
  when_modal<QMessageBox>([&](QMessageBox* box) {
    seen_buttons = button_texts(box);
    seen_text = box->text();
    seen_format = box->textFormat();
    // If the wanted button is missing, done(-1) still closes the box; the call returns and the
    // comparison of the labels reports the difference.
    if (press == "escape")
      QTest::keyClick(box, Qt::Key_Escape);
    else if (QPushButton* button = button_with_text(box, press))
      button->click();
    else
      box->done(-1);
  });
  // The two-way question returns a bool, which is mapped to an Answer so that both forms are
  // compared with the same column.
  const Answer answer =
      with_cancel ? dialogs.ask_yes_no_cancel("Einträge löschen", "Was tun?")
                  : (dialogs.ask_yes_no("Sonvale", "Was tun?") ? Answer::yes : Answer::no);
  QCOMPARE(seen_buttons, buttons);
  QCOMPARE(seen_text, QString("Was tun?"));
  QCOMPARE(seen_format, Qt::PlainText);
  QCOMPARE(int(answer), expected);
}

// Types four answers into one open prompt: "zehn" is no number, "0" is below 1, "13" is above 12,
// and "12" equals the upper limit and is accepted. Each refusal opens a message box over the
// prompt, which stays open for the next try.
void TestDialogs::number_prompt_refuses_until_the_answer_fits() {
  QWidget main_window;
  QtDialogs dialogs(&main_window, "de");
  QStringList refusals;
  QString title, prompt, initial;
  when_modal<PromptDialog>([&](PromptDialog* dialog) {
    title = dialog->windowTitle();
    initial = entry_of(dialog)->text();
    prompt = dialog->findChild<QLabel*>("prompt_label")->text();
    // Each refusal box is closed, then the next answer is tried.
    const QStringList answers{"zehn", "0", "13", "12"};
    // The step function is shared so that it can hand itself on to later callbacks, which run
    // after this one has returned.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [&, dialog, answers, step](int i) {
      entry_of(dialog)->setText(answers[i]);
      // A refusal is awaited for the first three answers. After "12" none comes, and a watcher
      // armed for it would give up with a warning and fail the test.
      if (i + 1 < answers.size())
        when_modal<QMessageBox>(
            [&, dialog, step, i](QMessageBox* box) {
              // The text is stored before the box is accepted and goes away.
              refusals << box->text();
              box->accept();
              // The next answer waits for a later turn of the event loop, so that the box can
              // close and the refused accept() can return first. With the prompt as context, the
              // call is dropped if the prompt no longer exists.
              QTimer::singleShot(0, dialog, [step, i] { (*step)(i + 1); });
            },
            dialog);
      // Called after the watcher is armed, since this is what brings up the refusal box.
      dialog->accept();
    };
    (*step)(0);
  });
  const auto value =
      dialogs.ask_integer("Größte komprimieren", "Wie viele der größten Tracks?", 10, 1, 12);
  QCOMPARE(title, QString("Größte komprimieren"));
  QCOMPARE(prompt, QString("Wie viele der größten Tracks?"));
  QCOMPARE(initial, QString("10"));
  // The texts show that the checks come in order and that each limit is named with its own value.
  QCOMPARE(refusals,
           (QStringList{"Bitte eine ganze Zahl eingeben.", "Der Wert muss mindestens 1 sein.",
                        "Der Wert darf höchstens 12 sein."}));
  // The upper limit itself is allowed.
  QCOMPARE(value, std::optional<long long>(12));
}

void TestDialogs::real_prompt_shows_python_like_initial_and_reads_comma() {
  QtDialogs dialogs(nullptr, "en");
  QString initial;
  when_modal<PromptDialog>([&](PromptDialog* dialog) {
    initial = entry_of(dialog)->text();
    // Surrounding spaces are ignored and the comma is read as a decimal point, even in English: "
    // 2,5 " gives 2.5.
    entry_of(dialog)->setText(" 2,5 ");
    dialog->accept();
  });
  const auto value = dialogs.ask_real("Compress over MB", "Larger than how many MB?", 10.0, 0.01);
  QCOMPARE(initial, QString("10.0"));
  QCOMPARE(value, std::optional<double>(2.5));
}

void TestDialogs::text_prompt_cancelled_gives_nothing() {
  QtDialogs dialogs(nullptr, "de");
  QString cancel_text;
  when_modal<PromptDialog>([&](PromptDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Abbrechen") {
        // The label is copied before the click, which ends the dialog.
        cancel_text = button->text();
        button->click();
      }
  });
  // Cancelling gives no value at all, although the field still holds the initial "x"; callers can
  // tell this from an accepted text.
  QCOMPARE(dialogs.ask_text("Spaltenprofile", "Name fuer das Spaltenprofil:", "x"),
           std::optional<QString>());
  QCOMPARE(cancel_text, QString("Abbrechen"));
}

void TestDialogs::status_goes_to_the_callback() {
  QtDialogs dialogs;
  // A status text without a callback is dropped, not kept for later: the list below holds just the
  // text sent after the callback was set.
  dialogs.set_status("ignored without a callback");
  QStringList seen;
  dialogs.set_status_callback([&](const QString& text) { seen << text; });
  dialogs.set_status("Bereit");
  QCOMPARE(seen, QStringList{"Bereit"});
}

void TestDialogs::filter_string() {
  // Filters are joined by ";;" as Qt expects. "*.*" becomes "*", because in Qt's own matching the
  // former would leave out names without a dot.
  QCOMPARE(QtDialogs::filter_string({{"ZIP", {"*.zip"}}, {"Alle Dateien", {"*.*"}}}),
           QString("ZIP (*.zip);;Alle Dateien (*)"));
  // Several patterns of one filter share the brackets, separated by spaces.
  QCOMPARE(QtDialogs::filter_string({{"Audio", {"*.mp3", "*.ogg"}}}),
           QString("Audio (*.mp3 *.ogg)"));
}

void TestDialogs::log_window_shows_the_log_scrolled_to_the_end_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("state");  // "missing", "folder" (unreadable), "filled"
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("close");
  QTest::newRow("missing log, German") << "de"
                                       << "missing"
                                       << "Logfenster"
                                       << "Schließen";
  QTest::newRow("unreadable log, English") << "en"
                                           << "folder"
                                           << "Log window"
                                           << "Close";
  QTest::newRow("filled log, German") << "de"
                                      << "filled"
                                      << "Logfenster"
                                      << "Schließen";
}

void TestDialogs::log_window_shows_the_log_scrolled_to_the_end() {
  QFETCH(QString, lang);
  QFETCH(QString, state);
  QFETCH(QString, title);
  QFETCH(QString, close);
  QTemporaryDir dir;
  const QString log = dir.filePath("sonvale_app.log");
  QString expected;
  // A folder at the log's path exists but cannot be read as a file; the window must still open,
  // with empty text.
  if (state == "folder") QDir().mkpath(log);
  if (state == "filled") {
    // 400 lines are far more than the window's height can show, so there is something to scroll.
    for (int i = 0; i < 400; ++i)
      append_app_log(log, QString("Eintrag %1 mit Umlauten äöü").arg(i));
    // The expected text is read back from the file, so it includes whatever append_app_log()
    // writes around each message.
    expected = QString::fromUtf8(test::read_file(log));
  }
  QWidget main_window;
  QPointer<LogWindow> window = LogWindow::open(lang, log, &main_window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->windowTitle(), title);
  QCOMPARE(window->size(), QSize(860, 520));
  // It has a parent and is still a window of its own, not a widget drawn inside the parent.
  QVERIFY(window->isWindow());
  QCOMPARE(window->parentWidget(), &main_window);
  QVERIFY(!window->isModal());
  QCOMPARE(window->text_area()->toPlainText(), expected);
  QCOMPARE(window->text_area()->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(window->close_button()->text(), close);
  if (state == "filled") {
    QScrollBar* bar = window->text_area()->verticalScrollBar();
    // Without a scroll range both values in the next comparison would be 0, and it would prove
    // nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
  }
  // Later entries do not show; a second window may open beside the first.
  append_app_log(log, "später");
  // Opening again reads the file anew, while the first window keeps the text from when it was
  // opened.
  QPointer<LogWindow> second = LogWindow::open(lang, log, &main_window);
  QVERIFY(!window->text_area()->toPlainText().contains("später"));
  // In the "folder" row the entry could not be written, so there is nothing to find. In the
  // "missing" row the append has created the file.
  if (state != "folder") QVERIFY(second->text_area()->toPlainText().contains("später"));
  window->close_button()->click();
  // Deletion happens in the event loop, so the pointer is polled. The second window must survive
  // the closing of the first.
  QTRY_VERIFY(window.isNull());  // closed and deleted
  QVERIFY(!second.isNull());
}

void TestDialogs::manual_snapshot_message_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("prefix");
  QTest::newRow("de") << "de"
                      << "Katalog-Snapshot erstellt: ";
  QTest::newRow("en") << "en"
                      << "Catalog snapshot created: ";
}

void TestDialogs::manual_snapshot_message() {
  QFETCH(QString, lang);
  QFETCH(QString, prefix);
  test::WorkingFolder wf;
  // The paths are process-wide and have to point to this folder before paths() is used in the
  // lines below.
  configure_paths(wf.root());
  test::write_file(paths()->JSON_PATH, "{}");
  QWidget main_window;
  ScriptedDialogs dialogs;
  // Taking the snapshot and reporting it are separate steps, so the message can be compared with
  // the path in the outcome.
  const SnapshotOutcome taken =
      take_catalog_snapshot("manual", *paths(), QDateTime::currentDateTime());
  const auto path = taken.path;
  QVERIFY(path.has_value());
  notify_catalog_snapshot(dialogs, lang, taken, &main_window);
  // The same text goes to the status line and to one information box over the given owner.
  QCOMPARE(dialogs.status(), prefix + *path);
  const auto boxes = dialogs.asked(DialogKind::info);
  QCOMPARE(int(boxes.size()), 1);
  QCOMPARE(boxes[0].title, QString("Sonvale"));
  QCOMPARE(boxes[0].text, prefix + *path);
  QCOMPARE(boxes[0].owner, &main_window);

  // A failed snapshot says why, in the status line and a box: the person asked for it.
  QDir(paths()->BACKUP_DIR).removeRecursively();
  // A plain file now stands where the backup folder belongs, so the folder cannot be created.
  // Unlike removed permissions, this also holds for a privileged user.
  test::write_file(paths()->BACKUP_DIR, "in the way");
  ScriptedDialogs failed;
  notify_catalog_snapshot(failed, lang,
                          take_catalog_snapshot("manual", *paths(), QDateTime::currentDateTime()),
                          &main_window);
  const auto errors = failed.asked(DialogKind::error);
  QCOMPARE(int(errors.size()), 1);
  // The message names the path, so that the reader can find what is in the way.
  QVERIFY2(errors[0].text.contains(paths()->BACKUP_DIR), qPrintable(errors[0].text));
  QVERIFY(errors[0].text.startsWith(lang == "de" ? "Katalog-Snapshot fehlgeschlagen: "
                                                 : "Catalog snapshot failed: "));
  QCOMPARE(failed.status(), errors[0].text);
}

// The real dialogs class, as the program has it: a status text that a controller gives the
// dialogs reaches the window's status line.
void TestDialogs::real_dialogs_reach_the_status_line() {
  test::WorkingFolder wf;
  wf.write_catalog(R"({"records": []})");
  configure_paths(wf.root());
  AppOptions options;
  // The application's own timers stay off, so no timed work of theirs runs during the test.
  options.start_timers = false;
  MusicLibraryApp app(std::move(options));
  // The options set no dialogs, so this also checks that the application creates the real ones by
  // itself.
  QVERIFY(dynamic_cast<QtDialogs*>(&app.dialogs()));
  app.dialogs().set_status("Saved by a controller");
  QCOMPARE(app.status_text(), QString("Saved by a controller"));
}

// However the language changes (the menu, the settings of a new working folder), the real
// dialogs' buttons and validation texts follow it.
void TestDialogs::real_dialogs_follow_every_language_change() {
  // Two working folders with different saved languages make a change of folder a change of
  // language as well.
  test::WorkingFolder wf;
  wf.write_catalog(R"({"records": []})");
  test::write_file(wf.cache() + "/sonvale_settings.json",
                   R"({"ui_schema_version": 4, "language": "en"})");
  test::WorkingFolder german;
  german.write_catalog(R"({"records": []})");
  test::write_file(german.cache() + "/sonvale_settings.json",
                   R"({"ui_schema_version": 4, "language": "de"})");
  // The English folder is set before the application is built, so it starts with that language.
  configure_paths(wf.root());
  AppOptions options;
  options.start_timers = false;
  MusicLibraryApp app(std::move(options));
  auto* real = dynamic_cast<QtDialogs*>(&app.dialogs());
  QVERIFY(real);
  QCOMPARE(real->language(), QString("en"));
  // The new folder must be set before the refresh, which reads the settings from the current one.
  // Session and dialogs are then checked separately, as each holds its own language.
  configure_paths(german.root());
  app.refresh_settings_from_current_root();
  QCOMPARE(app.session().lang(), QString("de"));
  QCOMPARE(real->language(), QString("de"));
  // The second route changes the language directly, with no change of folder.
  app.set_language("en");
  QCOMPARE(real->language(), QString("en"));
  configure_paths(wf.root());
}

// These tests open widgets, so they need a full QApplication, which this macro creates.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
