/*
 * Reduces licence claims given as an address, a name or a slug to one License form and decides
 * whether each is free. Each entry point parses its text into family, version and port, and finish
 * derives the verdict, name and address from those three. The result then passes through
 * refuse_restricted, which looks at the raw text again and can only make the outcome stricter.
 * combine_licenses merges the claims about one track and runs finish again on the merged parts.
 * Text that the parsers don't fully understand becomes Unknown instead of being matched to the
 * nearest licence.
 */
#include "generator/licenses/license_normalizer.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace sonvale::search {

namespace {

// Versions are compared as exact text, so "3" or "3.00" is not a version.
const QSet<QString>& known_versions() {
  static const QSet<QString> v = {QStringLiteral("1.0"), QStringLiteral("2.0"),
                                  QStringLiteral("2.1"), QStringLiteral("2.5"),
                                  QStringLiteral("3.0"), QStringLiteral("4.0")};
  return v;
}

// This list alone opens the way to a Free verdict: finish marks any family outside it NotFree, and
// an empty one too.
bool is_free_family(const QString& f) {
  return f == u"cc0" || f == u"pdm" || f == u"pd" || f == u"by" || f == u"by-sa";
}

bool is_cc_family(const QString& f) {
  static const QSet<QString> cc = {
      QStringLiteral("by"),       QStringLiteral("by-sa"),     QStringLiteral("by-nc"),
      QStringLiteral("by-nd"),    QStringLiteral("by-nc-sa"),  QStringLiteral("by-nc-nd"),
      QStringLiteral("sampling"), QStringLiteral("sampling+"), QStringLiteral("nc-sampling+"),
      QStringLiteral("sa"),       QStringLiteral("nc"),        QStringLiteral("nd"),
      QStringLiteral("nc-sa"),    QStringLiteral("nd-nc"),     QStringLiteral("devnations")};
  return cc.contains(f);
}

// The jurisdictions Creative Commons ported its licences to. Ports exist for the versions up to
// 3.0 only; 4.0 is international.
bool valid_port(const QString& p, const QString& version) {
  static const QSet<QString> ports = [] {
    QSet<QString> set;
    for (const char* code :
         {"ar", "at", "au", "az",  "be", "bg", "br", "ca", "ch", "cl", "cn", "co", "cr",
          "cz", "de", "dk", "ec",  "ee", "eg", "es", "fi", "fr", "ge", "gr", "gt", "hk",
          "hr", "hu", "ie", "igo", "il", "in", "it", "jo", "jp", "kr", "lu", "mk", "mt",
          "mx", "my", "nl", "no",  "nz", "pe", "ph", "pl", "pr", "pt", "ro", "rs", "scotland",
          "se", "sg", "si", "sk",  "th", "tw", "ug", "uk", "us", "ve", "vn", "za"})
      set.insert(QString::fromLatin1(code));
    return set;
  }();
  // A port needs a version before it can be judged: "de" is valid with "3.0", but not with "4.0"
  // or with no version.
  return ports.contains(p) && !version.isEmpty() && version != u"4.0";
}

}  // namespace

bool names_restriction(const QString& raw) {
  // The text is cut into whole words, so the letters "nc" inside a longer word don't count, while
  // "cc-by-nc-4.0" yields "nc" as a word of its own.
  static const QRegularExpression separators(QStringLiteral("[^a-z0-9+]+"));
  const QStringList t = raw.toLower().split(separators, Qt::SkipEmptyParts);
  static const QSet<QString> single = {QStringLiteral("nc"),
                                       QStringLiteral("nd"),
                                       QStringLiteral("noncommercial"),
                                       QStringLiteral("noderivs"),
                                       QStringLiteral("noderivatives"),
                                       QStringLiteral("noderivative"),
                                       QStringLiteral("ncsa"),
                                       QStringLiteral("ncnd")};
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (single.contains(t[i])) return true;
    // Spellings such as "non-commercial" and "no derivatives" arrive as two words, so each word is
    // also checked with its successor. value() returns an empty string past the end, which matches
    // neither pair.
    const QString next = t.value(i + 1);
    if (t[i] == u"non" && next == u"commercial") return true;
    if (t[i] == u"no" && next.startsWith(u"deriv")) return true;
  }
  return false;
}

namespace {

// No text that names a restriction is free, whatever else it says. The family is dropped so
// that no later merge of claims can make it free again.
License refuse_restricted(License l, const QString& raw) {
  // Missing stays Missing, and NotFree keeps the standard name and address it already has. A Free
  // result can be caught here when the restriction stands outside the parsed parts, for example an
  // address for CC BY 4.0 with "nc" in its query.
  const bool open = l.verdict == LicenseVerdict::Free || l.verdict == LicenseVerdict::Unknown;
  if (open && names_restriction(raw)) {
    l.verdict = LicenseVerdict::NotFree;
    // With no family, this claim differs from a "by" claim in combine_licenses and gives a
    // conflict; if it merges with a claim that also has no family, finish still answers NotFree.
    l.family.clear();
    l.name = raw.trimmed();
    l.url.clear();
  }
  return l;
}

// "by-nd-nc" and "nc-by" name the same licences as "by-nc-nd" and "by-nc".
QString canonical_family(QStringList parts) {
  // Sampling families keep the order they were given in, because "nc-sampling+" is looked up in
  // exactly that form.
  if (parts.contains(QStringLiteral("sampling+")) || parts.contains(QStringLiteral("sampling")))
    return parts.join(QLatin1Char('-'));
  // removeAll also takes out repeats, and whatever remains afterwards is a word this function
  // doesn't know. The empty result then makes the callers answer Unknown. The known parts are put
  // back in fixed order, so "nd-nc-by" becomes "by-nc-nd".
  const bool by = parts.removeAll(QStringLiteral("by")) > 0;
  const bool nc = parts.removeAll(QStringLiteral("nc")) > 0;
  const bool nd = parts.removeAll(QStringLiteral("nd")) > 0;
  const bool sa = parts.removeAll(QStringLiteral("sa")) > 0;
  if (!parts.isEmpty()) return {};
  QStringList out;
  if (by) out << QStringLiteral("by");
  if (nc) out << QStringLiteral("nc");
  if (nd) out << QStringLiteral("nd");
  if (sa) out << QStringLiteral("sa");
  return out.join(QLatin1Char('-'));
}

License unknown(const QString& raw) {
  License l;
  // The difference matters when claims are merged: Missing is ignored there, while an Unknown
  // without a family decides the result.
  l.verdict = raw.trimmed().isEmpty() ? LicenseVerdict::Missing : LicenseVerdict::Unknown;
  l.name = raw.trimmed();
  return l;
}

QString upper_family(const QString& family) {
  if (family == u"sampling+") return QStringLiteral("Sampling+");
  if (family == u"nc-sampling+") return QStringLiteral("NC-Sampling+");
  if (family == u"sampling") return QStringLiteral("Sampling");
  return family.toUpper();
}

// Fills verdict, name and url from family, version and port.
License finish(License l) {
  // A reference into the local copy, so family must not be changed while the branches below still
  // test it.
  const QString& f = l.family;
  if (f == u"cc0") {
    // An unversioned CC0 claim is completed to 1.0, as is the Public Domain Mark below, so both
    // get an address and can be Free. CC BY gets no such default.
    if (l.version.isEmpty()) l.version = QStringLiteral("1.0");
    l.name = QStringLiteral("CC0 ") + l.version;
    l.url = QStringLiteral("https://creativecommons.org/publicdomain/zero/") + l.version + u'/';
  } else if (f == u"pdm") {
    if (l.version.isEmpty()) l.version = QStringLiteral("1.0");
    l.name = QStringLiteral("Public Domain Mark ") + l.version;
    l.url = QStringLiteral("https://creativecommons.org/publicdomain/mark/") + l.version + u'/';
  } else if (f == u"pd") {
    l.name = QStringLiteral("Public domain");
  } else if (is_cc_family(f)) {
    l.name = QStringLiteral("CC ") + upper_family(f);
    // The address needs a version in its path, so without one only the name is set. Family "by",
    // version "3.0" and port "de" give the name "CC BY 3.0 DE" and a path ending in "by/3.0/de/".
    if (!l.version.isEmpty()) {
      l.name += u' ' + l.version;
      l.url = QStringLiteral("https://creativecommons.org/licenses/") + f + u'/' + l.version + u'/';
      if (!l.port.isEmpty()) {
        l.name += u' ' + l.port.toUpper();
        l.url += l.port + u'/';
      }
    }
  } else if (f == u"gfdl") {
    l.name = QStringLiteral("GFDL");
  } else if (f == u"gpl") {
    l.name = QStringLiteral("GPL");
  } else if (f == u"fal") {
    l.name = QStringLiteral("Free Art License");
  }
  // The verdict is worked out afresh on every call, so a merged licence doesn't keep the verdict
  // of the claim it started from.
  if (!is_free_family(f)) {
    l.verdict = LicenseVerdict::NotFree;
  } else if ((f == u"by" || f == u"by-sa") && l.version.isEmpty()) {
    // Without a version there is no deed to credit against; a person has to look.
    l.verdict = LicenseVerdict::Unknown;
  } else {
    l.verdict = LicenseVerdict::Free;
  }
  return l;
}

License make(const QString& family, const QString& version = {}, const QString& port = {}) {
  License l;
  l.family = family;
  l.version = version;
  l.port = port;
  return finish(l);
}

bool is_version(const QString& t) { return known_versions().contains(t); }

// Words that long or decorated names add without changing the licence.
bool is_filler(const QString& t) {
  static const QSet<QString> filler = {
      QStringLiteral("cc"),       QStringLiteral("creative"),      QStringLiteral("commons"),
      QStringLiteral("license"),  QStringLiteral("licence"),       QStringLiteral("licensed"),
      QStringLiteral("unported"), QStringLiteral("international"), QStringLiteral("generic"),
      QStringLiteral("migrated"), QStringLiteral("alike")};
  return filler.contains(t);
}

// Two kinds of empty result: a null string means the word is not recognised and the claim becomes
// Unknown, while an empty but non-null string means the word is known and adds nothing. The caller
// tells them apart with isNull().
QString family_token(const QString& t) {
  if (t == u"by" || t == u"attribution") return QStringLiteral("by");
  if (t == u"sa" || t == u"share" || t == u"sharealike") return QStringLiteral("sa");
  if (t == u"nc" || t == u"noncommercial" || t == u"non") return QStringLiteral("nc");
  if (t == u"commercial") return QStringLiteral("");  // second half of "non commercial"
  if (t == u"nd" || t == u"noderivs" || t == u"noderivatives" || t == u"no" ||
      t == u"derivatives" || t == u"derivs")
    return QStringLiteral("nd");
  if (t == u"sampling") return QStringLiteral("sampling");
  if (t == u"sampling+" || t == u"samplingplus") return QStringLiteral("sampling+");
  return {};
}

// Reads family words up to the first version, and after it only more versions, filler or a port.
// "CC BY-SA 3.0 de" gives the parts by and sa, version 3.0 and port de.
License cc_from_tokens(const QStringList& tokens, const QString& raw) {
  QStringList parts;
  QString version;
  QString port;
  for (const QString& t : tokens) {
    if (!version.isEmpty()) {
      // After the version: further versions ("3.0,2.5") or one port.
      if (is_version(t) || is_filler(t)) continue;
      if (port.isEmpty() && valid_port(t, version)) {
        port = t;
        continue;
      }
      // A second port or any other word after the version could change the terms, so the whole
      // claim becomes Unknown.
      return unknown(raw);
    }
    if (is_version(t)) {
      version = t;
      continue;
    }
    if (is_filler(t)) continue;
    const QString f = family_token(t);
    if (f.isNull()) return unknown(raw);
    if (!f.isEmpty() && !parts.contains(f)) parts << f;
  }
  // "no derivatives" and "non commercial" give the same part twice; contains() above folds it.
  const QString family = canonical_family(parts);
  // A claim of filler words only, such as "Creative Commons", has no parts and ends here.
  if (family.isEmpty() || !is_cc_family(family)) return unknown(raw);
  return make(family, version, port);
}

}  // namespace

bool License::attribution_required() const { return family == u"by" || family == u"by-sa"; }

namespace {

License url_claim(const QString& raw) {
  QString text = raw.trimmed().toLower();
  if (text.isEmpty()) return unknown(raw);
  // Addresses without a scheme get https first, since QUrl would otherwise read the host as part
  // of the path.
  if (text.startsWith(u"//")) text.prepend(QStringLiteral("https:"));
  if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
  const QUrl url(text);
  if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) return unknown(raw);
  QString host = url.host();
  if (host.startsWith(u"www.")) host = host.mid(4);
  QStringList segs = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Trailing page names are removed so that the positions used below hold:
  // "licenses/by-sa/3.0/de/deed.en" leaves the family at 1, the version at 2 and the port at 3.
  while (!segs.isEmpty() &&
         (segs.last().startsWith(u"deed") || segs.last().startsWith(u"legalcode") ||
          segs.last() == u"rdf" || segs.last().startsWith(u"index.")))
    segs.removeLast();
  if (host == u"gnu.org") {
    const QString path = segs.join(QLatin1Char('/'));
    if (path.contains(u"fdl")) return make(QStringLiteral("gfdl"));
    // "lgpl" contains "gpl", so it lands in the same family; both are refused anyway.
    if (path.contains(u"gpl")) return make(QStringLiteral("gpl"));
    return unknown(raw);
  }
  if (host == u"artlibre.org") return make(QStringLiteral("fal"));
  if (host != u"creativecommons.org" || segs.isEmpty()) return unknown(raw);

  // value() gives an empty string when the path is shorter. An empty version is let through, and
  // finish then decides whether the family can do without one.
  const QString version = segs.value(2);
  if (!version.isEmpty() && !is_version(version)) return unknown(raw);
  if (segs[0] == u"publicdomain") {
    if (segs.size() == 1) return make(QStringLiteral("pd"));
    if (segs.size() > 3) return unknown(raw);
    if (segs[1] == u"zero") return make(QStringLiteral("cc0"), version);
    if (segs[1] == u"mark") return make(QStringLiteral("pdm"), version);
    return unknown(raw);
  }
  if (segs[0] != u"licenses" || segs.size() < 2 || segs.size() > 4) return unknown(raw);
  if (segs[1] == u"publicdomain" && segs.size() == 2) {
    License l = make(QStringLiteral("pd"));
    // finish sets no address for plain public domain, so the one this claim came with is put in by
    // hand.
    l.url = QStringLiteral("https://creativecommons.org/licenses/publicdomain/");
    return l;
  }
  if (segs[1] == u"mark") return make(QStringLiteral("pdm"), version);
  const QString port = segs.value(3);
  // A fourth segment that is no valid port makes the claim Unknown; it is not silently dropped.
  if (!port.isEmpty() && !valid_port(port, version)) return unknown(raw);
  const QString family = canonical_family(segs[1].split(QLatin1Char('-'), Qt::SkipEmptyParts));
  if (family.isEmpty() || !is_cc_family(family)) return unknown(raw);
  return make(family, version, port);
}

License name_claim(const QString& raw) {
  QString text = raw.trimmed().toLower();
  if (text.isEmpty()) return unknown(raw);
  // Dots and plus signs are not separators, so "4.0" and "sampling+" stay whole, while
  // "cc-by-sa-3.0-de" and "CC BY-SA 3.0 de" give the same words.
  static const QRegularExpression separators(QStringLiteral("[\\s_,/()-]+"));
  const QStringList tokens = text.split(separators, Qt::SkipEmptyParts);
  const QString joined = tokens.join(QLatin1Char(' '));
  static const QRegularExpression cc0(
      QStringLiteral("^(cc0|cc zero|cc 0)( (\\d\\.\\d)| universal| public domain dedication)*$"));
  // Group 3 is empty when the name carries no version, and finish then fills in 1.0. CC0 has to be
  // matched before the word parser, which knows no "cc0" or "zero".
  if (const auto m = cc0.match(joined); m.hasMatch())
    return make(QStringLiteral("cc0"), m.captured(3));
  static const QRegularExpression pdm(QStringLiteral("^(pdm|public domain mark)( (\\d\\.\\d))?$"));
  if (const auto m = pdm.match(joined); m.hasMatch())
    return make(QStringLiteral("pdm"), m.captured(3));
  if (joined == u"pd" || joined == u"cc pd" || joined == u"public domain" ||
      joined == u"publicdomain")
    return make(QStringLiteral("pd"));
  // A prefix is enough here, because a trailing version such as "GFDL 1.2" doesn't change the
  // refusal.
  if (joined.startsWith(u"gfdl") || joined.startsWith(u"gnu free documentation"))
    return make(QStringLiteral("gfdl"));
  if (joined.startsWith(u"gpl") || joined.startsWith(u"lgpl") ||
      joined.startsWith(u"gnu general public") || joined.startsWith(u"gnu lesser general public"))
    return make(QStringLiteral("gpl"));
  if (joined == u"fal" || joined == u"lal" || joined.startsWith(u"free art licen"))
    return make(QStringLiteral("fal"));
  // Only names that start with one of these words are read word by word; a name starting with
  // anything else is Unknown.
  if (!tokens.isEmpty() && (tokens[0] == u"cc" || tokens[0] == u"creative" || tokens[0] == u"nc" ||
                            tokens[0] == u"by" || tokens[0].startsWith(u"sampling")))
    return cc_from_tokens(tokens, raw);
  return unknown(raw);
}

// The version comes separately: "by-sa" with "4.0" gives "CC BY-SA 4.0". An empty slug counts as
// Missing even if a version is given, and an unrecognised version makes the claim Unknown, with
// both texts kept in its name.
License slug_claim(const QString& slug, const QString& version) {
  const QString s = slug.trimmed().toLower();
  if (s.isEmpty()) return unknown(slug);
  const QString v = version.trimmed();
  if (!v.isEmpty() && !is_version(v)) return unknown(slug + u' ' + v);
  if (s == u"cc0") return make(QStringLiteral("cc0"), v);
  if (s == u"pdm") return make(QStringLiteral("pdm"), v);
  const QString family = canonical_family(s.split(QLatin1Char('-'), Qt::SkipEmptyParts));
  if (family.isEmpty() || !is_cc_family(family)) return unknown(slug);
  return make(family, v);
}

}  // namespace

License license_from_url(const QString& url) { return refuse_restricted(url_claim(url), url); }
License license_from_name(const QString& name) { return refuse_restricted(name_claim(name), name); }
License license_from_slug(const QString& slug, const QString& version) {
  return refuse_restricted(slug_claim(slug, version), slug);
}

License combine_licenses(const std::vector<License>& claims) {
  std::vector<License> present;
  for (const License& c : claims)
    if (c.verdict != LicenseVerdict::Missing) present.push_back(c);
  if (present.empty()) return License{};
  // One claim that nobody could read outweighs all the others, even Free ones. An Unknown that has
  // a family, such as "CC BY" without a version, stays in, because another claim may supply the
  // version: together with CC BY 4.0 it becomes Free.
  for (const License& c : present)
    if (c.verdict == LicenseVerdict::Unknown && c.family.isEmpty()) return c;
  License merged = present.front();
  QString url_hint = merged.url;
  for (std::size_t i = 1; i < present.size(); ++i) {
    const License& c = present[i];
    const bool public_domain_pair = (merged.family == u"pd" || merged.family == u"pdm") &&
                                    (c.family == u"pd" || c.family == u"pdm");
    // An empty version or port contradicts nothing. Each claim is compared with the merged state
    // so far, so a version taken from the second claim is also held against the third.
    const bool differ =
        (merged.family != c.family && !public_domain_pair) ||
        (!merged.version.isEmpty() && !c.version.isEmpty() && merged.version != c.version) ||
        (!merged.port.isEmpty() && !c.port.isEmpty() && merged.port != c.port);
    if (differ) {
      License conflict;
      conflict.verdict = LicenseVerdict::Conflict;
      conflict.name = merged.name + QStringLiteral(" vs ") + c.name;
      return conflict;
    }
    if (c.family == u"pdm") merged.family = c.family;  // the mark is the more specific claim
    if (merged.version.isEmpty()) merged.version = c.version;
    if (merged.port.isEmpty()) merged.port = c.port;
    if (url_hint.isEmpty()) url_hint = c.url;
  }
  // Verdict and name must be derived again, since the merge may have added a version or turned
  // "pd" into "pdm".
  merged = finish(merged);
  // This helps plain public domain, for which finish sets no address: a bare name merged with the
  // legacy public-domain address keeps that address.
  if (merged.url.isEmpty()) merged.url = url_hint;
  return merged;
}

QString license_skip_category(const License& l) {
  // The switch has no default, so compilers that check enum switches can point out a new verdict
  // without a category.
  switch (l.verdict) {
    case LicenseVerdict::Free:
      return {};
    case LicenseVerdict::NotFree:
      return QStringLiteral("licence not free");
    case LicenseVerdict::Unknown:
      return QStringLiteral("licence unknown");
    case LicenseVerdict::Missing:
      return QStringLiteral("licence missing");
    case LicenseVerdict::Conflict:
      return QStringLiteral("licence conflict");
  }
  return {};
}

QString license_skip_reason(const License& l) {
  // A refusal with a name reads "licence not free: CC BY-NC 4.0"; without one the category stands
  // alone, with no dangling colon.
  if (l.verdict == LicenseVerdict::Missing || l.name.isEmpty()) return license_skip_category(l);
  return license_skip_category(l) + QStringLiteral(": ") + l.name;
}

}  // namespace sonvale::search
