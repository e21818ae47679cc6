// Screen readers reach every control: each visible button, entry, list, slider and table of the
// main window and of the child windows that open without outside state has an accessible name
// in both languages (a name of symbols alone, such as "★", says nothing), and every menu entry
// has a text.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QThreadPool>
#include <QtTest>
#include <set>

#include "app_fixture.h"
#include "core/foundation/texts.h"
#include "core/session/command_ids.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// Upper limit for a child window to appear. The wait that uses it polls, so a window that opens at
// once costs none of this time.
constexpr int kWaitMs = 30000;

// Decides which widgets need a name of their own. Scroll bars and header views are ruled out first
// because they derive from QAbstractSlider and QAbstractItemView, so the casts at the end would
// otherwise accept them.
bool is_control(QWidget* w) {
  if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w)) return false;
  // The parts of a compound control are named by it.
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) ||
        qobject_cast<QTabBar*>(p))
      return false;
  // The casts go to base classes so that subclasses are caught too: a check box or tool button
  // counts as QAbstractButton, a tree widget as QAbstractItemView. Labels and plain containers
  // match none and need no name here.
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
         qobject_cast<QTabBar*>(w);
}

// The name a screen reader announces: the one set, else what Qt derives (a button's text).
QString announced_name(QWidget* w) {
  // A name that was set wins even if it holds symbols alone. Qt's derived name is then not asked
  // for, so such a control is reported.
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  // Qt keeps ownership of the interface, so it must not be deleted here. Without an interface the
  // name is empty, which counts as unnamed.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// One letter or digit is enough: "★ 5" passes, "★" and "..." do not. An empty name fails as well,
// since any_of over an empty range is false.
bool says_something(const QString& name) {
  return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Builds the line a failure prints, so that the widget can be found from the test log. The four
// strings go into one arg call, which fills the markers in a single pass: a "%1" inside a button
// text stays as it is.
QString describe(QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  return QStringLiteral("%1 '%2' (%3) in %4")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text,
           w->window()->windowTitle());
}

// Searches all descendants, not just direct children. isVisibleTo asks about visibility relative
// to the window, so controls on a hidden page, such as a tab not in front, are passed over. The
// window itself is not tested.
QStringList unnamed_controls(QWidget* window) {
  QStringList unnamed;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || !is_control(w)) continue;
    if (!says_something(announced_name(w))) unnamed << describe(w);
  }
  return unnamed;
}

QStringList untitled_menu_entries(QMenuBar* bar) {
  QStringList untitled;
  // A std::function because the lambda calls itself for sub-menus. An entry that opens a sub-menu
  // is checked for its own text first and then walked.
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      if (!says_something(a->text())) untitled << menu->title() + QStringLiteral(" > ?");
      if (a->menu()) walk(a->menu());
    }
  };
  for (QAction* a : bar->actions())
    if (a->menu()) walk(a->menu());
  return untitled;
}

// A snapshot of window pointers. child_windows takes one before a command and compares later ones
// with it to find the window that was opened.
std::set<QWidget*> visible_windows() {
  std::set<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) out.insert(w);
  return out;
}

// The language is pasted into the JSON unescaped, so it has to be a plain code: "de" gives
// {"ui_schema_version": 4, "language": "de"}.
QByteArray settings_in(const QString& lang) {
  return QByteArray(R"({"ui_schema_version": 4, "language": ")") + lang.toLatin1() + "\"}";
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT
 private slots:
  // Points the website at this machine before the first fixture exists, so that code reading the
  // variable at start-up already finds it.
  void initTestCase() { qputenv("SONVALE_WEBSITE_URL", "http://127.0.0.1:9/"); }
  // Windows opened here start workers (the release health asks the website); they end before
  // the application does, as a worker's network request cannot finish once it is closing.
  void cleanupTestCase() {
    QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
  }

  void main_window_data() {
    QTest::addColumn<QString>("lang");
    QTest::newRow("de") << "de";
    QTest::newRow("en") << "en";
  }
  void main_window() {
    QFETCH(QString, lang);
    AppFixture f(test::sample_catalog(), settings_in(lang));
    f.app->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
    const QStringList unnamed = unnamed_controls(f.app.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
    const QStringList untitled = untitled_menu_entries(f.app->menuBar());
    QVERIFY2(untitled.isEmpty(), qPrintable(untitled.join('\n')));
    // A switch of the language renames them.
    const QString other = lang == "de" ? "en" : "de";
    // Row "de" switches to "en" and row "en" to "de". A name set just once, when the widget was
    // made, would still be in the first language and fail the comparisons below.
    f.app->set_language(other);
    QCOMPARE(f.app->widgets().tree->accessibleName(), text(other, "catalog_table_name"));
    QCOMPARE(f.app->widgets().volume_slider->accessibleName(), text(other, "volume"));
    QVERIFY2(unnamed_controls(f.app.get()).isEmpty(),
             qPrintable(unnamed_controls(f.app.get()).join('\n')));
  }

  void child_windows_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("command");
    const char* commands[] = {"show_about",
                              "show_release_health",
                              "show_code_signing_setup",
                              "show_start_diagnostics",
                              "show_release_self_test",
                              "show_log_window",
                              "show_stats_all",
                              "show_quality_rules",
                              "show_local_music_scan",
                              "search_more_music",
                              "show_search_queue",
                              "show_gui_regression_test",
                              "show_database_size",
                              "show_waveform_preview"};
    // Two languages times 14 commands make 28 rows, named like "de show_about", so that one window
    // can be run alone by its row name.
    for (const char* lang : {"de", "en"})
      for (const char* command : commands)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(lang, command))) << lang << command;
  }
  void child_windows() {
    QFETCH(QString, lang);
    QFETCH(QString, command);
    const std::optional<CommandId> id = command_by_name(command.toStdString());
    // A command name that no longer exists fails here instead of being skipped as not built.
    QVERIFY(id);
    AppFixture f(test::sample_catalog(), settings_in(lang));
    f.app->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
    if (!f.app->command_registry().is_built(*id)) QSKIP("the command is not built yet");
    // Gives commands that work on the selection a track to open with.
    f.app->table().select_records_by_keys({"t1"}, "t1");
    // Taken after the main window is shown and before the command runs. Earlier, the main window
    // itself would count as the one opened.
    const std::set<QWidget*> before = visible_windows();
    f.app->run_command(*id);
    QWidget* opened = nullptr;
    // Asked again and again while events are processed, since a command may open its window later.
    // If several new windows appear in one pass, the last one seen is checked.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                               for (QWidget* w : visible_windows())
                                 if (!before.count(w)) opened = w;
                               return opened != nullptr;
                             }()),
                             kWaitMs);
    QTest::qWait(50);  // windows that fill themselves on a worker may add controls
    const QStringList unnamed = unnamed_controls(opened);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
    opened->close();
  }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
