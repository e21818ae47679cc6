// Child windows of the main window: above it and centred over it when they open, closed with
// Esc, titled without the menu entry's "...".
#include <QPointer>
#include <QWindow>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "ui/playback/waveform_window.h"
#include "ui/ui_shell/log_window.h"
#include "ui/ui_shell/result_table_window.h"

using namespace sonvale;
using test::AppFixture;

class TestChildWindows : public QObject {
  Q_OBJECT
 private slots:
  void open_over_the_window_and_close_with_escape_data();
  void open_over_the_window_and_close_with_escape();
};

void TestChildWindows::open_over_the_window_and_close_with_escape_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("title");
  QTest::newRow("log") << "log"
                       << "Log window";
  QTest::newRow("result table") << "table"
                                << "Results";
  QTest::newRow("waveform") << "waveform"
                            << "Waveform preview";
}

void TestChildWindows::open_over_the_window_and_close_with_escape() {
  QFETCH(QString, kind);
  QFETCH(QString, title);
  // The settings pin the language to English, because the title column holds English texts.
  AppFixture f(test::sample_catalog(), R"({"ui_schema_version": 4, "language": "en"})");
  MusicLibraryApp& app = *f.app;
  app.setGeometry(120, 90, 1320, 780);
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  // QPointer turns null by itself when the window is destroyed, which is how the end of the test
  // can see the deletion.
  QPointer<QWidget> window;
  if (kind == "log") {
    app.show_log_window();
    window = app.findChild<LogWindow*>();
  } else if (kind == "table") {
    window = app.show_table_window("Results", {{"title", "Title", 200}}, {{"a"}, {"b"}});
  } else {
    window = new WaveformWindow(&app, app.t("waveform_preview"), "Song", "en");
    window->show();
  }
  QVERIFY(window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->windowTitle(), title);
  QCOMPARE(window->windowHandle()->transientParent(), app.windowHandle());
  // Centres are compared with a tolerance of 4 in Manhattan length: an offset of (2,-2) adds up to
  // 4 and passes, (3,2) adds up to 5 and fails.
  const QPoint offset = window->frameGeometry().center() - app.frameGeometry().center();
  QVERIFY2(offset.manhattanLength() <= 4,
           qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
  // Esc goes to the focused child if there is one, as a real key press would, so a child that
  // swallows the key makes the test fail.
  QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.data(), Qt::Key_Escape);
  // The window may already be gone at a poll, so null is tested before isVisible().
  QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 20000);
  QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);  // deleted once closed
  // Closing the child must leave its parent window open.
  QVERIFY(app.isVisible());
  app.hide();
}

QTEST_MAIN(TestChildWindows)
#include "test_child_windows.moc"
