/*
 * Runs live checks on the application's storage and turns what they find into table rows and a
 * line of counts. A check returns a CheckOutcome, or a failure text when it could not reach a
 * verdict. run_isolated folds both, and exceptions too, into a RegressionRow, which
 * regression_table_rows and regression_summary then put into the user's language. The checks keep
 * no state between calls. The curation check has a strict inner order, because it saves a
 * temporary entry and must save the store again without it.
 */
#include "core/diagnostics/gui_regression.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <exception>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/catalog/record.h"
#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/json_io.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/safety/recovery.h"
#include "core/storage/catalog_repair.h"

namespace sonvale {

// on_failure applies where the check gave no verdict of its own. A CheckOutcome keeps its status,
// so a returned warn stays warn even when on_failure is fail. An empty `check` throws
// std::bad_function_call and becomes a row like any other exception.
RegressionRow run_isolated(const QString& name, const Check& check, CheckStatus on_failure) {
  try {
    const Result<CheckOutcome> outcome = check();
    if (!outcome) return {name, on_failure, outcome.error()};
    return {name, outcome->status, outcome->value};
  } catch (const std::exception& e) {
    return {name, on_failure, QString::fromUtf8(e.what())};
  } catch (...) {
    // Catches thrown objects that do not derive from std::exception; they carry no description to
    // show.
    return {name, on_failure, QStringLiteral("unknown failure")};
  }
}

Result<CheckOutcome> check_catalog_loaded(const QString& json_path, qsizetype records_in_memory) {
  // Both conditions must hold. A file that exists while 0 records are in memory is a fail as well,
  // and the row then shows the path that was looked at.
  if (QFileInfo(json_path).isFile() && records_in_memory > 0)
    return CheckOutcome{CheckStatus::ok,
                        QString::number(records_in_memory) + QStringLiteral(" Titel")};
  return CheckOutcome{CheckStatus::fail, json_path};
}

Result<CheckOutcome> check_saved_columns(const QString& settings_path) {
  json::Document doc;
  const json::ReadResult read = json::read_object_file(settings_path, doc);
  // An unreadable file is a returned failure, so run_isolated picks its status; a readable file
  // without usable columns gets this check's own fail below.
  if (read.status != json::ReadStatus::Ok)
    return failure(QStringLiteral("%1: %2").arg(settings_path, read.detail));
  const json::Value* visible = json::member(doc, settings_keys::visible_columns);
  if (visible && visible->IsArray() && !visible->Empty())
    return CheckOutcome{CheckStatus::ok,
                        QString::number(visible->Size()) + QStringLiteral(" sichtbar")};
  // Shows what stood in place of the list; `visible` can be null here, when the settings lack the
  // member.
  return CheckOutcome{CheckStatus::fail, QString::fromStdString(python_str(visible))};
}

Result<CheckOutcome> check_curation_writable(const QString& curation_path,
                                             const std::string& store_text) {
  // Both saves write the store parsed from store_text, so the caller must pass the current text:
  // whatever it lacks is missing from the saved store too.
  CurationStore store = curation_store_from_text(store_text);
  {
    json::Document entry(rapidjson::kObjectType);
    // rapidjson keeps string memory in the allocator a value was made with, so the strings must
    // come from the allocator of the document that holds them.
    auto& a = entry.GetAllocator();
    json::set_member(entry, "status", json::make_string(kNeutral, a), a);
    json::set_member(entry, "updated", json::make_string(local_timestamp_now(), a), a);
    store.set_entry(kRegressionCurationEntry, entry);
  }
  // A step that throws still leaves the file without the entry.
  auto restore = qScopeGuard([&] {
    store.remove_entry(kRegressionCurationEntry);
    // The step's own failure becomes the check's row; this one would be lost with it, and the
    // file may still hold the entry, so the log says so.
    if (const Result<void> removed = save_curation_data(store, curation_path); !removed)
      append_app_log(QStringLiteral("GUI-Regressionstest: Testeintrag nicht entfernt: ") +
                     removed.error());
  });
  // The guard is already armed, so even a failed first save is followed by one without the entry.
  // The caller still gets the error of this first save.
  if (Result<void> saved = save_curation_data(store, curation_path); !saved)
    return failure(saved.error());
  // Reads through the file, not through `store`, to prove that the entry really arrived on disk.
  // The answer is only kept for now: the file has to be restored before a verdict is returned.
  const bool found = load_curation_data(curation_path).entry(kRegressionCurationEntry) != nullptr;
  // From here the removal is done in the open, so that its failure reaches the caller and not just
  // the log. Without the dismissal the guard would save a second time on return.
  restore.dismiss();
  store.remove_entry(kRegressionCurationEntry);
  if (Result<void> saved = save_curation_data(store, curation_path); !saved)
    return failure(saved.error());  // a failure here is the check's result
  if (!found)
    return CheckOutcome{CheckStatus::fail, QStringLiteral("Temporaerer Testeintrag fehlte")};
  return CheckOutcome{CheckStatus::ok, curation_path};
}

CheckOutcome check_search_index(qsizetype index_entries, qsizetype records) {
  // A surplus is as much a mismatch as a gap: 120 entries for 118 records warns with "120 / 118".
  if (index_entries == records) return {CheckStatus::ok, QString::number(index_entries)};
  return {CheckStatus::warn, QStringLiteral("%1 / %2").arg(index_entries).arg(records)};
}

namespace {

// Makes a load that is not ok a failure, so the repair check cannot take an unreadable catalog for
// one that needs no repair.
Result<CatalogLoad> fresh_catalog(const QString& json_path) {
  CatalogLoad load = load_catalog(json_path);
  if (!load.ok()) return failure(QStringLiteral("%1: %2").arg(json_path, load.detail));
  return load;
}

}  // namespace

Result<CheckOutcome> check_repair_dry_run(const PathGlobals& at, const QString& lang) {
  const Result<CatalogLoad> load = fresh_catalog(at.JSON_PATH);
  if (!load) return failure(load.error());
  // These pointers refer to records inside `load`, which must therefore stay alive and unchanged
  // until the analysis is done.
  const std::vector<const Record*> records(load->catalog.records.begin(),
                                           load->catalog.records.end());
  const std::size_t actions = analyze_catalog_repair(records, at.ROOT).size();
  if (actions > 0)
    return CheckOutcome{CheckStatus::warn, QString::number(actions) + QStringLiteral(" Aktionen")};
  return CheckOutcome{CheckStatus::ok, text(lang, "repair_empty")};
}

Result<CheckOutcome> check_catalog_recovery(const PathGlobals& at, const QString& lang,
                                            qsizetype records_in_memory,
                                            const std::atomic<bool>* cancel) {
  // A missing catalog knows no records: everything the copies hold is new.
  const CatalogLoad load = load_catalog(at.JSON_PATH);
  // The catalog as read from disk decides which records count as known; records_in_memory merely
  // fills the text of the ok row.
  const Result<RecoveryFinding> finding = recovery_records_from_sources(
      at, alias_set(load.catalog.records), default_installation_roots(at), cancel);
  if (!finding) return failure(finding.error());
  if (finding->size() > 0) {
    return CheckOutcome{CheckStatus::warn, QStringLiteral("%1 neue Eintraege; %2 Quellen")
                                               .arg(finding->size())
                                               .arg(finding->source_labels.size())};
  }
  return CheckOutcome{CheckStatus::ok,
                      text_filled(lang, "catalog_recovery_none", {{"count", records_in_memory}})};
}

// The status is ok even without a folder, shown as "-". Of six roots the first four are listed,
// with no sign that two more exist.
CheckOutcome check_music_roots(const QStringList& roots) {
  return {CheckStatus::ok,
          roots.isEmpty() ? QStringLiteral("-") : roots.mid(0, 4).join(QStringLiteral(", "))};
}

Result<CheckOutcome> check_website_version(const Result<VersionFile>& file) {
  if (!file) return failure(file.error());
  // Any difference warns, whether the published version is newer or older than the running one.
  return CheckOutcome{file->version == APP_VERSION ? CheckStatus::ok : CheckStatus::warn,
                      file->version};
}

namespace {

QString status_text(const QString& lang, CheckStatus status) {
  // Without a default branch a compiler can warn when a new enumerator has no text here.
  switch (status) {
    case CheckStatus::ok:
      return text(lang, "test_ok");
    case CheckStatus::warn:
      return text(lang, "test_warn");
    case CheckStatus::fail:
      return text(lang, "test_fail");
  }
  return {};
}

}  // namespace

std::vector<QStringList> regression_table_rows(const QString& lang,
                                               const std::vector<RegressionRow>& rows) {
  std::vector<QStringList> out;
  out.reserve(rows.size());
  for (const RegressionRow& row : rows)
    out.push_back({row.test, status_text(lang, row.status), row.value});
  return out;
}

QString regression_summary(const QString& lang, const std::vector<RegressionRow>& rows) {
  qint64 counts[3] = {0, 0, 0};
  // The status itself is the index, so the order ok, warn, fail in CheckStatus must match the
  // arguments below. Rows of ok, ok and fail give {2, 0, 1}.
  for (const RegressionRow& row : rows) ++counts[int(row.status)];
  return text_filled(lang, "gui_regression_done",
                     {{"ok", counts[0]}, {"warn", counts[1]}, {"fail", counts[2]}});
}

}  // namespace sonvale
