#pragma once
// Version numbers of releases and the dates they were published.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace sonvale {

// The numbers of a version text: every "-" read as ".", each piece reduced to its decimal
// digits, pieces without digits dropped; no number at all gives ("0"). Each number is kept as
// its digits without leading zeros, so a remote version of any length compares exactly.
QStringList version_tuple(const QString& value);

// Compares two version tuples number by number from the left; a prefix is the older one.
// Negative when a < b, 0 when equal, positive when a > b.
int compare_version_tuples(const QStringList& a, const QStringList& b);
bool version_is_newer(const QString& candidate, const QString& current);

// The first 10 characters read as an ISO calendar date (YYYY-MM-DD); anything else: nothing.
std::optional<QDate> parse_release_date(const QString& value);

}  // namespace sonvale
