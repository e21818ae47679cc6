#include "generator/shell_quote.h"

namespace sonvale::generator {

namespace {

bool plain(const QString& argument) {
  if (argument.isEmpty()) return false;
  for (const QChar c : argument) {
    const char16_t u = c.unicode();
    const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                      (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'.' ||
                      u == u'/' || u == u',' || u == u':' || u == u'=' || u == u'+' || u == u'@' ||
                      u == u'%';
    if (!safe) return false;
  }
  return true;
}

}  // namespace

// Single quotes keep everything literal in a POSIX shell; a single quote itself is closed,
// escaped and reopened.
QString shell_quote(const QString& argument) {
  if (plain(argument)) return argument;
  QString quoted = argument;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shell_command(const QStringList& arguments) {
  QStringList quoted;
  for (const QString& a : arguments) quoted << shell_quote(a);
  return quoted.join(QLatin1Char(' '));
}

}  // namespace sonvale::generator
