/*
 * Checks the quality scoring of a track record: a base score and a profile's adjustments are
 * turned into a score, a level of green, yellow or red, and a reason text. Records and settings
 * are written as JSON text in data tables, parsed, and passed to the scoring functions, whose
 * answers are compared with worked values. A record with a usable quality_score is judged by
 * profile and thresholds; without one, fixed rules look at the file, the duration and other
 * fields. Those rules need real files, so a shared working folder is filled once before the tests
 * run. Functions that return only part of an answer are compared with the full one, so the two
 * cannot drift apart.
 */
#include <QtTest>

#include "core/scoring/quality.h"
#include "core/scoring/quality_profiles.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The returned document owns the parsed values, so callers that need a record after one call keep
// it in a named variable.
json::Document rec(const QByteArray& text) { return test::parse_json(text); }

// A record whose every profile term is zero, so one changed field shows its weight alone.
QByteArray neutral_record(const QByteArray& extra) {
  // Duration 50 lies between the short case (19.9) and the long case (90) of the weights table,
  // and repeatability 60 is the point from which higher values add and lower ones subtract.
  // Changing one of these defaults shifts the rows in profile_weights_data.
  QByteArray text =
      R"({"quality_score": 50, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 0)";
  // The text above has no closing brace yet, so extra members can be joined with a comma; with
  // none, the comma must stay out or the JSON would be invalid.
  if (!extra.isEmpty()) text += ", " + extra;
  return text + "}";
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once for
// each row.
class TestQuality : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this slot by its name, once and before the other tests.
  void initTestCase();
  void profiles_table();
  void profile_label_and_description_data();
  void profile_label_and_description();
  void profile_key_from_settings_data();
  void profile_key_from_settings();
  void profile_weights_data();
  void profile_weights();
  void profile_score_data();
  void profile_score();
  void thresholds_data();
  void thresholds();
  void signal_with_score_data();
  void signal_with_score();
  void signal_by_rules_data();
  void signal_by_rules();
  void rule_path_uses_the_pass_cache();

 private:
  // Shared by the tests as the root that relative local_path values are resolved against. After
  // initTestCase the tests only read it, so their order does not matter.
  test::WorkingFolder folder_;
};

// Creates the two files that the rule tests look for. There is deliberately no tracks/moved.mp3: a
// record naming it can only be found through the moved_sonvale.opus variant. Adding the mp3 would
// make those rows pass without testing the variant.
void TestQuality::initTestCase() {
  test::write_file(folder_.root() + "/tracks/present.mp3", "ID3");
  test::write_file(folder_.root() + "/tracks/moved_sonvale.opus", "OggS");
}

// Pins the keys and their order, one profile's weight, and the fallback to "general" for an
// unknown key.
void TestQuality::profiles_table() {
  QStringList keys;
  // A string_view need not end in a null byte, so the length is passed along with the pointer.
  for (const auto& p : QUALITY_PROFILES)
    keys << QString::fromUtf8(p.key.data(), qsizetype(p.key.size()));
  QCOMPARE(keys, QStringList({"general", "video_bed", "loop", "snippet", "classical"}));
  QCOMPARE(quality_profile("snippet").duration, -0.1);
  QCOMPARE(quality_profile("nonsense").key, std::string_view("general"));
}

// Only "de" selects German here; "fr" gets the English texts. An unknown key gets the label and
// description of the general profile instead of an empty text.
void TestQuality::profile_label_and_description_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("description");
  QTest::newRow("video bed, German") << "video_bed"
                                     << "de"
                                     << "Video-Hintergrund"
                                     << "Bevorzugt lange, ruhige und gut wiederholbare Titel.";
  QTest::newRow("snippet, English")
      << "snippet"
      << "en"
      << "Short effect"
      << "Accepts short snippets and weights file size more strongly.";
  QTest::newRow("another language is English")
      << "classical"
      << "fr"
      << "Classical"
      << "Prefers longer classical pieces with clear licensing.";
  QTest::newRow("unknown key is general") << "bogus"
                                          << "de"
                                          << "Allgemein"
                                          << "Ausgewogene Bewertung fuer normale Hintergrundmusik.";
}

void TestQuality::profile_label_and_description() {
  QFETCH(QString, key);
  QFETCH(QString, lang);
  QFETCH(QString, label);
  QFETCH(QString, description);
  const std::string k = key.toStdString();
  QCOMPARE(quality_profile_label(k, lang), label);
  QCOMPARE(quality_profile_description(k, lang), description);
}

// The stored key must match exactly, including case: "Loop" is not "loop" and gives "general". A
// value of the wrong type, such as an array holding a valid key, also falls back.
void TestQuality::profile_key_from_settings_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("key");
  QTest::newRow("stored") << QByteArray(R"({"quality_profile": "loop"})") << "loop";
  QTest::newRow("missing") << QByteArray("{}") << "general";
  QTest::newRow("empty") << QByteArray(R"({"quality_profile": ""})") << "general";
  QTest::newRow("unknown") << QByteArray(R"({"quality_profile": "Loop"})") << "general";
  QTest::newRow("wrong type") << QByteArray(R"({"quality_profile": ["loop"]})") << "general";
}

void TestQuality::profile_key_from_settings() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, key);
  // The parsed settings are a temporary that is gone after this statement, while the view is read
  // on the next line. The returned key must therefore refer to storage that outlives the settings,
  // never to text inside them.
  const std::string_view got = quality_profile_key(rec(settings));
  QCOMPARE(QString::fromUtf8(got.data(), qsizetype(got.size())), key);
}

// The amounts each weight gives, as the profile table promises them.
void TestQuality::profile_weights_data() {
  // Each row changes one field of the neutral record and gives the expected difference from the
  // base of 50.
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QByteArray>("change");
  QTest::addColumn<double>("delta");
  struct Row {
    const char* key;
    // long_ and short_ carry an underscore because the plain words are C++ keywords.
    double long_, short_, repeat_max, attribution, review, size;
  };
  // Within a row the amounts hang together: the short amount is -1.75 times the long one, as in
  // 2.0 and -3.5, and review costs twice as much as attribution. Snippet has the signs of the
  // duration amounts reversed, because its duration weight is negative. A changed weight in the
  // profile table needs its row changed here too.
  const Row rows[] = {
      {"general", 2.0, -3.5, 2.0, -6.25, -12.5, -1.25},
      {"video_bed", 5.0, -8.75, 4.0, -5.0, -10.0, -1.25},
      {"loop", 3.0, -5.25, 7.0, -5.0, -10.0, -1.25},
      {"snippet", -2.0, 3.5, 1.0, -6.25, -12.5, -2.5},
      {"classical", 4.0, -7.0, 1.0, -6.25, -12.5, -0.5},
  };
  // newRow copies its tag, so the temporary bytes built for the name only have to last until the
  // end of the statement.
  for (const Row& r : rows) {
    const QByteArray k = r.key;
    QTest::newRow(QByteArray(k + " long").constData())
        << QString(r.key) << QByteArray(R"("duration": 90)") << r.long_;
    QTest::newRow(QByteArray(k + " short").constData())
        << QString(r.key) << QByteArray(R"("duration": 19.9)") << r.short_;
    // The values 500 and -500 are far outside the usual range to show that the term is limited.
    // Both reach the same amount with opposite signs, for example +7.0 and -7.0 for loop.
    QTest::newRow(QByteArray(k + " repeat high").constData())
        << QString(r.key) << QByteArray(R"("repeatability_score": 500)") << r.repeat_max;
    QTest::newRow(QByteArray(k + " repeat low").constData())
        << QString(r.key) << QByteArray(R"("repeatability_score": -500)") << -r.repeat_max;
    QTest::newRow(QByteArray(k + " attribution").constData())
        << QString(r.key) << QByteArray(R"("license": "CC BY")") << r.attribution;
    QTest::newRow(QByteArray(k + " review").constData())
        << QString(r.key) << QByteArray(R"("license": "GPL")") << r.review;
    // Size costs nothing up to at least 30 MB, as the next row shows, and 55 MB costs 1.25 points
    // with the general profile.
    QTest::newRow(QByteArray(k + " size 55").constData())
        << QString(r.key) << QByteArray(R"("size_mb": 55)") << r.size;
    QTest::newRow(QByteArray(k + " size 30").constData())
        << QString(r.key) << QByteArray(R"("size_mb": 30)") << 0.0;
  }
}

// Scores the neutral record with one field replaced and compares the difference from 50 with the
// table.
void TestQuality::profile_weights() {
  QFETCH(QString, profile);
  QFETCH(QByteArray, change);
  QFETCH(double, delta);
  json::Document r = rec(neutral_record({}));
  const json::Document patch = rec("{" + change + "}");
  // The changed field replaces the neutral one instead of being appended to the text, which would
  // leave two members with the same name. The value is copied with the allocator of r, so that r
  // owns what it holds.
  for (const auto& m : patch.GetObject())
    json::set_member(r, json::text(m.name), json::Value(m.value, r.GetAllocator()),
                     r.GetAllocator());
  const ProfileScore ps = quality_profile_score(r, profile.toStdString(), "en");
  // QVERIFY leaves the function when it fails, so the next line never reads an empty optional.
  QVERIFY(ps.score);
  QVERIFY2(qAbs(*ps.score - 50.0 - delta) < 1e-9, qPrintable(QString::number(*ps.score - 50.0)));
}

// The reason shows the base rounded to a whole number and the adjustment with its sign and one
// decimal, while the score itself is not rounded.
void TestQuality::profile_score_data() {
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<double>("score");  // -1: no score
  QTest::addColumn<QString>("reason");
  // Loop gives +3.0 for the long duration and -5.0 for attribution. Repeatability 80 and size 40
  // together add another +3.0, so 70 becomes 71.
  QTest::newRow("loop example")
      << "loop"
      << "en"
      << QByteArray(
             R"({"quality_score": 70, "duration": 120, "repeatability_score": 80, "size_mb": 40, "license": "CC BY 4.0"})")
      << 71.0 << "Profile Loop: base 70, adjustment +1.0";
  // The short duration gives +3.5 with this profile and the low repeatability -1.0, while size 5
  // and CC0 cost nothing: 50 + 2.5 = 52.5.
  QTest::newRow("snippet example")
      << "snippet"
      << "en"
      << QByteArray(
             R"({"quality_score": 50, "duration": 12, "repeatability_score": 20, "size_mb": 5, "license": "CC0"})")
      << 52.5 << "Profile Short effect: base 50, adjustment +2.5";
  // 98 + 4.0 would be 102, so the score stops at 100. The reason still names the full adjustment,
  // not the 2 points that were left to gain.
  QTest::newRow("general limited to 100")
      << "general"
      << "en"
      << QByteArray(
             R"({"quality_score": 98, "duration": 95, "repeatability_score": 100, "license": "CC0"})")
      << 100.0 << "Profile General: base 98, adjustment +4.0";
  // A number stored as text counts as a base, and the blanks around it are ignored.
  QTest::newRow("German reason")
      << "video_bed"
      << "de"
      << QByteArray(
             R"({"quality_score": "  61.5 ", "duration": 50, "repeatability_score": 60, "license": "CC0"})")
      << 61.5 << "Profil Video-Hintergrund: Basis 62, Anpassung +0.0";
  // Missing fields are not neutral on this path: no duration counts as short (-3.5) and no
  // repeatability as lowest (-2.0). With -12.5 for the licence that makes -18.0, and 5 - 18 is
  // raised to 0.
  QTest::newRow("negative adjustment and limit 0")
      << "general"
      << "en" << QByteArray(R"({"quality_score": 5, "license": "GPL"})") << 0.0
      << "Profile General: base 5, adjustment -18.0";
  // 52.5 is shown as 52, while 61.5 in the German row is shown as 62: a half goes to the even
  // neighbour.
  QTest::newRow("base rounds half to even")
      << "general"
      << "en"
      << QByteArray(
             R"({"quality_score": 52.5, "duration": 50, "repeatability_score": 60, "license": "CC0"})")
      << 52.5 << "Profile General: base 52, adjustment +0.0";
  QTest::newRow("unknown profile is general")
      << "bogus"
      << "en"
      << QByteArray(
             R"({"quality_score": 70, "duration": 50, "repeatability_score": 60, "license": "CC0"})")
      << 70.0 << "Profile General: base 70, adjustment +0.0";
  // Without a base there is no score at all, however good the other fields are, and the reason
  // stays empty.
  QTest::newRow("no base") << "general"
                           << "en" << QByteArray(R"({"duration": 100})") << -1.0 << "";
  QTest::newRow("decimal comma is no base")
      << "general"
      << "en" << QByteArray(R"({"quality_score": "80,5"})") << -1.0 << "";
  QTest::newRow("empty text is no base")
      << "general"
      << "en" << QByteArray(R"({"quality_score": ""})") << -1.0 << "";
}

void TestQuality::profile_score() {
  QFETCH(QString, profile);
  QFETCH(QString, lang);
  QFETCH(QByteArray, record);
  QFETCH(double, score);
  QFETCH(QString, reason);
  const auto r = rec(record);
  const ProfileScore ps = quality_profile_score(r, profile.toStdString(), lang);
  // The function that returns only the value must give the same result, including an empty one
  // when there is no base.
  QCOMPARE(quality_profile_score_value(r, profile.toStdString()), ps.score);
  // Real scores are limited to 0 and above, so a negative number in the table can stand for "no
  // score".
  if (score < 0) {
    QVERIFY(!ps.score);
  } else {
    QVERIFY(ps.score);
    QVERIFY2(qAbs(*ps.score - score) < 1e-9, qPrintable(QString::number(*ps.score, 'g', 17)));
  }
  QCOMPARE(ps.reason, reason);
}

// Missing, null, empty and non-numeric settings fall back to 75 and 55. A stored 0 is a real
// choice and must not be mistaken for a missing value.
void TestQuality::thresholds_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<double>("green");
  QTest::addColumn<double>("yellow");
  QTest::newRow("missing") << QByteArray("{}") << 75.0 << 55.0;
  QTest::newRow("null and empty") << QByteArray(
                                         R"({"quality_green_min": null, "quality_yellow_min": ""})")
                                  << 75.0 << 55.0;
  QTest::newRow("not numbers") << QByteArray(
                                      R"({"quality_green_min": "high", "quality_yellow_min": [1]})")
                               << 75.0 << 55.0;
  QTest::newRow("zero is kept") << QByteArray(
                                       R"({"quality_green_min": 80.5, "quality_yellow_min": 0})")
                                << 80.5 << 0.0;
  QTest::newRow("number texts")
      << QByteArray(R"({"quality_green_min": " 60 ", "quality_yellow_min": "40"})") << 60.0 << 40.0;
}

void TestQuality::thresholds() {
  QFETCH(QByteArray, settings);
  QFETCH(double, green);
  QFETCH(double, yellow);
  const QualityThresholds t = QualityThresholds::from_settings(rec(settings));
  QCOMPARE(t.green_min, green);
  QCOMPARE(t.yellow_min, yellow);
}

// The level comes from comparing the adjusted score with the thresholds, and a score equal to a
// minimum reaches that level. The reason joins the record's own explanation, the profile text and
// the thresholds with "; ".
void TestQuality::signal_with_score_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<double>("green");
  QTest::addColumn<double>("yellow");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("reason");
  const QByteArray loop_example =
      R"({"quality_score": 70, "duration": 120, "repeatability_score": 80, "size_mb": 40, "license": "CC BY 4.0"})";
  QTest::newRow("loop example is yellow")
      << loop_example << "loop" << 75.0 << 55.0 << "en"
      << "Yellow"
      << "Profile Loop: base 70, adjustment +1.0; Thresholds: green >= 75, yellow >= 55";
  QTest::newRow("German")
      << loop_example << "loop" << 75.0 << 55.0 << "de"
      << "Gelb"
      << "Profil Loop: Basis 70, Anpassung +1.0; Schwellen: Gruen >= 75, Gelb >= 55";
  // 52.5 is below the yellow minimum of 55, hence red.
  QTest::newRow("snippet example is red")
      << QByteArray(
             R"({"quality_score": 50, "duration": 12, "repeatability_score": 20, "size_mb": 5, "license": "CC0"})")
      << "snippet" << 75.0 << 55.0 << "en"
      << "Red"
      << "Profile Short effect: base 50, adjustment +2.5; Thresholds: green >= 75, yellow >= 55";
  QTest::newRow("green at the minimum, explanation first")
      << QByteArray(
             R"({"quality_score": 75, "duration": 50, "repeatability_score": 60, "license": "CC0", "quality_explanation": "Clean"})")
      << "general" << 75.0 << 55.0 << "en"
      << "Green"
      << "Clean; Profile General: base 75, adjustment +0.0; Thresholds: green >= 75, yellow >= 55";
  QTest::newRow("quality_reason when no explanation")
      << QByteArray(
             R"({"quality_score": 75, "duration": 50, "repeatability_score": 60, "license": "CC0", "quality_explanation": "", "quality_reason": "ok-ish"})")
      << "general" << 75.0 << 55.0 << "en"
      << "Green"
      << "ok-ish; Profile General: base 75, adjustment +0.0; Thresholds: green >= 75, yellow >= 55";
  // An explanation made only of semicolons and blanks is trimmed away entirely, so no stray
  // separator stands before the profile text.
  QTest::newRow("semicolons and blanks trimmed")
      << QByteArray(
             R"({"quality_score": 75, "duration": 50, "repeatability_score": 60, "license": "CC0", "quality_explanation": " ; "})")
      << "general" << 75.0 << 55.0 << "en"
      << "Green"
      << "Profile General: base 75, adjustment +0.0; Thresholds: green >= 75, yellow >= 55";
  // The score is limited to 0, and 0 still meets a yellow minimum of 0.
  QTest::newRow("yellow minimum 0: nothing is red")
      << QByteArray(R"({"quality_score": 0, "license": "GPL"})") << "general" << 75.0 << 0.0 << "en"
      << "Yellow"
      << "Profile General: base 0, adjustment -18.0; Thresholds: green >= 75, yellow >= 0";
  // 74.7 clears the green minimum of 74.6, although the text shows both as 75. The rounding is for
  // display.
  QTest::newRow("thresholds without decimals")
      << QByteArray(
             R"({"quality_score": 74.7, "duration": 50, "repeatability_score": 60, "license": "CC0"})")
      << "general" << 74.6 << 54.4 << "en"
      << "Green"
      << "Profile General: base 75, adjustment +0.0; Thresholds: green >= 75, yellow >= 54";
  // The named file does not exist, yet the record stays green, because a base score sends it past
  // the file rule.
  QTest::newRow("file is not looked at with a score")
      << QByteArray(
             R"({"quality_score": 90, "local_path": "tracks/missing.mp3", "duration": 50, "repeatability_score": 60, "license": "CC0"})")
      << "general" << 75.0 << 55.0 << "en"
      << "Green"
      << "Profile General: base 90, adjustment +0.0; Thresholds: green >= 75, yellow >= 55";
}

void TestQuality::signal_with_score() {
  QFETCH(QByteArray, record);
  QFETCH(QString, profile);
  QFETCH(double, green);
  QFETCH(double, yellow);
  QFETCH(QString, lang);
  QFETCH(QString, label);
  QFETCH(QString, reason);
  // Declared before ctx so that it outlives it, which matters if profile_key only refers to the
  // text.
  const std::string key = profile.toStdString();
  QualityContext ctx;
  ctx.lang = lang;
  ctx.profile_key = key;
  ctx.thresholds = {green, yellow};
  ctx.root = folder_.root();
  const auto r = rec(record);
  const QualitySignal s = quality_info(r, ctx);
  QCOMPARE(s.label, label);
  QCOMPARE(s.reason, reason);
  // No variant of a file is adopted on this path, since the file is not looked up.
  QVERIFY(s.adopted_path.isEmpty());
  QCOMPARE(quality_level(r, ctx), s.level);
}

// No record here has a quality_score, so the rules decide. A single risk gives red, a warning
// without a risk gives yellow, and neither gives green with the reason "OK". The reason texts stay
// English in both languages; only the label is translated.
void TestQuality::signal_by_rules_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("reason");
  const QByteArray present = R"("local_path": "tracks/present.mp3", "license": "CC0")";
  // Adds members to a record whose file exists and whose licence is fine, so that only the added
  // fields can cause a finding. The comma is left out for an empty extra to keep the JSON valid.
  auto with = [&](const char* extra) -> QByteArray {
    return "{" + present + (*extra ? ", " : "") + extra + "}";
  };
  QTest::newRow("short and medium repeatability")
      << with(R"("duration": 70, "repeatability_score": 50)") << "en"
      << "Yellow"
      << "short; medium repeatability";
  QTest::newRow("same in German, texts unchanged")
      << with(R"("duration": 70, "repeatability_score": 50)") << "de"
      << "Gelb"
      << "short; medium repeatability";
  QTest::newRow("nothing known is OK") << with("") << "en"
                                       << "Green"
                                       << "OK";
  QTest::newRow("nothing known, German") << with("") << "de"
                                         << "Gruen"
                                         << "OK";
  QTest::newRow("missing file") << QByteArray(
                                       R"({"local_path": "tracks/gone.mp3", "license": "CC0"})")
                                << "en"
                                << "Red"
                                << "local file missing";
  QTest::newRow("no local path") << QByteArray(R"({"license": "CC0"})") << "de"
                                 << "Rot"
                                 << "local file missing";
  QTest::newRow("a folder is not a file")
      << QByteArray(R"({"local_path": "tracks", "license": "CC0"})") << "en"
      << "Red"
      << "local file missing";
  // tracks/moved.mp3 itself is absent; moved_sonvale.opus beside it satisfies the file rule.
  QTest::newRow("compressed variant counts as present")
      << QByteArray(R"({"local_path": "tracks/moved.mp3", "license": "CC0"})") << "en"
      << "Green"
      << "OK";
  QTest::newRow("licence review")
      << QByteArray(R"({"local_path": "tracks/present.mp3", "license": "GPL"})") << "en"
      << "Yellow"
      << "license needs review";
  // The first four findings are risks and the last three are warnings. This order is part of the
  // expected text, so a new rule has to be placed in its group.
  QTest::newRow("every rule, risks before warnings")
      << QByteArray(
             R"({"local_path": "tracks/gone.mp3", "license": "GPL", "duration": 30, "repeatability_score": 30,
                        "spectral_flatness": 0.8, "compression_status": "failed", "playback_fit": false})")
      << "en"
      << "Red"
      << "local file missing; very short; low repeatability; not playback-fit; license needs "
         "review; high flatness; compression failed";
  // A duration of 0 counts as unknown here and gives no finding.
  QTest::newRow("duration 0 gives nothing") << with(R"("duration": 0)") << "en"
                                            << "Green"
                                            << "OK";
  // The duration limits are tested close to their edges: 59 is very short, 70 and 89.9 are short,
  // and 90 is fine.
  QTest::newRow("duration 89.9 short") << with(R"("duration": 89.9)") << "en"
                                       << "Yellow"
                                       << "short";
  QTest::newRow("duration 90 fine") << with(R"("duration": 90)") << "en"
                                    << "Green"
                                    << "OK";
  QTest::newRow("duration 59 very short") << with(R"("duration": 59)") << "en"
                                          << "Red"
                                          << "very short";
  QTest::newRow("repeatability 60 fine") << with(R"("repeatability_score": 60)") << "en"
                                         << "Green"
                                         << "OK";
  QTest::newRow("flatness 0.72 no warning") << with(R"("spectral_flatness": 0.72)") << "en"
                                            << "Green"
                                            << "OK";
  QTest::newRow("flatness 0.76 warning") << with(R"("spectral_flatness": 0.76)") << "en"
                                         << "Yellow"
                                         << "high flatness";
  QTest::newRow("compression status only exactly failed")
      << with(R"("compression_status": "FAILED")") << "en"
      << "Green"
      << "OK";
  QTest::newRow("playback fit no") << with(R"("playback_fit": "No")") << "en"
                                   << "Red"
                                   << "not playback-fit";
  QTest::newRow("playback fit 0") << with(R"("playback_fit": 0)") << "en"
                                  << "Red"
                                  << "not playback-fit";
  QTest::newRow("playback fit text 0") << with(R"("playback_fit": "0")") << "en"
                                       << "Red"
                                       << "not playback-fit";
  // The integer 0 and the text "0" mean not fit, but the real number 0.0 does not. The check
  // therefore has to keep the JSON number types apart.
  QTest::newRow("playback fit 0.0 is not 0") << with(R"("playback_fit": 0.0)") << "en"
                                             << "Green"
                                             << "OK";
  QTest::newRow("playback fit true") << with(R"("playback_fit": true)") << "en"
                                     << "Green"
                                     << "OK";
  QTest::newRow("playback fit null") << with(R"("playback_fit": null)") << "en"
                                     << "Green"
                                     << "OK";
}

void TestQuality::signal_by_rules() {
  QFETCH(QByteArray, record);
  QFETCH(QString, lang);
  QFETCH(QString, label);
  QFETCH(QString, reason);
  // Profile and thresholds stay at their defaults because no row reaches the scoring path.
  QualityContext ctx;
  ctx.lang = lang;
  ctx.root = folder_.root();
  const auto r = rec(record);
  const QualitySignal direct = quality_info(r, ctx);
  QCOMPARE(direct.label, label);
  QCOMPARE(direct.reason, reason);
  // A pass cache answers exactly as the file system does.
  FileExistenceCache cache;
  ctx.files = &cache;
  const QualitySignal cached = quality_info(r, ctx);
  QCOMPARE(cached.label, label);
  QCOMPARE(cached.reason, reason);
  // The level alone agrees, with and without the cache.
  QCOMPARE(quality_level(r, ctx), direct.level);
  ctx.files = nullptr;
  QCOMPARE(quality_level(r, ctx), direct.level);
}

// The example pair: without a base the record is green; with one it loses the short-track and
// missing-repeatability points on the profile path.
void TestQuality::rule_path_uses_the_pass_cache() {
  // Follows one cache through a lookup that finds a variant, then scores a second record with the
  // same context.
  QualityContext ctx;
  ctx.root = folder_.root();
  FileExistenceCache cache;
  ctx.files = &cache;
  const auto moved = rec(R"({"local_path": "tracks/moved.mp3", "license": "CC0"})");
  const QualitySignal s = quality_info(moved, ctx);
  QCOMPARE(s.reason, QString("OK"));
  QCOMPARE(s.adopted_path, folder_.root() + "/tracks/moved_sonvale.opus");
  // The cache collects found variants so that the caller can apply them after the pass. An entry
  // points at the very record that was passed in, so the record must stay alive and in place until
  // the adoptions are handled.
  const auto adoptions = cache.take_adoptions();
  QCOMPARE(adoptions.size(), std::size_t(1));
  QCOMPARE(adoptions[0].record, &moved);
  // One lookup in tracks needed exactly one folder listing.
  QCOMPARE(cache.folders_listed(), 1);

  // This record has neither duration nor repeatability, which costs 3.5 + 2.0 points: 80 - 5.5 =
  // 74.5, just below green. The rules would have raised nothing for the same gaps.
  const auto scored =
      rec(R"({"local_path": "tracks/present.mp3", "license": "CC0", "quality_score": 80})");
  const QualitySignal p = quality_info(scored, ctx);
  QCOMPARE(p.level, QualityLevel::Yellow);
  QCOMPARE(
      p.reason,
      QString("Profile General: base 80, adjustment -5.5; Thresholds: green >= 75, yellow >= 55"));
}

// Supplies a main function with an application object but no GUI, so no display is needed. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestQuality)
#include "test_quality.moc"
