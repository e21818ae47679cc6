// The toolbar measured in a real window at its smallest size and at the default size, in both
// languages: every label whole, the filter entry wide enough to type in, and no button moving
// when a label changes.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// The order is fixed because the label change test measures the buttons twice through this list
// and compares the two results position by position.
std::vector<QPushButton*> buttons(MusicLibraryApp& app) {
  return {
      app.widgets().play_button,    app.widgets().autoplay_button, app.widgets().previous_button,
      app.widgets().next_button,    app.widgets().middle_button,   app.widgets().pause_button,
      app.widgets().stop_button,    app.widgets().favorite_button, app.widgets().reject_button,
      app.widgets().neutral_button, app.widgets().html_button,     app.widgets().stats_button,
      app.widgets().search_button};
}

// Mapping the widget's own origin up to the window gives buttons with different parents one shared
// coordinate system, so their rectangles can be compared with each other and with the window
// width.
QRect in_window(MusicLibraryApp& app, QWidget* w) {
  return QRect(w->mapTo(&app, QPoint(0, 0)), w->size());
}

void show_at(MusicLibraryApp& app, QSize size) {
  app.resize(size);
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  // A window system may apply a requested size late, so the size is polled. Measuring earlier
  // could read a layout made for another width.
  QTRY_COMPARE_WITH_TIMEOUT(app.size(), size, 20000);
}

}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// so the names must stay in step.
class TestToolbar : public QObject {
  Q_OBJECT
 private slots:
  void labels_whole_and_filter_wide_data();
  void labels_whole_and_filter_wide();
  void buttons_stay_when_a_label_changes_data();
  void buttons_stay_when_a_label_changes();
};

void TestToolbar::labels_whole_and_filter_wide_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QSize>("size");
  QTest::newRow("en smallest") << "en" << QSize(960, 580);
  QTest::newRow("de smallest") << "de" << QSize(960, 580);
  QTest::newRow("en default") << "en" << QSize(1320, 780);
  QTest::newRow("de default") << "de" << QSize(1320, 780);
}

void TestToolbar::labels_whole_and_filter_wide() {
  QFETCH(QString, language);
  QFETCH(QSize, size);
  AppFixture f(test::sample_catalog(),
               R"({"ui_schema_version": 4, "language": ")" + language.toUtf8() + "\"}");
  MusicLibraryApp& app = *f.app;
  show_at(app, size);
  for (QPushButton* b : buttons(app)) {
    QVERIFY2(b->isVisible(), qPrintable(b->text()));
    // The size hint is the width the button wants for its current text and style; anything
    // narrower could cut the label.
    QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
    const QRect r = in_window(app, b);
    // QRect::right() is left plus width minus one, so in a 960 pixel window the last allowed value
    // is 959.
    QVERIFY2(r.left() >= 0 && r.right() < app.width(), qPrintable(b->text()));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{app.widgets().filter_label,
                                                    app.widgets().curation_filter_label,
                                                    app.widgets().curation_filter_combo}) {
    QVERIFY(w->width() >= w->sizeHint().width());
    QVERIFY(in_window(app, w).right() < app.width());
  }
  QVERIFY2(app.widgets().filter_entry->width() >= 200,
           qPrintable(QString::number(app.widgets().filter_entry->width())));
  // Controls without a text of their own are named in the current language.
  QCOMPARE(app.widgets().favorite_button->accessibleName(), app.t("curation_hover_favorite"));
  QCOMPARE(app.widgets().filter_entry->accessibleName(), app.t("filter"));
  // The expected name is spelled out here instead of being looked up with app.t, so a wrong or
  // absent translation cannot agree with itself.
  QCOMPARE(app.widgets().tree->accessibleName(),
           language == "de" ? QString("Titeltabelle") : QString("Track table"));
  QCOMPARE(app.widgets().details->accessibleName(), app.t("details_name"));
  app.hide();
}

void TestToolbar::buttons_stay_when_a_label_changes_data() {
  QTest::addColumn<QString>("language");
  QTest::newRow("en") << "en";
  QTest::newRow("de") << "de";
}

// Pause and Resume, Autoplay and Autoplay off: switching moves nothing else.
void TestToolbar::buttons_stay_when_a_label_changes() {
  QFETCH(QString, language);
  const QByteArray other = language == "en" ? "de" : "en";
  AppFixture f(test::sample_catalog(), R"({"ui_schema_version": 4, "language": ")" + other + "\"}");
  MusicLibraryApp& app = *f.app;
  app.set_language(language);  // the widths and names follow a switch of language too
  QCOMPARE(app.widgets().reject_button->accessibleName(), app.t("curation_hover_reject"));
  QCOMPARE(app.widgets().tree->accessibleName(), app.t("catalog_table_name"));
  show_at(app, QSize(960, 580));
  std::vector<QRect> before;
  for (QPushButton* b : buttons(app)) before.push_back(in_window(app, b));
  // The texts are set straight on the buttons, so the layout is tested without starting any
  // playback.
  app.widgets().pause_button->setText(app.t("resume"));
  app.widgets().autoplay_button->setText(app.t("autoplay_stop"));
  // Qt lays out again through posted events, so the check polls while the event loop runs. The
  // positions are read only after that has settled.
  QTRY_VERIFY_WITH_TIMEOUT(
      app.widgets().pause_button->width() >= app.widgets().pause_button->sizeHint().width(), 20000);
  QCoreApplication::processEvents();
  std::vector<QRect> after;
  for (QPushButton* b : buttons(app)) after.push_back(in_window(app, b));
  // The rectangles hold size as well as position, so even the two relabelled buttons must keep
  // their width. Room for the longer text has to be there before the change.
  QCOMPARE(after, before);
  // An unchanged rectangle alone would also pass with a cut label, so the width is checked against
  // the new text.
  QVERIFY(app.widgets().autoplay_button->width() >=
          app.widgets().autoplay_button->sizeHint().width());
  app.hide();
}

QTEST_MAIN(TestToolbar)
#include "test_toolbar.moc"
