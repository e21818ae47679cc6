/*
 * Removes chosen records from the catalog and, on request, the curation entries and files that no
 * remaining record needs. delete_records keeps a fixed order: remove_from_catalog rewrites the
 * catalog and notes in KeptRecords what the remaining records hold, and the two later steps check
 * against those notes before they remove anything. Targets are plain copies, so the work does not
 * depend on the records they came from. A failed catalog write ends the call; later errors are
 * gathered in the outcome.
 */
#include "core/safety/record_deletion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>
#include <unordered_set>

#include "core/catalog/curation_store.h"
#include "core/foundation/settings_store.h"

namespace sonvale {

namespace {

QString field_text(const Record& record, std::string_view field) {
  return QString::fromStdString(python_str(json::member(record, field)));
}

// The file a path names with every link resolved; empty when it does not exist.
QString resolved_file(const QString& field_value, const QString& root) {
  const QString path = record_file_path(field_value, root);
  return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Filled in only when data is to be deleted. If two records share one audio file and one of them
// goes, the file is found here and stays.
struct KeptRecords {
  std::set<QString> files;  // resolved local and preview files of the kept records
  std::unordered_set<std::string> aliases;
};

// Drops the targets' records from the fresh catalog and notes what the kept ones hold.
Result<int> remove_from_catalog(const std::vector<DeletionTarget>& targets, bool delete_data,
                                const QString& root, CatalogStore& store, KeptRecords& kept) {
  std::unordered_set<std::string> identities;
  for (const DeletionTarget& t : targets) identities.insert(t.identity);
  int removed = 0;
  const Result<void> written = store.rewrite([&](json::Document& doc, QString& error) {
    json::Value* records = json::member(doc, "records");
    if (!records || !records->IsArray()) {
      error = QStringLiteral("the catalog has no list of records");
      return false;
    }
    auto list = records->GetArray();
    for (auto it = list.begin(); it != list.end();) {
      if (it->IsObject() && identities.count(record_identity(*it))) {
        // Erase returns the position of the element that moved up, so the loop must not advance as
        // well, or it would skip that one.
        it = list.Erase(it);
        ++removed;
        continue;
      }
      if (delete_data && it->IsObject()) {
        // Paths are stored resolved, so different spellings of or links to one file compare equal
        // in remove_files. A file that does not exist has no resolved path and is left out.
        for (const char* field : {"local_path", "preview_path"})
          if (QString f = resolved_file(field_text(*it, field), root); !f.isEmpty())
            kept.files.insert(f);
        for (std::string& alias : record_identity_aliases(*it))
          kept.aliases.insert(std::move(alias));
      }
      ++it;
    }
    auto& a = doc.GetAllocator();
    // Counted after the erasing: five entries with two removed are written as 3.
    json::set_member(doc, "tracks", json::Value(int64_t(list.Size())), a);
    set_timestamp_member(doc, "last_gui_edit");
    return true;
  });
  if (!written) return failure(written.error());
  return removed;
}

void remove_curation_entries(const std::vector<DeletionTarget>& targets, const KeptRecords& kept,
                             const PathGlobals& at, DeletionOutcome& outcome) {
  CurationStore curation = load_curation_data(at.CURATION_PATH);
  for (const DeletionTarget& t : targets)
    for (const std::string& alias : t.aliases)
      if (!kept.aliases.count(alias) && curation.remove_entry(alias)) ++outcome.curation_removed;
  // Without a removed entry the curation file is not rewritten.
  if (outcome.curation_removed == 0) return;
  if (const Result<void> saved = save_curation_data(curation, at.CURATION_PATH); !saved)
    outcome.curation_error = saved.error();
}

void remove_files(const std::vector<DeletionTarget>& targets, const KeptRecords& kept,
                  const PathGlobals& at, DeletionOutcome& outcome) {
  for (const DeletionTarget& t : targets) {
    for (const QString& field : {t.local_path, t.preview_path}) {
      const QString path = record_file_path(field, at.ROOT);
      if (path.isEmpty() || !safe_cache_file(path)) continue;
      // The same resolved form as in kept.files. For a link this is the file it leads to, and that
      // file is what gets removed.
      const QString file = QFileInfo(path).canonicalFilePath();
      if (kept.files.count(file)) continue;  // another record still plays it
      QFile f(file);
      if (f.remove())
        ++outcome.files_removed;
      else if (QFileInfo::exists(file))  // one that vanished meanwhile is no error
        outcome.file_errors << file + QStringLiteral(": ") + f.errorString();
    }
  }
}

}  // namespace

DeletionTarget deletion_target(const Record& record) {
  return {record_identity(record), record_identity_aliases(record),
          field_text(record, "local_path"), field_text(record, "preview_path")};
}

// On systems with '/' as separator, assets\a.mp3 becomes assets/a.mp3 under `root`. The second
// test for an absolute path is needed because \music\a.mp3 only counts as absolute once its
// backslashes are replaced.
QString record_file_path(const QString& field_value, const QString& root) {
  QString path = field_value.trimmed();
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
  // Catalogs written on Windows use backslashes between folder names.
  if (QDir::separator() == QLatin1Char('/')) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QDir::isAbsolutePath(path) ? path : QDir(root).filePath(path);
}

Result<DeletionOutcome> delete_records(const std::vector<DeletionTarget>& targets, bool delete_data,
                                       const PathGlobals& at, CatalogStore& store) {
  KeptRecords kept;
  const Result<int> removed = remove_from_catalog(targets, delete_data, at.ROOT, store, kept);
  if (!removed) return failure(removed.error());
  DeletionOutcome outcome;
  outcome.records_removed = *removed;
  // `kept` is empty in this case, so the steps below must not run: they would take every file and
  // alias as unshared.
  if (!delete_data) return outcome;
  remove_curation_entries(targets, kept, at, outcome);
  remove_files(targets, kept, at, outcome);
  return outcome;
}

}  // namespace sonvale
