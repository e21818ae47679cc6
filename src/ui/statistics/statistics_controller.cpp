/*
 * Opens statistics windows for a set of records and keeps them current when the catalog is
 * reloaded. show_stats picks the records, builds a first report and gives the window a callback
 * for later ones. That callback holds identity aliases, not record pointers. On the session's
 * reload signal each window still open runs it, which goes through records_in and build_report
 * again.
 */
#include "ui/statistics/statistics_controller.h"

#include <algorithm>

#include "core/foundation/paths.h"
#include "core/scoring/quality.h"
#include "core/scoring/quality_profiles.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "core/statistics/stats_report.h"
#include "ui/statistics/stats_window.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

StatisticsController::StatisticsController(const ControllerContext& context) : c_(context) {
  c_.commands.define(CommandId::show_stats, [this] { show_stats(QStringLiteral("all")); });
  c_.commands.define(CommandId::show_stats_all, [this] { show_stats(QStringLiteral("all")); });
  c_.commands.define(CommandId::show_stats_visible,
                     [this] { show_stats(QStringLiteral("visible")); });
  c_.commands.define(CommandId::show_stats_selected,
                     [this] { show_stats(QStringLiteral("selected")); });
  // Every open window drops the old records and counts the new ones.
  connect(&c_.session, &Session::catalog_reloaded, this, [this] {
    for (StatsWindow* window : open_windows()) window->refresh();
  });
}

StatisticsController::~StatisticsController() = default;

std::vector<StatsWindow*> StatisticsController::open_windows() const {
  std::vector<StatsWindow*> out;
  // A StatsWindow deletes itself on close, which turns its pointer here into null. Such entries
  // stay in windows_ until the next show_stats sweeps them out.
  for (const auto& w : windows_)
    if (w) out.push_back(w);
  return out;
}

TableContext StatisticsController::table_context(const QString& lang) const {
  const SettingsMap& settings = c_.session.settings().map();
  return TableContext::make(lang, quality_profile_key(settings),
                            QualityThresholds::from_settings(settings), paths()->ROOT,
                            &c_.session.curation(), &c_.session.record_keys(), nullptr);
}

StatsReport StatisticsController::build_report(const std::vector<Record*>& records,
                                               const QString& lang) const {
  // A named local, because the counter is given its address and the table must live until the
  // report is finished.
  const TableContext table = table_context(lang);
  return build_stats_report(StatsCounter(records, lang, &table));
}

std::vector<Record*> StatisticsController::records_in(const Scope& scope) const {
  // An "all" window takes the catalog as it is now, so records that a reload added are counted
  // too.
  if (scope.all) return c_.session.records();
  std::vector<Record*> out;
  const RecordKeys& keys = c_.session.record_keys();
  for (Record* r : c_.session.records()) {
    const auto& aliases = keys.aliases(r);
    // One shared alias is enough: a record known as {A, B} at opening and as {A, C} now still
    // matches through A. A record with none in common drops out, so the result can be empty.
    if (std::any_of(aliases.begin(), aliases.end(),
                    [&](const std::string& a) { return scope.identities.contains(a); }))
      out.push_back(r);
  }
  return out;
}

StatsWindow* StatisticsController::show_stats(const QString& scope_name) {
  std::vector<Record*> records;
  if (scope_name == QStringLiteral("visible")) {
    records = c_.view.visible_records();
  } else if (scope_name == QStringLiteral("selected")) {
    records = c_.view.selected_records();
    if (records.empty()) {
      records = c_.view.visible_records();
      c_.session.set_status(c_.session.t("stats_selected_empty"));
    }
  } else {
    records = c_.session.records();
  }
  if (records.empty()) return nullptr;
  auto scope = std::make_shared<Scope>();
  // Matches the else branch above: any name but these two means every record, and identities stays
  // empty.
  scope->all = scope_name != QStringLiteral("visible") && scope_name != QStringLiteral("selected");
  if (!scope->all)
    for (const Record* r : records)
      for (const std::string& alias : c_.session.record_keys().aliases(r))
        scope->identities.insert(alias);
  const QString lang = c_.session.lang();
  // The callback copies the scope and the language, so a refreshed window stays in the language it
  // was opened in. The record pointers serve the first report only.
  auto* window =
      new StatsWindow(c_.window, build_report(records, lang), c_.dialogs,
                      [this, scope, lang] { return build_report(records_in(*scope), lang); });
  std::erase_if(windows_, [](const QPointer<StatsWindow>& w) { return w.isNull(); });
  windows_.emplace_back(window);
  window->show();
  return window;
}

}  // namespace sonvale
