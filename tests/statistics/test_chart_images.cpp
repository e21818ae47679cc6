// Chart colours, drawing on a canvas and into images, file names and the PNG export, checked
// on the pixels of the drawn and the re-read images.
#include <QDir>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <numbers>

#include "core/statistics/chart_colors.h"
#include "core/statistics/chart_drawing.h"
#include "core/statistics/chart_export.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// A point `radius` from `centre` at `degrees` clockwise from 12 o'clock, on screen axes.
QPoint on_circle(QPointF centre, double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  // Screen y grows downwards, so the cosine is subtracted: 0 degrees is straight up and 90 is to
  // the right. Radius 60 at 90 degrees from (106, 110) gives (166, 110).
  return QPointF(centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)).toPoint();
}

// Draws with the same functions as the window's canvas, but into an image whose pixels can be
// read. The key matters only for a pie; the histogram drawing does not receive it.
QImage canvas_image(bool numeric, std::string_view key, const std::vector<ChartItem>& items,
                    QSize size = {760, 230}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::black);  // the drawing must clear it
  QPainter painter(&image);
  if (numeric)
    _draw_histogram(painter, size, "title", items);
  else
    _draw_pie(painter, size, key, "title", items);
  return image;
}

QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

// The pie centres are (106, 110) on the canvas and (147 down, 137 across) in the image. Samples
// around them must stay inside the pie and away from slice borders, so these points have to follow
// the layout of the drawing.
const QPointF kScreenCentre(24 + 82, 28 + 82);
const QPointF kImageCentre(32 + 105, 42 + 105);

// The legend swatch of item i on the canvas and in the image.
QPoint screen_swatch(int i) { return {228, 30 + 22 * i - 1}; }
// Rows are 28 apart here and 22 on the canvas: item 2 is sampled at (292, 103) in the image and at
// (228, 73) on the canvas.
QPoint image_swatch(int i) { return {292, 48 + 28 * i - 1}; }

ChartData chart(const std::string& key, const QString& title, bool numeric,
                std::vector<ChartItem> items) {
  return {key, title, numeric, std::move(items)};
}

}  // namespace

// The expected places repeat layout numbers of the drawing code, so a change of geometry there
// needs the same change in the constants above and in the histogram and export tests. Canvas and
// image are checked apart because their pies start at different angles and their histograms use
// different colours.
class TestChartImages : public QObject {
  Q_OBJECT
 private slots:
  void semantic_colours_data();
  void semantic_colours();
  void pies_start_where_they_should();
  void semantic_colours_whatever_the_order();
  void single_item_is_a_full_circle();
  void histogram_palettes_differ();
  void safe_file_names_data();
  void safe_file_names();
  void colliding_names_get_numbers();
  void export_writes_every_chart();
  void export_without_charts_makes_the_folder();
  void export_stops_at_a_failed_file();
};

void TestChartImages::semantic_colours_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("label");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("colour");
  // The position is chosen so that the palette would give another green, #16a34a; only the word
  // leads to #15803d.
  QTest::newRow("quality green") << "quality_signal"
                                 << "Gruen" << 2 << "#15803d";
  // Upper case must match too. By position 0 the colour would be the blue #2563eb.
  QTest::newRow("quality yellow") << "quality_signal"
                                  << "YELLOW" << 0 << "#ca8a04";
  QTest::newRow("quality red") << "quality_signal"
                               << "Rot" << 0 << "#dc2626";
  // The label names no known quality, so its position decides. The result equals the yellow above
  // only by coincidence: the same label at position 2 gets #16a34a in a later test.
  QTest::newRow("quality other by position") << "quality_signal"
                                             << "Andere" << 3 << "#ca8a04";
  QTest::newRow("quality empty by position") << "quality_signal"
                                             << "(leer)" << 9 << "#2563eb";
  // Position 1 would give the palette's red, #dc2626, so this row fails if the word is not
  // recognised.
  QTest::newRow("licence safe") << "license_risk"
                                << "Safe" << 1 << "#15803d";
  QTest::newRow("licence attribution") << "license_risk"
                                       << "Attribution required" << 1 << "#ca8a04";
  QTest::newRow("licence namensnennung") << "license_risk"
                                         << "Namensnennung" << 1 << "#ca8a04";
  QTest::newRow("licence review") << "license_risk"
                                  << "Review" << 0 << "#dc2626";
  // The umlaut is upper case as well, which a lower-casing limited to ASCII would leave unchanged.
  QTest::newRow("licence prüfen") << "license_risk"
                                  << "PRÜFEN" << 0 << "#dc2626";
  // The words have a meaning only under the two keys above. Here "Green" is an ordinary label and
  // gets the red of position 1.
  QTest::newRow("other keys use the palette") << "source"
                                              << "Green" << 1 << "#dc2626";
  // The position lies past the end of the palette and must start over instead of reading outside
  // it.
  QTest::newRow("palette wraps") << "source"
                                 << "x" << 17 << "#ea580c";
}

void TestChartImages::semantic_colours() {
  QFETCH(QString, key);
  QFETCH(QString, label);
  QFETCH(int, index);
  QFETCH(QString, colour);
  // QColor::name() writes lower-case #rrggbb, so the colours in the table must be lower case too.
  QCOMPARE(_semantic_color(key.toStdString(), label, index).name(), colour);
}

void TestChartImages::pies_start_where_they_should() {
  // The first item takes a quarter: on screen from 12 to 3 o'clock, in the image from 3 to 6.
  const std::vector<ChartItem> items{{"first", 1}, {"second", 3}};
  const QColor first = _default_chart_color(0);
  const QColor second = _default_chart_color(1);
  const QImage screen = canvas_image(false, "source", items);
  // The samples lie 15 degrees to either side of the borders at 0 and 90, where smoothed edges
  // cannot mix the two colours.
  QCOMPARE(pixel(screen, on_circle(kScreenCentre, 60, 15)), first);
  QCOMPARE(pixel(screen, on_circle(kScreenCentre, 60, 75)), first);
  QCOMPARE(pixel(screen, on_circle(kScreenCentre, 60, -15)), second);
  QCOMPARE(pixel(screen, on_circle(kScreenCentre, 60, 105)), second);
  QCOMPARE(pixel(screen, QPoint(2, 2)), QColor(Qt::white));
  const QImage image = _chart_image("source", "title", false, items);
  QCOMPARE(image.size(), QSize(1100, 330));
  // The same quarter now runs from 90 to 180 degrees, so 105 and 165 hit it, while 75 and 15
  // belong to the second item.
  QCOMPARE(pixel(image, on_circle(kImageCentre, 70, 105)), first);
  QCOMPARE(pixel(image, on_circle(kImageCentre, 70, 165)), first);
  QCOMPARE(pixel(image, on_circle(kImageCentre, 70, 75)), second);
  QCOMPARE(pixel(image, on_circle(kImageCentre, 70, 15)), second);
}

void TestChartImages::semantic_colours_whatever_the_order() {
  // The labels stand in descending order of count, and their positions differ from what the
  // colours would need if taken from the palette. "Andere" alone falls back to its position, 2.
  const std::vector<ChartItem> items{{"Rot", 4}, {"Gelb", 3}, {"Andere", 2}, {"Gruen", 1}};
  const QStringList expected{"#dc2626", "#ca8a04", "#16a34a", "#15803d"};
  const QImage screen = canvas_image(false, "quality_signal", items);
  const QImage image = _chart_image("quality_signal", "Qualitaet", false, items);
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(pixel(screen, screen_swatch(i)).name(), expected[i]);
    QCOMPARE(pixel(image, image_swatch(i)).name(), expected[i]);
  }
  // The largest slice, red, lies right after the start of each pie.
  QCOMPARE(pixel(screen, on_circle(kScreenCentre, 60, 20)).name(), expected[0]);
  // Red has 4 of 10, so it covers 144 degrees. In the image that is from 90 to 234, and 110 lies
  // 20 degrees inside.
  QCOMPARE(pixel(image, on_circle(kImageCentre, 70, 110)).name(), expected[0]);
}

void TestChartImages::single_item_is_a_full_circle() {
  const std::vector<ChartItem> items{{"only", 5}};
  const QImage image = _chart_image("source", "t", false, items);
  // A full circle starts and ends at the same angle, which could leave an empty pie or a visible
  // seam. The angles include the start at 90 and both sides of 12 o'clock.
  for (double degrees : {0.0, 90.0, 180.0, 270.0, 359.0})
    QCOMPARE(pixel(image, on_circle(kImageCentre, 90, degrees)), _default_chart_color(0));
  // The arguments are label, count and total; the share is rounded to one decimal, so 1 of 3 gives
  // 33.3.
  QCOMPARE(legend_line("only", 5, 5), QString("only: 5 (100.0%)"));
  QCOMPARE(legend_line("a", 1, 3), QString("a: 1 (33.3%)"));
  // 43 characters exceed the limit of 42, so 39 are kept and the three dots bring the length back
  // to 42. Exactly 42 stay whole.
  QCOMPARE(cut_label(QString(43, 'x'), 42, 39), QString(39, 'x') + "...");
  QCOMPARE(cut_label(QString(42, 'x'), 42, 39), QString(42, 'x'));
}

void TestChartImages::histogram_palettes_differ() {
  const std::vector<ChartItem> items{{"a", 2}, {"b", 2}, {"c", 1}};
  // Canvas 760 x 230: plot 700 x 150 from (42, 22), bars (700 - 12) / 3 wide with gaps of 6.
  const QImage screen = canvas_image(true, "duration", items);
  const double screen_bar = (700.0 - 12.0) / 3.0;
  // Each bar is about 229.3 wide, so the middle of the first is at x = 156. Row 150 is low enough
  // for a full bar.
  QCOMPARE(pixel(screen, QPoint(int(42 + screen_bar / 2), 150)).name(), QString("#2563eb"));
  QCOMPARE(pixel(screen, QPoint(int(42 + screen_bar + 6 + screen_bar / 2), 150)).name(),
           QString("#16a34a"));
  // The third bar is half as high: above its top the canvas is white.
  const int third = int(42 + 2 * (screen_bar + 6) + screen_bar / 2);
  // The highest count fills all 150 rows, so a count of 1 gets 75, from y = 97 to 172. Row 160 is
  // inside the bar and row 60 above it.
  QCOMPARE(pixel(screen, QPoint(third, 160)).name(), QString("#ca8a04"));
  QCOMPARE(pixel(screen, QPoint(third, 60)), QColor(Qt::white));
  // Image: plot 1024 x 220 from (52, 38), bars (1024 - 16) / 3 = 336 wide with gaps of 8.
  const QImage image = _chart_image("duration", "Dauer s", true, items);
  QCOMPARE(pixel(image, QPoint(52 + 168, 200)).name(), QString("#2563eb"));
  // One step is 336 + 8 = 344. The second bar is red here but green on the canvas, which is the
  // difference this test holds fast.
  QCOMPARE(pixel(image, QPoint(52 + 344 + 168, 200)).name(), QString("#dc2626"));
  QCOMPARE(pixel(image, QPoint(52 + 688 + 168, 200)).name(), QString("#16a34a"));
  // The half-high bar is 110 rows tall and begins at y = 148, so row 100 above it must be white.
  QCOMPARE(pixel(image, QPoint(52 + 688 + 168, 100)), QColor(Qt::white));
  // The first gap runs from x = 388 to 396 and the plot ends at y = 38 + 220 = 258, so this point
  // meets the line and no bar.
  QCOMPARE(pixel(image, QPoint(392, 258)).name(),
           QString("#94a3b8"));  // the bottom line between bars
}

void TestChartImages::safe_file_names_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("name");
  QTest::newRow("licence") << "license_risk"
                           << "Lizenzampel"
                           << "license_risk_Lizenzampel.png";
  QTest::newRow("space") << "duration"
                         << "Dauer s"
                         << "duration_Dauer_s.png";
  QTest::newRow("centroid") << "spectral_centroid_hz"
                            << "Centroid Hz"
                            << "spectral_centroid_hz_Centroid_Hz.png";
  // The title may equal the key; the name then simply holds it twice.
  QTest::newRow("no label") << "rms_db"
                            << "rms_db"
                            << "rms_db_rms_db.png";
  // Letters outside ASCII are kept, and only the slash becomes an underscore.
  QTest::newRow("letters stay") << "größe"
                                << "Größe/MB"
                                << "größe_Größe_MB.png";
  // Key and title are joined by an underscore first. Then runs of replaced characters and
  // underscores shrink to one, and those at either end go.
  QTest::newRow("doubles collapse") << "__a"
                                    << "b  / c__"
                                    << "a_b_c.png";
  // Dots survive but the slash does not, so the result is a single file name and cannot lead out
  // of the folder.
  QTest::newRow("path parts go") << ".."
                                 << "../x"
                                 << ".._.._x.png";
  // Two empty parts leave only the joining underscore, which is stripped, so a fixed name steps
  // in.
  QTest::newRow("nothing left") << ""
                                << ""
                                << "chart.png";
  // The limit counts the name without its extension. The 130 letters of the key use it up, and
  // nothing of the title remains.
  QTest::newRow("cut to 120") << QString(130, 'k') << "t" << QString(120, 'k') + ".png";
}

void TestChartImages::safe_file_names() {
  QFETCH(QString, key);
  QFETCH(QString, title);
  QFETCH(QString, name);
  QCOMPARE(_safe_chart_filename(key.toStdString(), title), name);
}

void TestChartImages::colliding_names_get_numbers() {
  // Longer than the 120 characters that are kept, so the digits appended below are cut off and
  // both names become equal.
  const QString long_key(125, 'k');
  // The first two both become a_b_t. The third differs only in case, which still counts as a
  // collision, and since _2 is taken it gets _3. The last one's own name, a_b_t_2, was already
  // given to the second chart, so it receives a further number.
  const std::vector<ChartData> charts_shown{chart("a b", "t", false, {}),
                                            chart("a?b", "t", false, {}),
                                            chart("A_b", "T", false, {}),
                                            chart(long_key.toStdString() + "1", "t", false, {}),
                                            chart(long_key.toStdString() + "2", "t", false, {}),
                                            chart("a_b_t_2", "", false, {})};
  const std::vector<QString> names = chart_file_names(charts_shown);
  // Names come back in the order of the charts. The number is added after the cut, so a numbered
  // name can be longer than 120 characters.
  QCOMPARE(names, (std::vector<QString>{"a_b_t.png", "a_b_t_2.png", "A_b_T_3.png",
                                        QString(120, 'k') + ".png", QString(120, 'k') + "_2.png",
                                        "a_b_t_2_2.png"}));
}

void TestChartImages::export_writes_every_chart() {
  QTemporaryDir dir;
  // The first and third chart share key and title, so their files would overwrite each other
  // without a number.
  const std::vector<ChartData> charts_shown{
      chart("source", "Quelle", false, {{"A", 1}, {"B", 3}}),
      chart("duration", "Dauer s", true, {{"0 - 1", 1}, {"1 - 2", 2}}),
      chart("source", "Quelle", false, {{"C", 1}}),
  };
  int reported = 0;
  const ChartExport result =
      export_chart_images(charts_shown, dir.path(), QDateTime(QDate(2026, 6, 3), QTime(14, 15, 2)),
                          [&](int done, int total) {
                            // The total must stay the same in each call; the last count reported
                            // is compared after the export.
                            QCOMPARE(total, 3);
                            reported = done;
                          });
  QCOMPARE(result.failed_path, QString());
  QCOMPARE(result.written, 3);
  QCOMPARE(reported, 3);
  QCOMPARE(result.folder, dir.filePath("sonvale_charts_20260603_141502"));
  // The listing is sorted by name, not by the order of writing.
  QCOMPARE(QDir(result.folder).entryList(QDir::Files, QDir::Name),
           (QStringList{"duration_Dauer_s.png", "source_Quelle.png", "source_Quelle_2.png"}));
  const QImage pie(result.folder + "/source_Quelle.png");
  QCOMPARE(pie.size(), QSize(1100, 330));
  // A has 1 of 4 and fills 90 to 180 degrees, with 135 in its middle; 300 lies in the rest, which
  // belongs to B.
  QCOMPARE(pixel(pie, on_circle(kImageCentre, 70, 135)), _default_chart_color(0));
  QCOMPARE(pixel(pie, on_circle(kImageCentre, 70, 300)), _default_chart_color(1));
  const QImage histogram(result.folder + "/duration_Dauer_s.png");
  QCOMPARE(histogram.size(), QSize(1100, 330));
  // Two bars share 1024 - 8, so each is 508 wide: the first from x = 52 to 560, the second from
  // 568 to 1076. The first is only half as high, so it is sampled at row 200 instead of 100.
  QCOMPARE(pixel(histogram, QPoint(52 + 256, 200)), _default_chart_color(0));
  QCOMPARE(pixel(histogram, QPoint(52 + 520 + 256, 100)), _default_chart_color(1));
  const QImage single(result.folder + "/source_Quelle_2.png");
  QCOMPARE(pixel(single, on_circle(kImageCentre, 70, 300)), _default_chart_color(0));
  // A second export in the same second replaces the files.
  const ChartExport again = export_chart_images({charts_shown[0]}, dir.path(),
                                                QDateTime(QDate(2026, 6, 3), QTime(14, 15, 2)));
  QCOMPARE(again.written, 1);
  // Only one chart was exported again, and the other two files must still be there.
  QCOMPARE(QDir(result.folder).entryList(QDir::Files).size(), 3);
}

void TestChartImages::export_without_charts_makes_the_folder() {
  QTemporaryDir dir;
  // Neither part of "new/parent" exists yet, so the export has to make the whole path. Having no
  // charts is not a failure.
  const ChartExport result =
      export_chart_images({}, dir.filePath("new/parent"), QDateTime::currentDateTime());
  QCOMPARE(result.written, 0);
  QCOMPARE(result.failed_path, QString());
  QVERIFY(QFileInfo(result.folder).isDir());
  QVERIFY(QDir(result.folder).isEmpty());
}

void TestChartImages::export_stops_at_a_failed_file() {
  QTemporaryDir dir;
  // A fixed time makes the folder name known in advance, so the obstacle can be placed before the
  // export runs.
  const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
  const QString folder = dir.filePath(chart_export_folder_name(when));
  // A folder where the second image should go: it cannot be replaced by a file.
  QVERIFY(QDir().mkpath(folder + "/b_B.png"));
  const std::vector<ChartData> charts_shown{chart("a", "A", false, {{"x", 1}}),
                                            chart("b", "B", false, {{"x", 1}}),
                                            chart("c", "C", false, {{"x", 1}})};
  const ChartExport result = export_chart_images(charts_shown, dir.path(), when);
  // Only the chart before the obstacle counts as written; the export does not go on to the third.
  QCOMPARE(result.written, 1);
  QCOMPARE(result.failed_path, folder + "/b_B.png");
  QVERIFY(!result.error.isEmpty());
  // The filter leaves out folders, so the obstacle itself is not listed.
  QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"a_A.png"}));  // no temporary left
  // A parent that is a file: the folder cannot be made.
  test::write_file(dir.filePath("plain"), "x");
  const ChartExport blocked = export_chart_images(charts_shown, dir.filePath("plain"), when);
  QCOMPARE(blocked.written, 0);
  // When the folder itself cannot be made, its own path is reported as the failed one.
  QCOMPARE(blocked.failed_path, blocked.folder);
  QVERIFY(!blocked.error.isEmpty());
}

// Drawing text needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(TestChartImages)
#include "test_chart_images.moc"
