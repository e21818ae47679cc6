#pragma once
// What the analysis and scoring windows need from the application besides the dialogs: the
// records, the scoring context, the settings, the table's refresh, a background job, a
// reload and a generator run. The main window implements it (install_analysis.cpp); nothing
// here holds a record across a reload.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "core/analysis/analysis_table.h"
#include "core/foundation/result.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/scoring/quality.h"

class QWidget;

namespace sonvale {

class AnalysisHost {
 public:
  virtual ~AnalysisHost() = default;

  virtual QString lang() const = 0;
  QString t(std::string_view key) const;

  // All records in catalog order; the action records (selected, else visible, else all).
  virtual RecordList all_records() const = 0;
  virtual RecordList action_records() const = 0;

  // The current profile, thresholds, language and working folder.
  virtual QualityContext quality_context() const = 0;
  // Makes `key` the current profile in memory and filters, sorts and redraws the table.
  virtual void set_quality_profile(const std::string& key) = 0;
  // Redraws the table's rows after the thresholds changed (the order stays).
  virtual void quality_rules_changed() = 0;

  virtual SettingsMap& settings() = 0;
  // Writes the settings file now; the message names the file.
  virtual Result<void> save_settings() = 0;

  // A result-table window over the main window.
  virtual void show_table(const QString& title, const AnalysisTable& table) = 0;

  // Runs `work` off the event loop, one background write at a time, and then `done` on the
  // event loop with its result (a path or a count, or the reason it failed).
  using Work = std::function<Result<QString>()>;
  using Done = std::function<void(const Result<QString>&)>;
  virtual void run_job(const QString& label, Work work, Done done) = 0;

  // Reads the catalog again (every record pointer is gone afterwards) and runs the generator.
  virtual void reload_catalog() = 0;
  virtual void run_builder(const QStringList& args) = 0;

  // The parent of child windows; null without a window.
  virtual QWidget* window() const = 0;
};

inline QString AnalysisHost::t(std::string_view key) const { return text(lang(), key); }

}  // namespace sonvale
