// Licence claims of the three sources normalised to one name and deed, and the free/not-free
// decision that keeps non-free music out of the catalog.
#include <QtTest>

#include "generator/licenses/license_normalizer.h"

using namespace sonvale::search;

// Needed for the verdict columns of the data tables, and has to stand outside any namespace.
Q_DECLARE_METATYPE(LicenseVerdict)

namespace {
// Comparing these texts makes a failed test print "free" against "not free" instead of bare enum
// numbers.
const char* verdict_name(LicenseVerdict v) {
  switch (v) {
    case LicenseVerdict::Free:
      return "free";
    case LicenseVerdict::NotFree:
      return "not free";
    case LicenseVerdict::Unknown:
      return "unknown";
    case LicenseVerdict::Missing:
      return "missing";
    case LicenseVerdict::Conflict:
      return "conflict";
  }
  // Reached by a value outside the enum. With no default label, compilers can warn when a new
  // verdict is not handled above.
  return "?";
}
}  // namespace

// Verdict, normalised name and deed address of one normalised licence.
static void check_license(const License& l, LicenseVerdict verdict, const QString& name,
                          const QString& canonical) {
  // A failed QCOMPARE returns from this helper, not from the test that called it, so callers
  // should have nothing after the call that relies on success.
  QCOMPARE(verdict_name(l.verdict), verdict_name(verdict));
  QCOMPARE(l.name, name);
  QCOMPARE(l.url, canonical);
}

class TestLicenseNormalizer : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test pairs slots by name: urls() runs once for each row of urls_data(), and the other pairs
  // work alike.
  void urls_data();
  void urls();
  void names_data();
  void names();
  void openverse_slugs_data();
  void openverse_slugs();
  void combined_claims_data();
  void combined_claims();
};

// Recognised Creative Commons addresses are expected in one form: https, no www, lower case, a
// closing slash and no deed or legalcode page. Where no deed can be settled the canonical column
// is empty.
void TestLicenseNormalizer::urls_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<LicenseVerdict>("verdict");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("canonical");
  const auto F = LicenseVerdict::Free;
  const auto N = LicenseVerdict::NotFree;
  const auto U = LicenseVerdict::Unknown;
  QTest::newRow("archive http by 3.0")
      << "http://creativecommons.org/licenses/by/3.0/" << F << "CC BY 3.0"
      << "https://creativecommons.org/licenses/by/3.0/";
  QTest::newRow("commons no trailing slash")
      << "https://creativecommons.org/licenses/by-sa/4.0" << F << "CC BY-SA 4.0"
      << "https://creativecommons.org/licenses/by-sa/4.0/";
  // The "de" in deed.de is the language of the page, not a jurisdiction, so the name gets no DE.
  // Compare the port row below, where /us/ is a path part of its own.
  QTest::newRow("deed and www") << "http://www.creativecommons.org/licenses/by-sa/2.5/deed.de" << F
                                << "CC BY-SA 2.5"
                                << "https://creativecommons.org/licenses/by-sa/2.5/";
  QTest::newRow("legalcode") << "https://creativecommons.org/licenses/by/4.0/legalcode" << F
                             << "CC BY 4.0"
                             << "https://creativecommons.org/licenses/by/4.0/";
  // A jurisdiction port is a licence text of its own, so it stays in the address and appears in
  // the name in capitals.
  QTest::newRow("jurisdiction port")
      << "http://creativecommons.org/licenses/by-sa/3.0/us/" << F << "CC BY-SA 3.0 US"
      << "https://creativecommons.org/licenses/by-sa/3.0/us/";
  QTest::newRow("cc0 deed.en") << "http://creativecommons.org/publicdomain/zero/1.0/deed.en" << F
                               << "CC0 1.0"
                               << "https://creativecommons.org/publicdomain/zero/1.0/";
  QTest::newRow("public domain mark")
      << "http://creativecommons.org/publicdomain/mark/1.0/" << F << "Public Domain Mark 1.0"
      << "https://creativecommons.org/publicdomain/mark/1.0/";
  // The mark under the old /licenses/ path has to come out the same as under /publicdomain/, or
  // two claims about one work would seem to differ.
  QTest::newRow("legacy mark path")
      << "https://creativecommons.org/licenses/mark/1.0/" << F << "Public Domain Mark 1.0"
      << "https://creativecommons.org/publicdomain/mark/1.0/";
  // This address has no version, so the name has none either, and the address keeps its old path.
  QTest::newRow("legacy public domain")
      << "http://creativecommons.org/licenses/publicdomain/" << F << "Public domain"
      << "https://creativecommons.org/licenses/publicdomain/";
  QTest::newRow("upper case, blanks")
      << "  HTTPS://CreativeCommons.org/Licenses/BY/2.0/  " << F << "CC BY 2.0"
      << "https://creativecommons.org/licenses/by/2.0/";
  // A licence that is not free still gets its full name and deed, so a refusal can say exactly
  // what was refused.
  QTest::newRow("nc") << "http://creativecommons.org/licenses/by-nc/2.5/" << N << "CC BY-NC 2.5"
                      << "https://creativecommons.org/licenses/by-nc/2.5/";
  QTest::newRow("nc-nd with port")
      << "http://creativecommons.org/licenses/by-nc-nd/3.0/us/" << N << "CC BY-NC-ND 3.0 US"
      << "https://creativecommons.org/licenses/by-nc-nd/3.0/us/";
  // The parts are put into the usual order: by-nd-nc becomes by-nc-nd in both the name and the
  // address.
  QTest::newRow("legacy by-nd-nc")
      << "http://creativecommons.org/licenses/by-nd-nc/1.0/" << N << "CC BY-NC-ND 1.0"
      << "https://creativecommons.org/licenses/by-nc-nd/1.0/";
  QTest::newRow("nd") << "https://creativecommons.org/licenses/by-nd/4.0/" << N << "CC BY-ND 4.0"
                      << "https://creativecommons.org/licenses/by-nd/4.0/";
  QTest::newRow("sampling+") << "http://creativecommons.org/licenses/sampling+/1.0/" << N
                             << "CC Sampling+ 1.0"
                             << "https://creativecommons.org/licenses/sampling+/1.0/";
  QTest::newRow("nc-sampling+") << "http://creativecommons.org/licenses/nc-sampling+/1.0/" << N
                                << "CC NC-Sampling+ 1.0"
                                << "https://creativecommons.org/licenses/nc-sampling+/1.0/";
  // The licence is recognised, but the verdict is not free and no deed address is given. The page
  // names no version, so neither does the name.
  QTest::newRow("gpl") << "http://www.gnu.org/licenses/gpl.html" << N << "GPL"
                       << "";
  QTest::newRow("gfdl") << "https://www.gnu.org/copyleft/fdl.html" << N << "GFDL"
                        << "";
  // An address that is not recognised becomes the name as it stands, which keeps the source's
  // claim readable.
  QTest::newRow("artist site") << "http://example.org/my-license" << U
                               << "http://example.org/my-license"
                               << "";
  // The shape is right but there is no version 9.9. The version has to be a known one, otherwise a
  // deed that does not exist would be derived.
  QTest::newRow("unknown version") << "http://creativecommons.org/licenses/by/9.9/" << U
                                   << "http://creativecommons.org/licenses/by/9.9/"
                                   << "";
  // The family is clear, so it is named, but without a version there is no deed to point to and
  // the verdict stays unknown.
  QTest::newRow("by without version")
      << "https://creativecommons.org/licenses/by-sa/" << U << "CC BY-SA"
      << "";
  QTest::newRow("file address") << "file:///etc/passwd" << U << "file:///etc/passwd"
                                << "";
  // A restriction after the version decides the verdict: "nc" gives not free, whereas the
  // meaningless "zz" below gives unknown. The raw address stays as the name.
  QTest::newRow("nc in the place of a port")
      << "https://creativecommons.org/licenses/by-sa/4.0/nc/" << N
      << "https://creativecommons.org/licenses/by-sa/4.0/nc/"
      << "";
  // Version 4.0 is international and has no ports, so /de/ makes the address unknown instead of
  // being dropped to leave a free CC BY 4.0.
  QTest::newRow("no ports for 4.0") << "https://creativecommons.org/licenses/by/4.0/de/" << U
                                    << "https://creativecommons.org/licenses/by/4.0/de/"
                                    << "";
  QTest::newRow("made-up port") << "https://creativecommons.org/licenses/by/3.0/zz/" << U
                                << "https://creativecommons.org/licenses/by/3.0/zz/"
                                << "";
  QTest::newRow("port of 2.1") << "http://creativecommons.org/licenses/by/2.1/jp/" << F
                               << "CC BY 2.1 JP"
                               << "https://creativecommons.org/licenses/by/2.1/jp/";
  // Nothing claimed is a verdict of its own, distinct from a claim that is not understood.
  QTest::newRow("empty") << "" << LicenseVerdict::Missing << ""
                         << "";
}

void TestLicenseNormalizer::urls() {
  QFETCH(QString, url);
  QFETCH(LicenseVerdict, verdict);
  QFETCH(QString, name);
  QFETCH(QString, canonical);
  check_license(license_from_url(url), verdict, name, canonical);
}

// Here the deed has to be derived from the text, so it is filled in just where family and version
// are both settled, or implied as for CC0.
void TestLicenseNormalizer::names_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<LicenseVerdict>("verdict");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("canonical");
  const auto F = LicenseVerdict::Free;
  const auto N = LicenseVerdict::NotFree;
  const auto U = LicenseVerdict::Unknown;
  QTest::newRow("short BY-SA") << "CC BY-SA 4.0" << F << "CC BY-SA 4.0"
                               << "https://creativecommons.org/licenses/by-sa/4.0/";
  QTest::newRow("short BY-SA 3.0, url derived")
      << "CC BY-SA 3.0" << F << "CC BY-SA 3.0"
      << "https://creativecommons.org/licenses/by-sa/3.0/";
  // The port is accepted in lower case and written DE in the name but /de/ in the address.
  QTest::newRow("short with port") << "CC BY-SA 3.0 de" << F << "CC BY-SA 3.0 DE"
                                   << "https://creativecommons.org/licenses/by-sa/3.0/de/";
  // One licence is taken from the list: 3.0, which is both the first and the highest version in
  // it.
  QTest::newRow("several versions") << "CC BY-SA 3.0,2.5,2.0,1.0" << F << "CC BY-SA 3.0"
                                    << "https://creativecommons.org/licenses/by-sa/3.0/";
  // Hyphens separate all the parts here, so the port has to be told from the family: cc, by-sa,
  // 3.0, de.
  QTest::newRow("machine name") << "cc-by-sa-3.0-de" << F << "CC BY-SA 3.0 DE"
                                << "https://creativecommons.org/licenses/by-sa/3.0/de/";
  QTest::newRow("machine by 4.0") << "cc-by-4.0" << F << "CC BY 4.0"
                                  << "https://creativecommons.org/licenses/by/4.0/";
  // CC0 has the single version 1.0, so a bare "CC0" is enough to give both the version and the
  // deed.
  QTest::newRow("CC0") << "CC0" << F << "CC0 1.0"
                       << "https://creativecommons.org/publicdomain/zero/1.0/";
  QTest::newRow("cc0 machine") << "cc0" << F << "CC0 1.0"
                               << "https://creativecommons.org/publicdomain/zero/1.0/";
  // Free without a deed: the words alone do not say whether the mark, CC0 or something else is
  // meant.
  QTest::newRow("public domain") << "Public domain" << F << "Public domain"
                                 << "";
  QTest::newRow("pd machine") << "pd" << F << "Public domain"
                              << "";
  QTest::newRow("cc-pd") << "cc-pd" << F << "Public domain"
                         << "";
  // The long form mixes a hyphen and a blank, "Attribution-Share Alike", and still has to give
  // by-sa.
  QTest::newRow("long usage terms")
      << "Creative Commons Attribution-Share Alike 4.0" << F << "CC BY-SA 4.0"
      << "https://creativecommons.org/licenses/by-sa/4.0/";
  QTest::newRow("long non-commercial")
      << "Creative Commons Attribution-NonCommercial 3.0" << N << "CC BY-NC 3.0"
      << "https://creativecommons.org/licenses/by-nc/3.0/";
  QTest::newRow("short NC") << "CC BY-NC-SA 3.0" << N << "CC BY-NC-SA 3.0"
                            << "https://creativecommons.org/licenses/by-nc-sa/3.0/";
  QTest::newRow("GFDL") << "GFDL" << N << "GFDL"
                        << "";
  // The version and "or-later" are dropped, so this gives the same name as the GPL address in
  // urls_data().
  QTest::newRow("GPL") << "GPL-3.0-or-later" << N << "GPL"
                       << "";
  QTest::newRow("free art") << "Free Art License" << N << "Free Art License"
                            << "";
  // The word alone names neither a version nor Creative Commons, so it must not be read as CC BY.
  QTest::newRow("free attribution template") << "Attribution" << U << "Attribution"
                                             << "";
  QTest::newRow("BY-SA without version") << "CC BY-SA" << U << "CC BY-SA"
                                         << "";
  // The text after the version may change the terms, so it is not cut off to leave a free CC BY
  // 3.0; the whole text stays as the name.
  QTest::newRow("rubbish after version") << "CC BY 3.0 or whatever" << U << "CC BY 3.0 or whatever"
                                         << "";
  // Begins just like a free licence. Reading as far as 4.0 and stopping there would let
  // non-commercial music into the catalog.
  QTest::newRow("NC after the version") << "CC BY-SA 4.0 NC" << N << "CC BY-SA 4.0 NC"
                                        << "";
  // "nc" stands where "de" stands in cc-by-sa-3.0-de, so what follows the version has to be
  // checked for restrictions as well as for ports.
  QTest::newRow("machine name ending in nc") << "cc-by-sa-4.0-nc" << N << "cc-by-sa-4.0-nc"
                                             << "";
  // A valid port does not end the check: "de" is accepted, and the ND after it still makes the
  // licence not free.
  QTest::newRow("nd after a port") << "CC BY 3.0 de ND" << N << "CC BY 3.0 de ND"
                                   << "";
  QTest::newRow("NonCommercial spelled out after")
      << "CC BY 3.0 NonCommercial" << N << "CC BY 3.0 NonCommercial"
      << "";
  QTest::newRow("no derivatives in words")
      << "CC BY 4.0 (no derivatives)" << N << "CC BY 4.0 (no derivatives)"
      << "";
  // The restriction outweighs the free words, although "Public domain" comes first in the text.
  QTest::newRow("non-commercial in a free-looking text")
      << "Public domain, non-commercial use only" << N << "Public domain, non-commercial use only"
      << "";
  QTest::newRow("a port for 4.0 is none") << "CC BY 4.0 de" << U << "CC BY 4.0 de"
                                          << "";
  // Two letters are not enough; the port has to be a known one.
  QTest::newRow("two letters that are no port") << "CC BY-SA 3.0 xx" << U << "CC BY-SA 3.0 xx"
                                                << "";
  // Blanks alone count as no claim, so the name is empty and not three spaces.
  QTest::newRow("blank") << "   " << LicenseVerdict::Missing << ""
                         << "";
}

void TestLicenseNormalizer::names() {
  QFETCH(QString, text);
  QFETCH(LicenseVerdict, verdict);
  QFETCH(QString, name);
  QFETCH(QString, canonical);
  check_license(license_from_name(text), verdict, name, canonical);
}

// The slug and its version arrive as separate fields. The last column is what
// attribution_required() should say.
void TestLicenseNormalizer::openverse_slugs_data() {
  QTest::addColumn<QString>("slug");
  QTest::addColumn<QString>("version");
  QTest::addColumn<LicenseVerdict>("verdict");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("attribution");
  const auto F = LicenseVerdict::Free;
  const auto N = LicenseVerdict::NotFree;
  QTest::newRow("by 4.0") << "by"
                          << "4.0" << F << "CC BY 4.0" << true;
  QTest::newRow("by-sa 3.0") << "by-sa"
                             << "3.0" << F << "CC BY-SA 3.0" << true;
  QTest::newRow("cc0") << "cc0"
                       << "1.0" << F << "CC0 1.0" << false;
  // The mark has one version, so an empty version field is filled in as 1.0.
  QTest::newRow("pdm without version") << "pdm"
                                       << "" << F << "Public Domain Mark 1.0" << false;
  // Attribution is expected to be false here in spite of the "by" in the slug: in this table it is
  // true just for the free BY licences.
  QTest::newRow("by-nc-sa") << "by-nc-sa"
                            << "3.0" << N << "CC BY-NC-SA 3.0" << false;
  QTest::newRow("by-nd") << "by-nd"
                         << "2.0" << N << "CC BY-ND 2.0" << false;
  QTest::newRow("sampling+") << "sampling+"
                             << "1.0" << N << "CC Sampling+ 1.0" << false;
  QTest::newRow("upper case slug") << "BY-SA"
                                   << "4.0" << F << "CC BY-SA 4.0" << true;
  // An unknown slug is kept as the name, and the version beside it is not added to it.
  QTest::newRow("unknown slug") << "all-rights-reserved"
                                << "1.0" << LicenseVerdict::Unknown << "all-rights-reserved"
                                << false;
}

void TestLicenseNormalizer::openverse_slugs() {
  QFETCH(QString, slug);
  QFETCH(QString, version);
  QFETCH(LicenseVerdict, verdict);
  QFETCH(QString, name);
  QFETCH(bool, attribution);
  const License l = license_from_slug(slug, version);
  QCOMPARE(verdict_name(l.verdict), verdict_name(verdict));
  QCOMPARE(l.name, name);
  QCOMPARE(l.attribution_required(), attribution);
}

// Each row gives up to three claims about one work. An empty one counts as missing and does not
// stand against the others; claims that differ are settled or refused as a whole.
void TestLicenseNormalizer::combined_claims_data() {
  QTest::addColumn<QString>("short_name");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("url");
  QTest::addColumn<LicenseVerdict>("verdict");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("canonical");
  const auto F = LicenseVerdict::Free;
  const auto C = LicenseVerdict::Conflict;
  QTest::newRow("all three agree")
      << "CC BY-SA 4.0"
      << "cc-by-sa-4.0"
      << "https://creativecommons.org/licenses/by-sa/4.0" << F << "CC BY-SA 4.0"
      << "https://creativecommons.org/licenses/by-sa/4.0/";
  QTest::newRow("short name only, url missing")
      << "CC BY-SA 3.0"
      << ""
      << "" << F << "CC BY-SA 3.0"
      << "https://creativecommons.org/licenses/by-sa/3.0/";
  // A port in one claim and none in the other is no conflict: the more exact claim wins, and the
  // deed is the one for DE.
  QTest::newRow("port from the code") << "CC BY-SA 3.0"
                                      << "cc-by-sa-3.0-de"
                                      << "" << F << "CC BY-SA 3.0 DE"
                                      << "https://creativecommons.org/licenses/by-sa/3.0/de/";
  QTest::newRow("cc0 with deed url")
      << "CC0"
      << "cc0"
      << "http://creativecommons.org/publicdomain/zero/1.0/deed.en" << F << "CC0 1.0"
      << "https://creativecommons.org/publicdomain/zero/1.0/";
  QTest::newRow("public domain, no url") << "Public domain"
                                         << "pd"
                                         << "" << F << "Public domain"
                                         << "";
  // The mark is more exact than plain "Public domain", so its name and deed are taken over.
  QTest::newRow("public domain with the mark")
      << "Public domain"
      << "pd"
      << "https://creativecommons.org/publicdomain/mark/1.0/" << F << "Public Domain Mark 1.0"
      << "https://creativecommons.org/publicdomain/mark/1.0/";
  // Both are free, but the deeds differ and nothing tells which applies. The name shows both
  // sides, and the address is empty so that neither is presented as settled.
  QTest::newRow("version conflict")
      << "CC BY 4.0"
      << ""
      << "https://creativecommons.org/licenses/by/3.0/" << C << "CC BY 4.0 vs CC BY 3.0"
      << "";
  // BY-SA asks for share-alike and BY does not, so two free claims still conflict when the
  // families differ.
  QTest::newRow("family conflict") << "CC BY-SA 4.0"
                                   << "cc-by-4.0"
                                   << "" << C << "CC BY-SA 4.0 vs CC BY 4.0"
                                   << "";
  QTest::newRow("free name, non-free url")
      << "CC BY 3.0"
      << ""
      << "http://creativecommons.org/licenses/by-nc/3.0/" << C << "CC BY 3.0 vs CC BY-NC 3.0"
      << "";
  QTest::newRow("cc0 against by") << "CC0"
                                  << ""
                                  << "https://creativecommons.org/licenses/by/4.0/" << C
                                  << "CC0 1.0 vs CC BY 4.0"
                                  << "";
  // One claim that is not understood outweighs a free one: the result is unknown under that
  // claim's text, not CC BY 4.0.
  QTest::newRow("one unknown claim") << "Custom licence"
                                     << "cc-by-4.0"
                                     << "" << LicenseVerdict::Unknown << "Custom licence"
                                     << "";
  // The two texts differ but both are not free, so this is no conflict; the name comes from the
  // first claim.
  QTest::newRow("Commons' disguised NC") << "CC BY-SA 4.0 NC"
                                         << "cc-by-sa-4.0-nc"
                                         << "" << LicenseVerdict::NotFree << "CC BY-SA 4.0 NC"
                                         << "";
  // The same code beside a free short name is a conflict, since one side says free and the other
  // does not. Neither verdict is free, so both keep the work out.
  QTest::newRow("free short name, NC code") << "CC BY-SA 4.0"
                                            << "cc-by-sa-4.0-nc"
                                            << "" << C << "CC BY-SA 4.0 vs cc-by-sa-4.0-nc"
                                            << "";
  QTest::newRow("nothing") << ""
                           << ""
                           << "" << LicenseVerdict::Missing << ""
                           << "";
}

void TestLicenseNormalizer::combined_claims() {
  QFETCH(QString, short_name);
  QFETCH(QString, code);
  QFETCH(QString, url);
  QFETCH(LicenseVerdict, verdict);
  QFETCH(QString, name);
  QFETCH(QString, canonical);
  // The order matters for the name: in a conflict the earlier claim stands to the left of "vs", as
  // in "CC BY 4.0 vs CC BY 3.0".
  const License l = combine_licenses(
      {license_from_name(short_name), license_from_name(code), license_from_url(url)});
  QCOMPARE(verdict_name(l.verdict), verdict_name(verdict));
  QCOMPARE(l.name, name);
  QCOMPARE(l.url, canonical);
  // free() has to be false for unknown, missing and conflicting claims too, not just for those
  // known to be not free.
  QCOMPARE(l.free(), verdict == LicenseVerdict::Free);
}

QTEST_GUILESS_MAIN(TestLicenseNormalizer)
#include "test_license_normalizer.moc"
