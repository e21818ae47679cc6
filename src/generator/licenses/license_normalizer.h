#pragma once
// One name and one deed address for the licence claims of every source, and the decision
// whether a track under that licence may be downloaded.
//
// Only CC0, public-domain marks and dedications, CC BY and CC BY-SA (any version or port) are
// free enough to take; everything else is refused and the reason counted.

#include <QString>
#include <vector>

namespace sonvale::search {

enum class LicenseVerdict {
  Free,      // may be downloaded
  NotFree,   // a recognised licence that restricts use (NC, ND, Sampling+, GFDL, GPL, ...)
  Unknown,   // a claim that names no licence this program recognises
  Missing,   // no claim at all
  Conflict,  // claims that name different licences
};

struct License {
  LicenseVerdict verdict = LicenseVerdict::Missing;
  QString
      family;  // "cc0", "pdm", "pd", "by", "by-sa", "by-nc", ..., "gfdl", "gpl"; empty if unknown
  QString version;  // "4.0", "3.0", ...; empty when the claim gave none
  QString port;     // jurisdiction, lower case ("de", "us"); empty for the international licence
  QString name;  // "CC BY-SA 4.0", "CC0 1.0", "Public Domain Mark 1.0", "Public domain", or the raw
                 // claim
  QString url;   // canonical deed address; empty for plain public domain and for unknown claims

  bool free() const { return verdict == LicenseVerdict::Free; }
  // CC BY and CC BY-SA ask for a credit line; the public-domain tools do not.
  bool attribution_required() const;
};

// A licence address in any of the forms the sources send (http or https, with or without
// "www.", trailing slash, "deed.xx" or "legalcode", legacy paths, jurisdiction ports).
License license_from_url(const QString& url);
// A short name such as "CC BY-SA 4.0", "CC0", "Public domain", "GFDL", "CC BY-SA 3.0 de",
// or a machine name such as "cc-by-sa-3.0-de", "cc0", "pd", "cc-pd".
License license_from_name(const QString& name);
// An Openverse slug ("by-sa", "cc0", "pdm", "sampling+") with its version.
License license_from_slug(const QString& slug, const QString& version);

// Whether a licence text names a non-commercial or no-derivatives element anywhere, in any
// spelling ("NC", "ND", "NonCommercial", "non-commercial", "NoDerivs", "no derivatives"): such a
// licence is never free to use, whatever else its text says.
bool names_restriction(const QString& license_text);

// Several claims about one track: missing claims are ignored, claims that agree are merged
// (the most specific version and port win), claims that disagree make a conflict.
License combine_licenses(const std::vector<License>& claims);

// The words of the closing summary and of the verbose decision line for a refused licence.
QString license_skip_reason(const License& license);
// The bucket a refused licence is counted in: "licence not free", "licence unknown", ...
QString license_skip_category(const License& license);

}  // namespace sonvale::search
