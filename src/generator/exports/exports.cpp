#include "generator/exports/exports.h"

#include "foundation/atomic_file.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <mutex>

namespace sonvale::generator {

namespace {

struct ExportJob {
  const char* file;
  std::function<QString(const QString& target)> write;  // an empty string on success
};

QString write_text(const QString& target, const std::string& text) { return write_file_atomic(target, text); }

// SQLite writes its own file: it is built beside the target and renamed when complete.
QString write_database(const ExportContext& context, const QString& target) {
  const QString temp = target + QStringLiteral(".tmp");
  if (QString error = sqlite_export(context, temp); !error.isEmpty()) return error;
  QFile file(temp);
  if (file.open(QIODevice::ReadOnly)) {
    platform::sync_to_disk(file.handle());
    file.close();
  }
  if (QString error = platform::replace_file(temp, target); !error.isEmpty()) {
    QFile::remove(temp);
    return QStringLiteral("%1: %2").arg(target, error);
  }
  return {};
}

std::vector<ExportJob> export_jobs(const ExportContext& context,
                                   const std::vector<const ExportRecord*>& list) {
  return {
      {kHtmlFile, [&](const QString& t) { return write_text(t, html_export(context)); }},
      {kCsvFile, [&](const QString& t) { return write_text(t, csv_export(context)); }},
      {kTxtFile, [&](const QString& t) { return write_text(t, txt_export(context)); }},
      {kXmlFile, [&](const QString& t) { return write_text(t, xml_export(context)); }},
      {kSqliteFile, [&](const QString& t) { return write_database(context, t); }},
      {kShortlistFile, [&](const QString& t) { return write_text(t, shortlist_csv(list)); }},
      {kShortlistCliFile, [&](const QString& t) { return write_text(t, shortlist_cli(list)); }},
  };
}

}  // namespace

ExportOutcome write_all_exports(const std::vector<const Record*>& records, const QString& root,
                                const QString& cache_dir, const std::string& last_output_refresh,
                                const Progress& progress) {
  ExportOutcome outcome;
  if (!QDir().mkpath(cache_dir)) {
    outcome.errors << QStringLiteral("%1: cannot create the folder").arg(cache_dir);
    return outcome;
  }
  ExportContext context = make_export_context(records, root, cache_dir, local_timestamp_now());
  context.last_output_refresh = last_output_refresh;
  const std::vector<const ExportRecord*> list = shortlist(context);
  const std::vector<ExportJob> jobs = export_jobs(context, list);
  std::vector<QString> errors(jobs.size());
  std::vector<QFuture<void>> running;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    running.push_back(QtConcurrent::run([&, i] {
      const QString target = QDir(cache_dir).filePath(QString::fromLatin1(jobs[i].file));
      errors[i] = jobs[i].write(target);
    }));
  }
  for (auto& f : running) f.waitForFinished();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const QString name = QString::fromLatin1(jobs[i].file);
    if (errors[i].isEmpty()) {
      outcome.written << name;
      progress.line(QStringLiteral("  wrote %1").arg(name));
    } else {
      outcome.errors << errors[i];
    }
  }
  return outcome;
}

}  // namespace sonvale::generator
