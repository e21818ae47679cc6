// Records with values of the wrong type in any field the scoring reads: every rule still
// answers, within its range, and nothing crashes.
#include <QtTest>

#include "core/scoring/license_risk.h"
#include "core/scoring/quality.h"
#include "core/scoring/quality_profiles.h"
#include "core/scoring/runtime_fields.h"
#include "core/scoring/track_hints.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document rec(const QByteArray& text) { return test::parse_json(text); }

// Each of these 24 fields is combined with each of the 11 values below, which gives 264 rows. A
// field that a rule starts to read is covered once its name stands here.
const char* const kFields[] = {"license",
                               "license_notice",
                               "license_url",
                               "quality_score",
                               "quality_explanation",
                               "quality_reason",
                               "duration",
                               "repeatability_score",
                               "size_mb",
                               "spectral_flatness",
                               "energy_variation",
                               "keywords",
                               "compression_status",
                               "playback_fit",
                               "title",
                               "creator",
                               "page_url",
                               "local_path",
                               "track_id",
                               "compression",
                               "compression_compressed_path",
                               "added_at",
                               "created",
                               "downloaded_at"};

// Two mebibytes of x with the telling words at the very end: a search for "loop" or "cc0" has to
// go through the whole text. The quotes make it a JSON string.
QByteArray huge_text() { return "\"" + QByteArray(2 * 1024 * 1024, 'x') + " loop cc0\""; }

}  // namespace

class TestScoringBadInput : public QObject {
  Q_OBJECT
 private slots:
  void every_rule_survives_data();
  void every_rule_survives();
  void specific_readings_data();
  void specific_readings();

 private:
  test::WorkingFolder folder_;
};

void TestScoringBadInput::every_rule_survives_data() {
  QTest::addColumn<QByteArray>("field");
  QTest::addColumn<QByteArray>("value");
  const QList<QPair<const char*, QByteArray>> values = {
      {"number", "12.5"},
      {"negative", "-1e308"},
      {"integer beyond 64 bits", "123456789012345678901234567890"},
      {"true", "true"},
      {"null", "null"},
      {"list", R"([1, "two", [3], {"four": 4}])"},
      {"empty list", "[]"},
      {"object", R"({"compressed_path": 5, "target_path": ["x"], "status": {}})"},
      {"huge text", huge_text()},
      {"control and umlauts", R"("\u0000\u00e4\ud83c\udfb5 ; ")"},
      {"path escapes", R"("../../../../etc/passwd")"},
  };
  for (const char* field : kFields)
    for (const auto& [name, value] : values)
      QTest::newRow(qPrintable(QString("%1 = %2").arg(field, name))) << QByteArray(field) << value;
}

void TestScoringBadInput::every_rule_survives() {
  QFETCH(QByteArray, field);
  QFETCH(QByteArray, value);
  // Valid neighbours, so the bad field is the only odd one.
  const QByteArray base =
      R"("quality_score": 70, "duration": 100, "repeatability_score": 65, "license": "CC BY",
                             "local_path": "tracks/a.mp3", "title": "T", "creator": "C")";
  json::Document r = rec("{" + base + "}");
  // The value is wrapped in a list so that a bare number or text is parsed like the others; bad[0]
  // takes it out again.
  const json::Document bad = rec("[" + value + "]");
  // Replaces the field where the base has it and adds it where not. The value is copied with r's
  // allocator, because bad owns its own memory.
  json::set_member(r, std::string_view(field.constData(), std::size_t(field.size())),
                   json::Value(bad[0], r.GetAllocator()), r.GetAllocator());
  for (const QString& lang : {QStringLiteral("de"), QStringLiteral("en")}) {
    const LicenseRisk risk = license_risk_info(r, lang);
    QVERIFY(risk.severity >= 0 && risk.severity <= 2);
    QVERIFY(!risk.label.isEmpty());
    QVERIFY(!license_tag(r).isEmpty());
    for (const auto& profile : QUALITY_PROFILES) {
      const ProfileScore ps = quality_profile_score(r, profile.key, lang);
      // A profile may give no score; the range is checked when there is one.
      if (ps.score) QVERIFY(*ps.score >= 0.0 && *ps.score <= 100.0);
    }
    QualityContext ctx;
    ctx.lang = lang;
    ctx.root = folder_.root();
    // Each language gets a new cache, which must live as long as ctx is used, since ctx keeps a
    // pointer to it.
    FileExistenceCache cache;
    ctx.files = &cache;
    const QualitySignal s = quality_info(r, ctx);
    QVERIFY(!s.label.isEmpty() && !s.reason.isEmpty());
    QVERIFY(!track_structure_info(r, lang).label.isEmpty());
    QVERIFY(!loudness_info(r, lang).label.isEmpty());
    QVERIFY(!attribution_line(r).isEmpty());
    // The same record without a base score takes the rule path.
    json::Document unscored(rapidjson::kObjectType);
    // A deep copy, so that r still has its quality_score when the second language comes round.
    unscored.CopyFrom(r, unscored.GetAllocator());
    json::remove_member(unscored, "quality_score");
    QVERIFY(!quality_info(unscored, ctx).label.isEmpty());
  }
  json::Document catalog(rapidjson::kArrayType);
  catalog.PushBack(json::Value(r, catalog.GetAllocator()), catalog.GetAllocator());
  // Runs once, after both languages, on a copy in a list as a catalog holds it. With added_at as
  // the odd field, the enrichment still has to leave a text there.
  enrich_runtime_fields({&catalog[0]}, catalog.GetAllocator(), "en", folder_.root());
  QVERIFY(catalog[0]["license_risk"].IsString());
  QVERIFY(catalog[0]["added_at"].IsString());
}

// What the Python-like reading of odd values gives where it matters.
void TestScoringBadInput::specific_readings_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<int>("severity");
  QTest::addColumn<QString>("structure");
  QTest::addColumn<QString>("attribution");
  // The list appears as Python would print it, ['CC0'], and is still recognised as CC0: severity 0
  // and the form without "by" and "Source:".
  QTest::newRow("licence list shows its text")
      << QByteArray(R"({"license": ["CC0"], "duration": 60})") << 0 << "Neutral"
      << "Untitled - Unknown, ['CC0']. ";
  // Severity 2 comes from the missing licence, not from the duration.
  QTest::newRow("duration as list is absent")
      << QByteArray(R"({"duration": [200]})") << 2 << "Short effect"
      << "Untitled by Unknown, unknown license. Source:";
  QTest::newRow("duration as bool counts as 1")
      << QByteArray(R"({"duration": true, "license": "GPL"})") << 2 << "Short effect"
      << "Untitled by Unknown, GPL. Source:";
  // An object too is shown as Python prints it, with single quotes: {'a': 1}.
  QTest::newRow("title as number")
      << QByteArray(R"({"title": 7, "creator": {"a": 1}, "license": "CC BY"})") << 1
      << "Short effect"
      << "7 by {'a': 1}, CC BY. Source:";
}

void TestScoringBadInput::specific_readings() {
  QFETCH(QByteArray, record);
  QFETCH(int, severity);
  QFETCH(QString, structure);
  QFETCH(QString, attribution);
  const auto r = rec(record);
  QCOMPARE(license_severity(r), severity);
  QCOMPARE(track_structure_info(r, "en").label, structure);
  // Trimming applies to the expected text alone: the blank after "['CC0']." in the table goes, and
  // attribution_line must return none.
  QCOMPARE(attribution_line(r), attribution.trimmed());
}

QTEST_GUILESS_MAIN(TestScoringBadInput)
#include "test_scoring_bad_input.moc"
