// A backup archive as the restore reads it: members with folders, "..", links, duplicates,
// damage and inflation beyond the member limit. Whatever the archive holds, nothing may land
// outside the cache folder, and what is restored are regular files of the known names.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "../fuzz_support.h"
#include "core/safety/backups.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::empty_folder(at.ROOT);
  QDir().mkpath(at.BACKUP_DIR);
  const QString archive = at.ROOT + QStringLiteral("/restore_input.zip");
  fuzz::put_file(archive, fuzz::bytes(data, size));
  RestoreOptions options;
  options.member_limit = qint64(1) << 20;  // bombs are refused quickly
  options.take_snapshot = [] { return Result<>{}; };
  const Result<RestoreOutcome> outcome = restore_backup_archive(archive, at, options);
  if (outcome) {
    for (const QString& name : outcome->restored) {
      fuzz::check(
          !name.contains(u'/') && name != QStringLiteral("..") && name != QStringLiteral("."),
          "a restored name that is no bare name");
      const QFileInfo file(at.CACHE_DIR + u'/' + name);
      fuzz::check(file.isFile() && !file.isSymLink(), "a restored name that is no regular file");
    }
  } else {
    fuzz::check(!outcome.error().isEmpty(), "a failed restore without a reason");
  }
  // Nothing but the archive and the cache folder's tree is in the working folder.
  for (QDirIterator it(at.ROOT,
                       QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
       it.hasNext();) {
    const QString path = it.next();
    fuzz::check(path == archive || path == at.ROOT + QStringLiteral("/assets"),
                "a file beside the cache folder");
  }
  return 0;
}
