// An archive in the backups folder as catalog recovery reads it: the catalog member, its
// records and aliases, the recovery index written beside it and read again.
#include <QDir>

#include "../fuzz_support.h"
#include "core/safety/recovery.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::empty_folder(at.BACKUP_DIR);
  fuzz::put_file(at.BACKUP_DIR + QStringLiteral("/music_library_backup_20260101_000000.zip"),
                 fuzz::bytes(data, size));
  const std::vector<RecoverySourceFile> sources = recovery_source_files(at, {});
  for (const RecoverySourceFile& source : sources) {
    const auto catalog = read_source_catalog(source, qint64(1) << 20);
    if (!catalog) {
      fuzz::check(!catalog.error().isEmpty(), "an unreadable source without a reason");
      continue;
    }
    (void)alias_set((*catalog)->records);
  }
  // Twice: the second check reads the index the first one wrote.
  for (int round = 0; round < 2; ++round) {
    const Result<RecoveryFinding> finding = recovery_records_from_sources(at, AliasSet{}, {});
    fuzz::check(finding.has_value(), "recovery failed on an archive alone");
    if (finding->entries) {
      fuzz::check(finding->entries->IsArray(), "recovered entries that are no list");
      for (const auto& entry : finding->entries->GetArray())
        fuzz::check(entry.IsObject(), "a recovered entry that is no object");
      fuzz::check_round_trip(*finding->entries);
    }
  }
  return 0;
}
