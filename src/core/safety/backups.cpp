/*
 * Packs files of the cache folder into a ZIP, and puts such a ZIP back in phases.
 * restore_backup_archive picks the members, stages each in a temporary file beside its target,
 * runs the snapshot hook, and then has place_all rename the temporaries over the targets. Reading
 * and checking are finished before the first target is touched. The state of each file travels in
 * its StagedFile, and when a later file fails, put_back uses those fields to undo the earlier
 * ones.
 */
#include "core/safety/backups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <filesystem>
#include <map>
#include <memory>

#include "core/foundation/app_log.h"
#include "core/foundation/json_io.h"
#include "core/safety/snapshots.h"
#include "core/safety/zip_archive.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// These members are read into memory and parsed during staging; the others go from the archive to
// the temporary file without a look at their content.
bool must_be_json_object(const QString& name) {
  return name == QStringLiteral("music_library.json") ||
         name == QStringLiteral("music_library_curation.json") ||
         name == QStringLiteral("sonvale_settings.json");
}

bool is_restorable(const QString& name) {
  for (const char* member : BACKUP_MEMBERS)
    if (name == QLatin1String(member)) return true;
  return false;
}

// One member checked and waiting in a temporary file beside its target.
struct StagedFile {
  QString name;
  QString target;
  // Owns the file on disk: destroying it deletes the temporary, unless place_all has switched that
  // off after the rename.
  std::unique_ptr<QTemporaryFile> temp;
  QString aside;  // the replaced file, kept under another name until the restore is done
  bool aside_is_link = false;  // a second link: the target itself stayed where it was
  // The new file has taken the target's name, so undoing must replace or delete it.
  bool placed = false;
};

// The last member of each restorable name, in the order of the archive.
std::vector<ZipEntry> chosen_members(const ZipReader& reader) {
  // The first pass finds the last position of each name, the second collects in archive order.
  // With a/music_library.csv at 0 and b/music_library.csv at 4, only entry 4 is chosen.
  std::map<QString, std::size_t> last;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    const QString name = zip_member_base_name(reader.entries()[i].name);
    if (is_restorable(name)) last[name] = i;
  }
  std::vector<ZipEntry> chosen;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    const QString name = zip_member_base_name(reader.entries()[i].name);
    if (is_restorable(name) && last[name] == i) chosen.push_back(reader.entries()[i]);
  }
  return chosen;
}

Result<> stage_member(const ZipReader& reader, const ZipEntry& entry, qint64 limit,
                      StagedFile& staged) {
  // Created in the target's folder, so that the later rename stays within one file system.
  staged.temp = std::make_unique<QTemporaryFile>(staged.target + QStringLiteral(".restore-XXXXXX"));
  if (!staged.temp->open())
    return failure(staged.target + QStringLiteral(": ") + staged.temp->errorString());
  if (must_be_json_object(staged.name)) {
    const Result<QByteArray> bytes = reader.read(entry, limit);
    if (!bytes) return failure(bytes.error());
    json::Document doc;
    const json::ParseError error =
        json::parse({bytes->constData(), std::size_t(bytes->size())}, doc);
    if (error.failed || !doc.IsObject())
      return failure(entry.name + QStringLiteral(": not a JSON object"));
    if (staged.temp->write(*bytes) != bytes->size())
      return failure(staged.temp->fileName() + QStringLiteral(": ") + staged.temp->errorString());
  } else if (const Result<> done = reader.extract_to(entry, limit, *staged.temp); !done) {
    return done;
  }
  // Qt's buffer has to reach the system before the sync can cover it. Syncing before the rename
  // keeps a crash from leaving the target's name on content that was not yet written.
  if (!staged.temp->flush() || !platform::sync_to_disk(int(staged.temp->handle())))
    return failure(staged.temp->fileName() + QStringLiteral(": ") + staged.temp->errorString());
  const QFileInfo old(staged.target);
  // QTemporaryFile creates files for the owner alone, so without this a restored file would lose
  // the access its predecessor gave to others.
  staged.temp->setPermissions(old.isFile() ? old.permissions()
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
  staged.temp->close();
  return {};
}

QString unused_name(const QString& base) {
  for (;;) {
    const QString name = base + QStringLiteral(".restore-old-") +
                         QString::number(QRandomGenerator::global()->generate64(), 36);
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    if (!QFileInfo(name).exists() && !QFileInfo(name).isSymLink()) return name;
  }
}

// Keeps the current target (a file or a link, never followed) under another name: a second
// hard link, so the target itself never goes missing.
Result<> keep_aside(StagedFile& staged) {
  const QFileInfo info(staged.target);
  // With nothing to keep, `aside` stays empty, which later tells put_back to delete the new file
  // instead of bringing an old one back.
  if (!info.exists() && !info.isSymLink()) return {};
  if (info.isDir() && !info.isSymLink()) return {};  // the rename below fails and says why
  staged.aside = unused_name(staged.target);
  std::error_code ec;
  std::filesystem::create_hard_link(QFile::encodeName(staged.target).toStdString(),
                                    QFile::encodeName(staged.aside).toStdString(), ec);
  if (!ec) {
    staged.aside_is_link = true;
    return {};
  }
  // A file system without hard links: move it aside; it comes back on failure.
  if (const auto moved = platform::replace_file(staged.target, staged.aside); !moved) {
    staged.aside.clear();
    return failure(staged.target + QStringLiteral(": ") + moved.error());
  }
  return {};
}

// Undoes the files in reverse order. It takes the whole list, including files not reached yet:
// those have no `aside` and are not placed, so nothing happens to them. A target that was moved
// aside is brought back even if its replacement never arrived, while an unused second link is
// simply deleted.
void put_back(std::vector<StagedFile>& staged) {
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    if (it->aside.isEmpty()) {
      if (it->placed) QFile::remove(it->target);  // there was nothing before
    } else if (it->placed || !it->aside_is_link) {
      (void)platform::replace_file(it->aside, it->target);  // best effort: it was there before
    } else {
      QFile::remove(it->aside);  // the target was never replaced
    }
    it->aside.clear();
  }
}

Result<> place_all(std::vector<StagedFile>& staged) {
  for (StagedFile& s : staged) {
    Result<> step = keep_aside(s);
    if (step) {
      const QString temp_path = s.temp->fileName();
      if (const auto placed = platform::replace_file(temp_path, s.target); placed) {
        // The temporary name is gone after the rename, and the destructor must no longer try to
        // delete the file.
        s.temp->setAutoRemove(false);
        s.placed = true;
      } else {
        step = failure(s.target + QStringLiteral(": ") + placed.error());
      }
    }
    if (!step) {
      put_back(staged);
      return step;
    }
  }
  // The old files are given up only here, once every target is in place; until then each can still
  // be brought back.
  for (StagedFile& s : staged)
    if (!s.aside.isEmpty()) QFile::remove(s.aside);
  return {};
}

}  // namespace

QString backup_file_name(const QDateTime& local_time) {
  return QStringLiteral("sonvale_backup_") +
         local_time.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".zip");
}

Result<QString> create_backup(const PathGlobals& at, const QDateTime& local_time) {
  if (!QDir().mkpath(at.BACKUP_DIR))
    return failure(at.BACKUP_DIR + QStringLiteral(": cannot create folder"));
  const QString target = QDir(at.BACKUP_DIR).filePath(backup_file_name(local_time));
  const Result<> written = write_zip_archive(target, present_cache_files(at, BACKUP_MEMBERS));
  if (!written) return failure(written.error());
  append_app_log(at.APP_LOG_PATH, QStringLiteral("Backup erstellt: ") + target);
  return target;
}

Result<RestoreOutcome> restore_backup_archive(const QString& archive, const PathGlobals& at,
                                              const RestoreOptions& options) {
  Result<ZipReader> reader = ZipReader::open(archive);
  if (!reader) return failure(reader.error());
  const std::vector<ZipEntry> chosen = chosen_members(*reader);
  // Returns before the folder is created or the snapshot taken, so this case leaves no trace.
  if (chosen.empty()) return RestoreOutcome{};
  if (!QDir().mkpath(at.CACHE_DIR))
    return failure(at.CACHE_DIR + QStringLiteral(": cannot create folder"));

  std::vector<StagedFile> staged(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    staged[i].name = zip_member_base_name(chosen[i].name);
    staged[i].target = QDir(at.CACHE_DIR).filePath(staged[i].name);
    if (const Result<> done = stage_member(*reader, chosen[i], options.member_limit, staged[i]);
        !done)
      return failure(done.error());  // the temporary files go with `staged`
  }
  // Runs after staging, so a damaged archive costs no snapshot, and before place_all, while the
  // old files are still in place. An empty function skips the step.
  if (options.take_snapshot) {
    if (const Result<> snap = options.take_snapshot(); !snap) return failure(snap.error());
  }
  if (const Result<> placed = place_all(staged); !placed) return failure(placed.error());

  append_app_log(at.APP_LOG_PATH, QStringLiteral("Backup wiederhergestellt: ") + archive);
  RestoreOutcome outcome;
  for (const StagedFile& s : staged) outcome.restored << s.name;
  return outcome;
}

}  // namespace sonvale
