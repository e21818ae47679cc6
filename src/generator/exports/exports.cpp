/*
 * Produces the export files in two phases. prepare_exports computes the shared context and
 * shortlist, runs one job per file in parallel and collects the finished temporary files;
 * commit_exports then moves them over their targets, or discard_exports deletes them. A caller can
 * therefore do other work between the phases and still back out. Errors are gathered per file, so
 * one failed export does not stop the others.
 */
#include "generator/exports/exports.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

#include "platform/platform.h"

namespace sonvale::generator {

namespace {

using Writer = std::function<Result<void>(const QString& temp)>;

// `file` is the final name inside the cache folder; `write` receives the temporary path to fill.
struct ExportJob {
  const char* file;
  Writer write;
};

// The whole text under the temporary name, flushed to the disk, so that the rename that puts
// it in place can never expose a partial file.
Result<void> write_temp_file(const QString& temp, const std::string& text) {
  QFile file(temp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return failure(QStringLiteral("%1: %2").arg(temp, file.errorString()));
  // The order is fixed: flush() hands Qt's buffer to the system, and only then can sync_to_disk
  // cover the whole text. The chain stops at the first step that fails.
  const bool ok = file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
                  file.flush() && platform::sync_to_disk(file.handle());
  // Read before close(), which resets the error string.
  const QString reason = file.errorString();
  file.close();
  if (ok) return {};
  QFile::remove(temp);
  return failure(QStringLiteral("%1: %2").arg(temp, reason));
}

// sqlite_export works on a path, so the finished database is opened again just to get a handle for
// the sync, before any rename.
Result<void> write_database(const ExportContext& context, const QString& temp) {
  if (Result<void> built = sqlite_export(context, temp); !built) return built;
  QFile file(temp);
  if (!file.open(QIODevice::ReadOnly) || !platform::sync_to_disk(file.handle()))
    return failure(QStringLiteral("%1: %2").arg(temp, file.errorString()));
  return {};
}

// The writers capture `context` and `list` by reference, so both must outlive the last job. The
// order here is also the order in which commit_exports replaces and reports the files.
std::vector<ExportJob> export_jobs(const ExportContext& context,
                                   const std::vector<const ExportRecord*>& list) {
  return {
      {kHtmlFile, [&](const QString& t) { return write_temp_file(t, html_export(context)); }},
      {kCsvFile, [&](const QString& t) { return write_temp_file(t, csv_export(context)); }},
      {kTxtFile, [&](const QString& t) { return write_temp_file(t, txt_export(context)); }},
      {kXmlFile, [&](const QString& t) { return write_temp_file(t, xml_export(context)); }},
      {kSqliteFile, [&](const QString& t) { return write_database(context, t); }},
      {kShortlistFile, [&](const QString& t) { return write_temp_file(t, shortlist_csv(list)); }},
      {kShortlistCliFile,
       [&](const QString& t) { return write_temp_file(t, shortlist_cli(list)); }},
  };
}

// The temporary name of one export: the process id keeps two runs from writing one file.
QString temp_name(const QString& target) {
  // With process id 4711, music_library.csv becomes music_library.csv.4711.tmp. It lies in the
  // target's own folder, so the rename stays within one file system.
  return target + u'.' + QString::number(QCoreApplication::applicationPid()) +
         QStringLiteral(".tmp");
}

}  // namespace

// The patterns leave the process id open and so match the temporary files of a run still at work
// as well, which is why the lock is needed.
int remove_leftover_temps(const QString& cache_dir) {
  QStringList patterns;
  for (const char* file :
       {kHtmlFile, kCsvFile, kTxtFile, kXmlFile, kSqliteFile, kShortlistFile, kShortlistCliFile})
    patterns << QString::fromLatin1(file) + QStringLiteral("*.tmp");
  int removed = 0;
  for (const QFileInfo& info :
       QDir(cache_dir).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::NoSymLinks))
    if (QFile::remove(info.absoluteFilePath())) ++removed;
  return removed;
}

PreparedExports prepare_exports(const std::vector<const Record*>& records, const QString& root,
                                const QString& cache_dir, const std::string& last_output_refresh) {
  PreparedExports prepared;
  // mkpath also succeeds when the folder already exists. On failure the result holds an error and
  // no files, so a later commit replaces nothing.
  if (!QDir().mkpath(cache_dir)) {
    prepared.errors << QStringLiteral("%1: cannot create the folder").arg(cache_dir);
    return prepared;
  }
  ExportContext context = make_export_context(records, root, cache_dir, local_timestamp_now());
  context.last_output_refresh = last_output_refresh;
  // These pointers lead into context.records, so the context must not be changed or moved from
  // here until the jobs are done.
  const std::vector<const ExportRecord*> list = shortlist(context);
  const std::vector<ExportJob> jobs = export_jobs(context, list);
  // One slot per job, sized up front: each task writes only to its own index, so no lock is
  // needed.
  std::vector<QString> errors(jobs.size());
  std::vector<double> seconds(jobs.size());
  std::vector<QFuture<void>> running;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    running.push_back(QtConcurrent::run([&, i] {
      QElapsedTimer timer;
      timer.start();
      const QString target = QDir(cache_dir).filePath(QString::fromLatin1(jobs[i].file));
      if (const Result<void> written = jobs[i].write(temp_name(target)); !written)
        errors[i] = written.error();
      seconds[i] = double(timer.nsecsElapsed()) / 1e9;
    }));
  }
  // The tasks refer to local variables of this function, so it must not return before the last one
  // ends.
  for (auto& f : running) f.waitForFinished();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const QString target = QDir(cache_dir).filePath(QString::fromLatin1(jobs[i].file));
    // An empty message marks success. A failed job adds its error instead of a file, and the other
    // files can still be committed.
    if (errors[i].isEmpty())
      prepared.files.push_back({temp_name(target), target, seconds[i]});
    else
      prepared.errors << errors[i];
  }
  return prepared;
}

ExportOutcome commit_exports(const PreparedExports& prepared, const Progress& progress) {
  ExportOutcome outcome;
  // Starting from the errors of the first phase makes ok() answer for both.
  outcome.errors = prepared.errors;
  for (const PreparedFile& f : prepared.files) {
    // A file that can't be replaced loses its temporary copy and adds an error, then the loop goes
    // on; files already in place are not rolled back.
    if (const auto replaced = platform::replace_file(f.temp, f.target); !replaced) {
      QFile::remove(f.temp);
      outcome.errors << QStringLiteral("%1: %2").arg(f.target, replaced.error());
      continue;
    }
    outcome.written << QFileInfo(f.target).fileName();
    progress.line(QStringLiteral("  wrote %1 (%2 s)")
                      .arg(QFileInfo(f.target).fileName())
                      .arg(f.seconds, 0, 'f', 2));
  }
  return outcome;
}

void discard_exports(const PreparedExports& prepared) {
  for (const PreparedFile& f : prepared.files) QFile::remove(f.temp);
}

// For callers with nothing to do between the phases: whatever was prepared is committed at once,
// even if some exports failed.
ExportOutcome write_all_exports(const std::vector<const Record*>& records, const QString& root,
                                const QString& cache_dir, const std::string& last_output_refresh,
                                const Progress& progress) {
  return commit_exports(prepare_exports(records, root, cache_dir, last_output_refresh), progress);
}

}  // namespace sonvale::generator
