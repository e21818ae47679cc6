#pragma once
// The profile-adjusted quality score and the quality signal (green, yellow, red).

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/local_file_resolution.h"
#include "core/catalog/record.h"
#include "core/foundation/settings_store.h"

namespace sonvale {

struct ProfileScore {
  std::optional<double> score;  // 0-100; nothing without a base score
  QString reason;               // empty without a score
};

// The base `quality_score` adjusted by the weights of the profile `profile_key` (unknown
// keys use "general"); the reason names the profile in `lang`.
ProfileScore quality_profile_score(const Record& record, std::string_view profile_key,
                                   const QString& lang);

// The adjusted score alone, without its reason text.
std::optional<double> quality_profile_score_value(const Record& record,
                                                  std::string_view profile_key);

struct QualityThresholds {
  double green_min = 75.0;
  double yellow_min = 55.0;
  // From `quality_green_min` / `quality_yellow_min`; missing, null, empty or non-numeric
  // values give the defaults, a stored 0 stays 0.
  static QualityThresholds from_settings(const SettingsMap& settings);
};

enum class QualityLevel { Green, Yellow, Red };

struct QualitySignal {
  QualityLevel level = QualityLevel::Green;
  QString label;  // "Gruen" / "Green", "Gelb" / "Yellow", "Rot" / "Red"
  QString reason;
  // Rule path only: the record's file was found as a compressed variant at this path, which
  // the record should adopt (see local_file_resolution.h). Empty otherwise.
  QString adopted_path;
};

// Everything the quality signal depends on besides the record.
struct QualityContext {
  QString lang = QStringLiteral("en");
  std::string profile_key = "general";  // unknown keys score as "general"
  QualityThresholds thresholds;
  QString root;  // the working folder, for relative local paths
  // One refresh pass's folder listings; null tests the file system directly. Variants found
  // are also noted in it for adoption after the pass.
  FileExistenceCache* files = nullptr;
};

QString quality_level_label(QualityLevel level, const QString& lang);

// With a base score: the level of the profile score against the thresholds. Without one: the
// risk and warning rules, which test the record's local file.
QualitySignal quality_info(const Record& record, const QualityContext& context);

// The level of quality_info alone, for sorting and colours over many records: no texts are
// built, and the file is tested only when no other rule already makes the record red (so an
// adoption is noted only then).
QualityLevel quality_level(const Record& record, const QualityContext& context);

}  // namespace sonvale
