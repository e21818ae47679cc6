#include "generator/shell_quote.h"

namespace sonvale::generator {

// Command Prompt: double quotes around anything with blanks or special characters; file names
// cannot hold a double quote, and one inside other text is doubled as the C runtime expects.
QString shell_quote(const QString& argument) {
  static const QString special = QStringLiteral(" \t&|<>^()\"%!,;=");
  bool needs = argument.isEmpty();
  for (const QChar c : argument) needs = needs || special.contains(c);
  if (!needs) return argument;
  QString quoted = argument;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString shell_command(const QStringList& arguments) {
  QStringList quoted;
  for (const QString& a : arguments) quoted << shell_quote(a);
  return quoted.join(QLatin1Char(' '));
}

}  // namespace sonvale::generator
