/*
 * Checks the texts and levels derived from a track's JSON record: licence risk and tag, structure
 * and loudness hints, and the attribution line. Rows hold raw JSON, which rec parses before the
 * function under test is called, and the expected texts are compared exactly. Many records satisfy
 * more than one rule or sit right beside a limit, so the rows fix both the order in which rules
 * are tried and where the limits lie. Where a language is given, it selects the wording; nothing
 * here touches files or shares state between rows.
 */
#include <QtTest>

#include "core/scoring/license_risk.h"
#include "core/scoring/track_hints.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Starting from raw text lets a row leave out keys or use null and wrong types, as a stored record
// might.
json::Document rec(const QByteArray& text) { return test::parse_json(text); }

}  // namespace

class TestLicenseAndHints : public QObject {
  Q_OBJECT
 private slots:
  void license_risk_data();
  void license_risk();
  void license_tag_data();
  void license_tag();
  void track_structure_data();
  void track_structure();
  void loudness_data();
  void loudness();
  void attribution_data();
  void attribution();
};

// Severity runs from 0 for safe through 1 for attribution to 2 for review. Safe licences are
// recognised first, then attribution, and whatever remains needs review.
void TestLicenseAndHints::license_risk_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<int>("severity");
  const QString safe_en = "License recognized without attribution requirement.";
  // The licence text and the deed address disagree here; the text wins, so the result is green and
  // not yellow.
  QTest::newRow("cc0 beats an attribution deed")
      << "en"
      << QByteArray(
             R"({"license": "CC0 1.0", "license_url": "https://creativecommons.org/licenses/by/4.0/"})")
      << "Green - safe" << safe_en << 0;
  QTest::newRow("public domain mark, blanks and case")
      << "en" << QByteArray(R"({"license": "  Public Domain Mark 1.0 "})") << "Green - safe"
      << safe_en << 0;
  QTest::newRow("public-domain") << "de" << QByteArray(R"({"license": "PUBLIC-DOMAIN"})")
                                 << "Gruen - sicher"
                                 << "Lizenz ohne Namensnennungspflicht erkannt." << 0;
  // A notice in the record replaces the standard reason, with the blanks around it removed.
  QTest::newRow("by-sa with notice")
      << "en" << QByteArray(R"({"license": "CC BY-SA 4.0", "license_notice": "  Music by X  "})")
      << "Yellow - attribution"
      << "Music by X" << 1;
  // A notice of blanks is empty once trimmed, so the standard sentence is used.
  QTest::newRow("by without notice, German")
      << "de" << QByteArray(R"({"license": "cc by 4.0", "license_notice": "   "})")
      << "Gelb - Namensnennung"
      << "Namensnennung erforderlich." << 1;
  // With no licence text, the deed address alone is enough for the attribution level.
  QTest::newRow("empty licence, attribution deed")
      << "en"
      << QByteArray(
             R"({"license": "", "license_url": "https://creativecommons.org/licenses/by/3.0/"})")
      << "Yellow - attribution"
      << "Attribution required." << 1;
  QTest::newRow("deed address in capitals")
      << "en" << QByteArray(R"({"license_url": "HTTPS://CreativeCommons.ORG/Licenses/BY/3.0"})")
      << "Yellow - attribution"
      << "Attribution required." << 1;
  // The address must contain "by" as a whole path part, so "by-sa" does not match. As there is no
  // licence text either, the reason is a missing licence.
  QTest::newRow("share-alike deed is no attribution deed")
      << "en" << QByteArray(R"({"license_url": "https://creativecommons.org/licenses/by-sa/4.0/"})")
      << "Red - review"
      << "License missing." << 2;
  QTest::newRow("missing, German") << "de" << QByteArray("{}") << "Rot - pruefen"
                                   << "Lizenz fehlt." << 2;
  QTest::newRow("blanks only") << "en" << QByteArray(R"({"license": "   "})") << "Red - review"
                               << "License missing." << 2;
  // The reason quotes the licence after trimming: " GPL " appears as "GPL".
  QTest::newRow("GPL, English") << "en" << QByteArray(R"({"license": " GPL "})") << "Red - review"
                                << "Lizenz manuell pruefen: GPL" << 2;
  QTest::newRow("GPL, German") << "de" << QByteArray(R"({"license": "GPL"})") << "Rot - pruefen"
                               << "Lizenz manuell pruefen: GPL" << 2;
  // Recognition needs "cc by" with a blank, whereas "public-domain" above is accepted with its
  // hyphen.
  QTest::newRow("CC-BY with a hyphen is not recognised")
      << "en" << QByteArray(R"({"license": "CC-BY 4.0"})") << "Red - review"
      << "Lizenz manuell pruefen: CC-BY 4.0" << 2;
  // The number 0 counts as no licence and is not quoted as the text "0".
  QTest::newRow("number licence") << "en" << QByteArray(R"({"license": 0})") << "Red - review"
                                  << "License missing." << 2;
}

void TestLicenseAndHints::license_risk() {
  QFETCH(QString, lang);
  QFETCH(QByteArray, record);
  QFETCH(QString, label);
  QFETCH(QString, reason);
  QFETCH(int, severity);
  const auto r = rec(record);
  const LicenseRisk risk = license_risk_info(r, lang);
  QCOMPARE(risk.label, label);
  QCOMPARE(risk.reason, reason);
  QCOMPARE(risk.severity, severity);
  // license_severity takes no language, so it must agree with the full result in both languages.
  QCOMPARE(license_severity(r), severity);
}

void TestLicenseAndHints::license_tag_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("tag");
  QTest::newRow("safe") << QByteArray(R"({"license": "CC0"})") << "license_safe";
  // The NC part makes no difference to the tag; "CC BY" at the start decides.
  QTest::newRow("attribution") << QByteArray(R"({"license": "CC BY-NC 4.0"})")
                               << "license_attribution";
  QTest::newRow("review") << QByteArray(R"({"license": "All rights reserved"})")
                          << "license_review";
}

void TestLicenseAndHints::license_tag() {
  QFETCH(QByteArray, record);
  QFETCH(QString, tag);
  // The qualifier is needed: inside this class the plain name finds the test slot license_tag and
  // not the function under test.
  QCOMPARE(sonvale::license_tag(rec(record)), tag);
}

// Rules are tried in the order loop, short effect, background bed, neutral. A repeatability of 75
// makes a loop and 74.9 does not; 24.94 seconds is short, 60 is neutral and 90 is a bed.
void TestLicenseAndHints::track_structure_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("reason");
  // At 200 seconds this would be a background bed, but the loop rule comes first. The keyword
  // matches inside a longer phrase and in any case.
  QTest::newRow("loop keyword beats low repeatability")
      << "en"
      << QByteArray(
             R"({"keywords": ["Ambient", "Seamless LOOP"], "repeatability_score": 10, "duration": 200})")
      << "Loop candidate"
      << "Repeat 10.0; keywords/analysis suggest a loop.";
  // Ten seconds would also pass as a short effect, so this row again shows the loop rule going
  // first.
  QTest::newRow("repeatability 75")
      << "de" << QByteArray(R"({"repeatability_score": 75, "duration": 10})") << "Loop-Kandidat"
      << "Repeat 75.0; Stichworte/Analyse sprechen fuer Loop.";
  QTest::newRow("short effect") << "en"
                                << QByteArray(R"({"repeatability_score": 74.9, "duration": 24.94})")
                                << "Short effect"
                                << "Duration 24.9s.";
  // A missing duration is read as 0, which falls under the short limit.
  QTest::newRow("no duration is a short effect") << "de" << QByteArray("{}") << "Kurzer Effekt"
                                                 << "Dauer 0.0s.";
  // The duration is a text here and must still be read as the number 90.
  QTest::newRow("background bed") << "en" << QByteArray(R"({"duration": "90"})") << "Background bed"
                                  << "Duration 90.0s, long enough for video bed.";
  // 125.25 lies exactly halfway and is shown as 125.2, so formatting that rounds halves up would
  // fail with 125.3.
  QTest::newRow("background bed, German")
      << "de" << QByteArray(R"({"duration": 125.25})") << "Hintergrundbett"
      << "Dauer 125.2s, lang genug fuer Video-Hintergrund.";
  QTest::newRow("neutral") << "en" << QByteArray(R"({"duration": 60})") << "Neutral"
                           << "No clear intro/loop/outro signal.";
  // High flatness only adds a sentence to the reason; the label stays as the other rules set it.
  QTest::newRow("flatness 0.72 appends the noise sentence")
      << "en" << QByteArray(R"({"duration": 60, "spectral_flatness": 0.72})") << "Neutral"
      << "No clear intro/loop/outro signal. High flatness: may be noise-like.";
  QTest::newRow("flatness, German")
      << "de" << QByteArray(R"({"duration": 60, "spectral_flatness": 0.71})") << "Neutral"
      << "Keine klare Intro/Loop/Outro-Auffaelligkeit. Hohe Flatness: ggf. rauschartig.";
  // The limit is strict: 0.71 above adds the sentence and 0.7 does not.
  QTest::newRow("flatness 0.7 exactly appends nothing")
      << "en" << QByteArray(R"({"duration": 60, "spectral_flatness": 0.7})") << "Neutral"
      << "No clear intro/loop/outro signal.";
  // Entries that are not text must not stop the search, and "LOOPS" matches because it contains
  // "loop".
  QTest::newRow("keywords of other types")
      << "en" << QByteArray(R"({"keywords": [1, null, "LOOPS"], "duration": 60})")
      << "Loop candidate"
      << "Repeat 0.0; keywords/analysis suggest a loop.";
  // Keywords count only as a list. The single text "loop" is ignored, so 60 seconds gives the
  // neutral result.
  QTest::newRow("keywords as one text are not a list")
      << "en" << QByteArray(R"({"keywords": "loop", "duration": 60})") << "Neutral"
      << "No clear intro/loop/outro signal.";
}

void TestLicenseAndHints::track_structure() {
  QFETCH(QString, lang);
  QFETCH(QByteArray, record);
  QFETCH(QString, label);
  QFETCH(QString, reason);
  const TrackHint hint = track_structure_info(rec(record), lang);
  QCOMPARE(hint.label, label);
  QCOMPARE(hint.reason, reason);
}

// Rules are tried in the order dynamic, noise-like, steady, review.
void TestLicenseAndHints::loudness_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("reason");
  // Both values are high, and energy variation is judged before flatness.
  QTest::newRow("dynamic") << "en"
                           << QByteArray(R"({"energy_variation": 0.86, "spectral_flatness": 0.9})")
                           << "Dynamic"
                           << "High energy variation: check normalization carefully.";
  // 0.85 is not yet dynamic, while 0.86 above is, so the flatness of 0.76 decides.
  QTest::newRow("noise-like") << "de"
                              << QByteArray(
                                     R"({"energy_variation": 0.85, "spectral_flatness": 0.76})")
                              << "Rauschartig"
                              << "Hohe Flatness: eher nicht stark anheben.";
  // The limit differs from the structure hint: 0.72 adds the noise sentence there but is not
  // noise-like here. The repeatability of 70 then gives steady, and 69.9 in the next row no longer
  // does.
  QTest::newRow("flatness 0.72 is not noise-like")
      << "en" << QByteArray(R"({"spectral_flatness": 0.72, "repeatability_score": 70})") << "Steady"
      << "Likely good for moderate loudness normalization.";
  QTest::newRow("review")
      << "en" << QByteArray(R"({"repeatability_score": 69.9})") << "Review"
      << "No loudness measurement available; suggestion is based on analysis values.";
  QTest::newRow("review, German")
      << "de" << QByteArray("{}") << "Pruefen"
      << "Keine Lautheitsmessung vorhanden; Vorschlag basiert auf Analysewerten.";
  // Numbers stored as text count even with blanks around them, so 0.9 passes the limit for
  // dynamic.
  QTest::newRow("texts that are numbers count")
      << "de" << QByteArray(R"({"energy_variation": " 0.9 "})") << "Dynamisch"
      << "Hohe Energievariation: Normalisierung vorsichtig pruefen.";
}

void TestLicenseAndHints::loudness() {
  QFETCH(QString, lang);
  QFETCH(QByteArray, record);
  QFETCH(QString, label);
  QFETCH(QString, reason);
  const TrackHint hint = loudness_info(rec(record), lang);
  QCOMPARE(hint.label, label);
  QCOMPARE(hint.reason, reason);
}

// There are two forms: "title by creator" with "Source:" for most licences, and "title - creator"
// with a bare address for CC0 and public domain.
void TestLicenseAndHints::attribution_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("line");
  QTest::newRow("nothing at all") << QByteArray("{}")
                                  << "Untitled by Unknown, unknown license. Source:";
  // The page address is preferred to the licence address and is trimmed.
  QTest::newRow("attribution form")
      << QByteArray(
             R"({"title": "Song", "creator": "Me", "license": "CC BY 4.0", "page_url": " https://p ", "license_url": "https://l"})")
      << "Song by Me, CC BY 4.0. Source: https://p";
  QTest::newRow("cc0 form")
      << QByteArray(
             R"({"title": " Song ", "creator": "Me", "license": "cc0 1.0", "page_url": "https://p"})")
      << "Song - Me, cc0 1.0. https://p";
  // Without a page address, this form uses the licence address instead.
  QTest::newRow("public domain falls back to the licence address")
      << QByteArray(
             R"({"title": "Song", "creator": "Me", "license": "Public Domain", "license_url": "https://l"})")
      << "Song - Me, Public Domain. https://l";
  QTest::newRow("public domain without address")
      << QByteArray(R"({"title": "Song", "creator": "Me", "license": "Public Domain"})")
      << "Song - Me, Public Domain.";
  // Only a missing title becomes "Untitled". One made of blanks is trimmed to nothing, and the
  // line then starts at "by" without a leading blank.
  QTest::newRow("title of blanks is empty")
      << QByteArray(R"({"title": "   ", "creator": "Me", "license": "CC BY", "page_url": "u"})")
      << "by Me, CC BY. Source: u";
  QTest::newRow("umlauts kept")
      << QByteArray(R"({"title": "Straße", "creator": "Jürgen", "license": "CC BY"})")
      << "Straße by Jürgen, CC BY. Source:";
}

void TestLicenseAndHints::attribution() {
  QFETCH(QByteArray, record);
  QFETCH(QString, line);
  QCOMPARE(attribution_line(rec(record)), line);
}

QTEST_GUILESS_MAIN(TestLicenseAndHints)
#include "test_license_and_hints.moc"
