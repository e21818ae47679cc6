/*
 * Writes charts as PNG files into a time-stamped folder. The folder is created first, then all
 * names are settled together so that they cannot collide, and then each chart is drawn, encoded
 * and committed in turn. The first failure ends the run, and the result carries the count so far,
 * the path and the reason.
 */
#include "core/statistics/chart_export.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>
#include <QSet>
#include <filesystem>
#include <system_error>

#include "core/statistics/chart_drawing.h"

namespace sonvale {

namespace {

// Tests whole code points, so letters and digits of every script pass; spaces and slashes do not.
bool allowed(char32_t c) {
  return QChar::isLetterOrNumber(c) || c == U'-' || c == U'_' || c == U'.';
}

constexpr int kNameLimit = 120;

}  // namespace

// Key "size" and title "A / B" join to "size_A / B", become "size_A___B" by replacement and end as
// "size_A_B.png".
QString _safe_chart_filename(std::string_view key, const QString& title) {
  QString joined = QString::fromUtf8(key.data(), qsizetype(key.size())) + QLatin1Char('_') + title;
  qsizetype start = 0;
  qsizetype end = joined.size();
  while (start < end && joined[start] == QLatin1Char('_')) ++start;
  while (end > start && joined[end - 1] == QLatin1Char('_')) --end;
  std::u32string cleaned;
  for (char32_t c : joined.mid(start, end - start).toStdU32String())
    cleaned.push_back(allowed(c) ? c : U'_');
  for (std::size_t at = cleaned.find(U"__"); at != std::u32string::npos; at = cleaned.find(U"__"))
    cleaned.erase(at, 1);
  if (cleaned.empty()) cleaned = U"chart";
  // The limit leaves out the extension, so a full name can have 124 characters.
  if (cleaned.size() > std::size_t(kNameLimit)) cleaned.resize(std::size_t(kNameLimit));
  return QString::fromStdU32String(cleaned) + QStringLiteral(".png");
}

std::vector<QString> chart_file_names(const std::vector<ChartData>& charts_shown) {
  std::vector<QString> names;
  QSet<QString> taken;
  for (const auto& chart : charts_shown) {
    const QString name = _safe_chart_filename(chart.key, chart.title);
    const QString stem = name.chopped(4);
    QString unique = name;
    // Final names are recorded as well, so a numbered name is also checked against earlier ones:
    // "A.png" followed by "a.png" gives "a_2.png".
    for (int n = 2; taken.contains(unique.toCaseFolded()); ++n)
      unique = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".png");
    taken.insert(unique.toCaseFolded());
    names.push_back(unique);
  }
  return names;
}

QString chart_export_folder_name(const QDateTime& local_time) {
  return QStringLiteral("sonvale_charts_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

bool png_export_available() { return QImageWriter::supportedImageFormats().contains("png"); }

ChartExport export_chart_images(const std::vector<ChartData>& charts_shown, const QString& parent,
                                const QDateTime& local_time,
                                const std::function<void(int, int)>& progress) {
  ChartExport result;
  result.folder = QDir(parent).absoluteFilePath(chart_export_folder_name(local_time));
  std::error_code error;
  // An existing folder is not an error, so a second export within the same second writes into the
  // same one.
  std::filesystem::create_directories(result.folder.toStdU16String(), error);
  if (error) {
    result.failed_path = result.folder;
    result.error = QString::fromLocal8Bit(error.message());
    return result;
  }
  const std::vector<QString> names = chart_file_names(charts_shown);
  for (std::size_t i = 0; i < charts_shown.size(); ++i) {
    const ChartData& chart = charts_shown[i];
    const QString path = QDir(result.folder).filePath(names[i]);
    QSaveFile file(path);
    const QImage image = _chart_image(chart.key, chart.title, chart.numeric, chart.items);
    QImageWriter writer(&file, "png");
    // The order matters: the image goes to a temporary file, and only commit puts it at `path`.
    // Leaving before that discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit()) {
      result.failed_path = path;
      // An encoding failure can leave the file without an error of its own; the writer then has
      // the reason.
      result.error =
          file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
      return result;
    }
    ++result.written;
    if (progress) progress(result.written, int(charts_shown.size()));
  }
  return result;
}

}  // namespace sonvale
