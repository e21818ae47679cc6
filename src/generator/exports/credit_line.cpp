/*
 * Turns a record into one sentence of credit in two steps: record_credit_line collects the field
 * texts and settles the licence facts, then credit_line joins them, with fixed wording for a
 * missing title, page or licence.
 */
#include "generator/exports/credit_line.h"

#include <QUrl>

#include "generator/licenses/license_normalizer.h"

namespace sonvale::generator {

namespace {

// simplified() also turns inner line breaks into single blanks, which keeps the credit on one
// line.
QString text_of(const Record& record, std::string_view field) {
  return QString::fromStdString(python_str(json::member(record, field))).simplified();
}

}  // namespace

QString credit_line(const CreditFacts& f) {
  QString line = u'"' + (f.title.isEmpty() ? QStringLiteral("Untitled") : f.title) + u'"';
  if (!f.creator.isEmpty()) line += QStringLiteral(" by ") + f.creator;
  line += f.page_url.isEmpty() ? QStringLiteral(" (no source page)")
                               : QStringLiteral(" (") + f.page_url + u')';
  if (!f.source.isEmpty()) line += QStringLiteral(", via ") + f.source;
  line += QStringLiteral(", ");
  // Without a licence name the sentence ends here, so a licence address or attribution flag has no
  // effect.
  if (f.license_name.isEmpty()) return line + QStringLiteral("licence not given.");
  if (f.attribution_required) line += QStringLiteral("licensed under ");
  line += f.license_name;
  if (!f.license_url.isEmpty()) line += QStringLiteral(" (") + f.license_url + u')';
  return line + u'.';
}

QString record_credit_line(const Record& record) {
  CreditFacts f;
  f.title = text_of(record, "title");
  f.creator = text_of(record, "creator");
  // Only a web address is a source page a reader can follow.
  const QString page = text_of(record, "page_url");
  if (const QUrl url(page); url.isValid() &&
                            (url.scheme() == u"http" || url.scheme() == u"https") &&
                            !url.host().isEmpty())
    f.page_url = page;
  f.source = text_of(record, "source");
  f.license_name = text_of(record, "license");
  const QString url = text_of(record, "license_url");
  search::License l = search::license_from_url(url);
  if (l.url.isEmpty()) l = search::license_from_name(f.license_name);
  // Filled only after the lookup by name above, and before names_restriction reads it below.
  if (f.license_name.isEmpty()) f.license_name = l.name;
  // The recognised deed wins; an address that leads to no known licence is kept as the record
  // gives it.
  f.license_url = l.url.isEmpty() ? url : l.url;
  f.attribution_required = l.attribution_required() && !search::names_restriction(f.license_name);
  return credit_line(f);
}

}  // namespace sonvale::generator
