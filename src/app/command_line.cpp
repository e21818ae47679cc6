/*
 * Turns the command-line arguments into two switches and builds the German help text shown for
 * --help. Parsing prints nothing and reports no error: an argument it does not know is skipped.
 */
#include "app/command_line.h"

#include "core/foundation/build_constants.h"

namespace sonvale {

CommandLine parse_command_line(const QStringList& arguments) {
  CommandLine line;
  // Index 0 is the program's own name, so the walk starts at 1; an empty list also ends at once.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) line.help = true;
    if (a == QStringLiteral("--update-check")) line.update_check = true;
  }
  return line;
}

QString help_text(const QString& executable_name) {
  // The description column starts 17 characters after the executable's name.
  const auto usage = [&](const QString& option, const QString& description) -> QString {
    QString left = QStringLiteral("  ") + executable_name + option;
    // The padding lines up the descriptions: " --help" has 7 characters and gets 10 blanks, "
    // --update-check" has 15 and gets 2. An option of 17 or more characters would still get one
    // blank.
    const qsizetype column = 2 + executable_name.size() + 17;
    left += QString(std::max<qsizetype>(1, column - left.size()), QLatin1Char(' '));
    return left + description;
  };
  const QStringList lines{
      APP_NAME + QLatin1Char(' ') + APP_VERSION,
      QString(),
      QStringLiteral("Aufruf:"),
      usage(QString(), QStringLiteral("startet die grafische App")),
      usage(QStringLiteral(" --update-check"),
            QStringLiteral("startet die App und prüft sofort auf Updates")),
      usage(QStringLiteral(" --help"), QStringLiteral("zeigt diese Hilfe")),
      QString(),
      QStringLiteral(
          "Die Musikdaten liegen im waehlbaren Arbeitsordner unter assets\\music_cache."),
      QStringLiteral("Der aktuelle Arbeitsordner wird per ") + ROOT_HINT_NAME +
          QStringLiteral(" gemerkt."),
  };
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace sonvale
