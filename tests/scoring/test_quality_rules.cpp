/*
 * Checks how the green and yellow minimums typed by a user are parsed, limited, reported, stored
 * and shown again. The typed texts go through these steps in that order, and the stored result is
 * read back through QualityThresholds::from_settings, which must return the same numbers. A second
 * table checks the text shown for a stored or missing setting.
 */
#include <QtTest>

#include "core/scoring/quality_rules.h"
#include "test_support.h"

using namespace sonvale;

class TestQualityRules : public QObject {
  Q_OBJECT
 private slots:
  void typed_rules_data();
  void typed_rules();
  void field_text_data();
  void field_text();
};

// The limited values keep green within 1 to 100 and yellow from 0 to one below green. So 50 and 70
// become 50 and 49, and a green of 0 becomes 1, which leaves only 0 for yellow.
void TestQualityRules::typed_rules_data() {
  QTest::addColumn<QString>("green_text");
  QTest::addColumn<QString>("yellow_text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<double>("green");
  QTest::addColumn<double>("yellow");
  QTest::addColumn<QString>("saved_de");
  // Typed numbers may use a decimal comma and have blanks around them. The message rounds halves
  // to even, so 80.5 is shown as 80, while the stored value keeps its fraction.
  QTest::newRow("comma decimal, half to even")
      << "80,5"
      << " 60 " << true << 80.5 << 60.0 << "Qualitaetsregeln gespeichert: Gruen ab 80, Gelb ab 60.";
  QTest::newRow("green above 100")
      << "150"
      << "55" << true << 100.0 << 55.0 << "Qualitaetsregeln gespeichert: Gruen ab 100, Gelb ab 55.";
  QTest::newRow("green 0 forces yellow 0")
      << "0"
      << "30" << true << 1.0 << 0.0 << "Qualitaetsregeln gespeichert: Gruen ab 1, Gelb ab 0.";
  QTest::newRow("yellow above green")
      << "50"
      << "70" << true << 50.0 << 49.0 << "Qualitaetsregeln gespeichert: Gruen ab 50, Gelb ab 49.";
  QTest::newRow("negative yellow")
      << "75"
      << "-5" << true << 75.0 << 0.0 << "Qualitaetsregeln gespeichert: Gruen ab 75, Gelb ab 0.";
  QTest::newRow("81.5 rounds to 82")
      << "81.5"
      << "54.5" << true << 81.5 << 54.5 << "Qualitaetsregeln gespeichert: Gruen ab 82, Gelb ab 54.";
  QTest::newRow("letters") << "abc"
                           << "55" << false << 0.0 << 0.0 << "";
  QTest::newRow("empty yellow") << "75"
                                << "" << false << 0.0 << 0.0 << "";
  // "inf" must be refused at parsing, before the limits are applied; otherwise it would pass as a
  // very large number.
  QTest::newRow("not a finite number") << "inf"
                                       << "55" << false << 0.0 << 0.0 << "";
}

void TestQualityRules::typed_rules() {
  QFETCH(QString, green_text);
  QFETCH(QString, yellow_text);
  QFETCH(bool, valid);
  const auto typed_green = parse_rule_number(green_text);
  const auto typed_yellow = parse_rule_number(yellow_text);
  // Both texts have to parse; one bad field makes the pair invalid.
  QCOMPARE(typed_green.has_value() && typed_yellow.has_value(), valid);
  // Invalid rows stop here, so their zeros and empty message are only placeholders.
  if (!valid) return;
  QFETCH(double, green);
  QFETCH(double, yellow);
  QFETCH(QString, saved_de);
  const QualityThresholds rules = clamp_quality_rules(*typed_green, *typed_yellow);
  QCOMPARE(rules.green_min, green);
  QCOMPARE(rules.yellow_min, yellow);
  QCOMPARE(quality_rules_saved_text("de", rules), saved_de);

  // Stored as real numbers, and read back the same way by the signal.
  SettingsMap settings;
  // A new JSON value is null, and members can only be added once it is an object.
  settings.SetObject();
  store_quality_rules(settings, rules);
  const QualityThresholds back = QualityThresholds::from_settings(settings);
  QCOMPARE(back.green_min, green);
  QCOMPARE(back.yellow_min, yellow);
  // The type matters, not just the value: the field text shows a stored real 80.0 as "80.0" but a
  // stored integer 80 as "80".
  QVERIFY(json::member(settings, "quality_green_min")->IsDouble());
}

void TestQualityRules::field_text_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("green");
  QTest::addColumn<QString>("yellow");
  QTest::newRow("defaults before the first save") << QByteArray("{}") << "75"
                                                  << "55";
  QTest::newRow("stored reals") << QByteArray(
                                       R"({"quality_green_min": 80.0, "quality_yellow_min": 60.5})")
                                << "80.0"
                                << "60.5";
  // A null setting is treated like a missing one and shows the default.
  QTest::newRow("stored whole numbers")
      << QByteArray(R"({"quality_green_min": 80, "quality_yellow_min": null})") << "80"
      << "55";
}

void TestQualityRules::field_text() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, green);
  QFETCH(QString, yellow);
  const SettingsMap map = test::parse_json(settings);
  // The defaults are passed as whole numbers, which is why an unset field shows "75" and not
  // "75.0".
  QCOMPARE(quality_rule_field_text(map, settings_keys::quality_green_min, 75), green);
  QCOMPARE(quality_rule_field_text(map, settings_keys::quality_yellow_min, 55), yellow);
}

QTEST_GUILESS_MAIN(TestQualityRules)
#include "test_quality_rules.moc"
