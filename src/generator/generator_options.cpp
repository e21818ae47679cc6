/*
 * Turns the argument list into one ParsedOptions value. The parser walks the arguments once,
 * trying each as a flag and then looking it up in a table of setters that check and store its
 * value. It also notes which options belong to a search, and choose_mode uses that list after the
 * walk to pick the mode or report a conflict. The first problem ends the parse with a message in
 * error, while mode keeps its default Help, so callers must check ok() before they read mode.
 */
#include "generator/generator_options.h"

#include <cmath>
#include <functional>
#include <map>

namespace sonvale::generator {

namespace {

using Setter = std::function<QString(GeneratorOptions&, const QString&)>;

// The setters pass an empty option, so their text starts with " needs" and the parser puts the
// option name in front: "--max-mb needs a size in MB above 0, not "x"". All three arguments go
// into one arg() call, so a "%1" typed by the user is not replaced in turn.
QString number_error(const QString& option, const QString& value, const char* what) {
  return QStringLiteral("%1 needs %2, not \"%3\"").arg(option, QLatin1String(what), value);
}

// Reads a finite decimal number at or above `minimum`.
std::optional<double> parse_number(const QString& value, double minimum) {
  bool ok = false;
  const double number = value.trimmed().toDouble(&ok);
  // NaN compares false with any minimum and would slip through the range test, so the finiteness
  // test has to stand beside it.
  if (!ok || !std::isfinite(number) || number < minimum) return std::nullopt;
  return number;
}

// The member pointer lets one lambda fill any optional<double> option. Only the pointer `what` is
// captured, so the text must live as long as the table; string literals do.
Setter number_setter(std::optional<double> GeneratorOptions::*field, double minimum,
                     const char* what) {
  return [field, minimum, what](GeneratorOptions& o, const QString& value) -> QString {
    const auto number = parse_number(value, minimum);
    if (!number) return number_error(QString(), value, what);
    o.*field = *number;
    return {};
  };
}

// A setter returns an empty string on success, or the error text without the option name. The
// table is built on the first call and returned by reference, so that the find() and end() of two
// separate calls refer to the same map.
const std::map<QString, Setter>& valued_options() {
  static const std::map<QString, Setter> table = {
      {QStringLiteral("--max-tracks"),
       [](GeneratorOptions& o, const QString& value) -> QString {
         bool ok = false;
         const long long count = value.trimmed().toLongLong(&ok);
         if (!ok || count < 0) return number_error(QString(), value, "a whole number of 0 or more");
         o.max_tracks = count;
         return {};
       }},
      {QStringLiteral("--max-mb"),
       [](GeneratorOptions& o, const QString& value) -> QString {
         const auto mb = parse_number(value, 0.0);
         // parse_number accepts its minimum, so 0 gets past it and has to be refused here.
         if (!mb || *mb <= 0.0) return number_error(QString(), value, "a size in MB above 0");
         o.max_mb = *mb;
         return {};
       }},
      {QStringLiteral("--min-duration"),
       number_setter(&GeneratorOptions::min_duration, 0.0, "a number of seconds of 0 or more")},
      {QStringLiteral("--loopable-min-duration"),
       number_setter(&GeneratorOptions::loopable_min_duration, 0.0,
                     "a number of seconds of 0 or more")},
      {QStringLiteral("--search-profile"),
       [](GeneratorOptions& o, const QString& value) -> QString {
         // The leading space separates this text from the option name that the parser puts before
         // it.
         if (value.trimmed().isEmpty()) return QStringLiteral(" needs a profile key");
         o.search_profile = value.trimmed();
         return {};
       }},
      {QStringLiteral("--extra-query"),
       [](GeneratorOptions& o, const QString& value) -> QString {
         o.extra_query = value;
         return {};
       }},
  };
  return table;
}

// Sets a flag option; false when `name` is no flag.
bool set_flag(GeneratorOptions& o, const QString& name, bool& reuse, bool& help) {
  // Reuse and help go to the caller instead of straight into mode, because the mode can only be
  // settled once every argument has been seen.
  if (name == QStringLiteral("--reuse-json"))
    reuse = true;
  else if (name == QStringLiteral("--verbose"))
    o.verbose = true;
  else if (name == QStringLiteral("--reanalyze"))
    o.reanalyze = true;
  else if (name == QStringLiteral("--append-existing"))
    o.append_existing = true;
  else if (name == QStringLiteral("--help") || name == QStringLiteral("-h"))
    help = true;
  else
    return false;
  return true;
}

// Which mode the options ask for, or a usage error.
QString choose_mode(GeneratorOptions& o, bool reuse, const QStringList& search_only) {
  // For example, "--reuse-json --max-mb 25" gives "--reuse-json cannot be combined with --max-mb".
  if (reuse && !search_only.isEmpty())
    return QStringLiteral("--reuse-json cannot be combined with %1")
        .arg(search_only.join(QStringLiteral(", ")));
  if (reuse) {
    o.mode = GeneratorMode::ReuseJson;
    return {};
  }
  if (!search_only.isEmpty()) {
    // This tests whether the option was given, not its value: "--max-tracks 0" is accepted, while
    // "--max-mb 25" alone is refused.
    if (!o.max_tracks) return QStringLiteral("a search needs --max-tracks");
    o.mode = GeneratorMode::Search;
    return {};
  }
  return QStringLiteral("nothing to do: give --reuse-json or --max-tracks");
}

}  // namespace

double GeneratorOptions::min_duration_or_default() const {
  return min_duration.value_or(kDefaultMinDuration);
}

double GeneratorOptions::loopable_min_duration_or_default() const {
  // With "--min-duration 20" alone the loop limit is 20 as well; with neither option given both
  // are 10.
  return loopable_min_duration.value_or(min_duration_or_default());
}

ParsedOptions parse_generator_options(const QStringList& arguments) {
  ParsedOptions parsed;
  GeneratorOptions& o = parsed.options;
  bool reuse = false;
  bool help = false;
  QStringList search_only;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    std::optional<QString> inline_value;
    // Only the first "=" splits, so "--extra-query=a=b" has the value "a=b". "--max-mb=" has an
    // empty inline value, which its setter refuses; the next argument is not taken in its place.
    if (const qsizetype eq = name.indexOf(QLatin1Char('='));
        name.startsWith(QStringLiteral("--")) && eq > 0) {
      inline_value = name.mid(eq + 1);
      name = name.left(eq);
    }
    // A flag takes no value: "--verbose=1" skips this branch, is not found in the table and is
    // reported as an unknown argument.
    if (!inline_value && set_flag(o, name, reuse, help)) {
      // This flag has no effect on its own, but it counts as a search option and so conflicts with
      // --reuse-json.
      if (name == QStringLiteral("--append-existing")) search_only << name;
      continue;
    }
    const auto setter = valued_options().find(name);
    if (setter == valued_options().end()) {
      parsed.error = QStringLiteral("unknown argument \"%1\"").arg(arguments[i]);
      return parsed;
    }
    if (!inline_value && i + 1 >= arguments.size()) {
      parsed.error = QStringLiteral("%1 needs a value").arg(name);
      return parsed;
    }
    // The next argument is taken whatever it looks like, so "--extra-query --verbose" searches for
    // "--verbose". The check above keeps the index within the list.
    const QString value = inline_value ? *inline_value : arguments[++i];
    if (const QString problem = setter->second(o, value); !problem.isEmpty()) {
      parsed.error = name + problem;
      return parsed;
    }
    // The duration limits suit both modes, so they neither conflict with --reuse-json nor start a
    // search. The contains() test names a repeated option once in the conflict message; its last
    // value wins.
    if (name != QStringLiteral("--min-duration") &&
        name != QStringLiteral("--loopable-min-duration") && !search_only.contains(name))
      search_only << name;
  }
  // Help comes before choose_mode, so it works beside options that would conflict. It does not
  // hide an error found during the walk: "--help --bogus" still fails.
  if (help) {
    o.mode = GeneratorMode::Help;
    return parsed;
  }
  parsed.error = choose_mode(o, reuse, search_only);
  return parsed;
}

// The default of 10 seconds and the exit codes are plain text here and must be kept in step with
// kDefaultMinDuration and the kExit constants.
QString generator_usage() {
  return QStringLiteral(
      "Usage: build_music_library --reuse-json [--verbose] [--reanalyze]\n"
      "       build_music_library --max-tracks T --max-mb M [--append-existing] [--verbose]\n"
      "                           [--min-duration D] [--loopable-min-duration D]\n"
      "                           [--search-profile K] [--extra-query Q] [--reanalyze]\n"
      "\n"
      "Run it in the working folder; it reads and writes assets/music_cache there.\n"
      "\n"
      "  --reuse-json              analyse the catalog's tracks that have no analysis values yet,\n"
      "                            group matching fingerprints, and rewrite the catalog, the HTML\n"
      "                            page and every export\n"
      "  --reanalyze               recompute analysis values that are already present\n"
      "  --verbose                 one progress line per step and per track\n"
      "  --max-tracks T            search: add tracks until the catalog holds T records\n"
      "  --max-mb M                search: largest new track in MB\n"
      "  --append-existing         search: accepted for compatibility; a search always keeps\n"
      "                            every existing record, with or without it\n"
      "  --min-duration D          shortest track in seconds (default 10)\n"
      "  --loopable-min-duration D shortest loop candidate in seconds (default: --min-duration)\n"
      "  --search-profile K        search: the search profile\n"
      "  --extra-query Q           search: words added to the profile's query\n"
      "  --help, -h                this text\n"
      "\n"
      "A search downloads for at most 3 hours; a download slower than 1 KiB/s over 30 s, or\n"
      "longer than 15 minutes, is given up. Downloads only go to public addresses.\n"
      "\n"
      "Exit codes: 0 done, 1 failed, 2 usage error, 3 no source reachable, 4 catalog "
      "unreadable.\n");
}

}  // namespace sonvale::generator
