#pragma once
// The generator's command line, parsed once into one value that every mode reads.

#include <QString>
#include <QStringList>
#include <optional>

namespace sonvale::generator {

enum class GeneratorMode {
  Help,       // --help / -h: print the usage and exit 0
  ReuseJson,  // --reuse-json: analyse what is missing, rebuild the page and the exports
  Search,     // --max-tracks ...: find and download more music
};

struct GeneratorOptions {
  GeneratorMode mode = GeneratorMode::Help;
  bool verbose = false;
  bool reanalyze = false;               // recompute analysis values that are already present
  bool append_existing = false;         // accepted and ignored: a search never drops a record
  std::optional<long long> max_tracks;  // wanted total number of records
  std::optional<double> max_mb;         // largest new track in MiB
  std::optional<double> min_duration;   // seconds
  std::optional<double> loopable_min_duration;
  QString search_profile;  // empty: the "custom" profile, no key given
  QString extra_query;

  // The duration limits the analysis judges against (`long_enough`, loop candidates).
  double min_duration_or_default() const;
  double loopable_min_duration_or_default() const;
};

inline constexpr double kDefaultMinDuration = 10.0;

struct ParsedOptions {
  GeneratorOptions options;
  QString error;  // not empty: a usage error, exit code 2
  bool ok() const { return error.isEmpty(); }
};

// Parses the arguments after the program name. Options take their value as the next argument
// or after "=" ("--max-mb=25").
ParsedOptions parse_generator_options(const QStringList& arguments);

QString generator_usage();

// Exit codes shared by every mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoSource = 3;
inline constexpr int kExitBadCatalog = 4;

}  // namespace sonvale::generator
