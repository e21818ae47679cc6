/*
 * Runs ffmpeg as a child process and turns its two output pipes into a PcmDecode. decode_pcm
 * builds the command line and then polls: bytes from standard output become samples and go on to
 * the sink, while text from standard error gathers in a capped report. Once the process has ended,
 * the report is searched for the stated duration and the decoder's complaints, and the exit status
 * together with the sample count settles the outcome. Samples are kept only for Decoded; every
 * other outcome carries a failure text instead.
 */
#include "generator/analysis/pcm_decode.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstring>

#include "platform/platform.h"

namespace sonvale::generator {

namespace {

// Longest single wait, so the deadline is checked about five times a second even while ffmpeg
// sends nothing.
constexpr int kPollMs = 200;
constexpr qsizetype kMaxReportBytes = 256 * 1024;  // a flood of warnings is not kept whole

// Options after -i apply to the output, so -t caps the decoded length. 0:a:0 takes the first audio
// stream, and ffmpeg fails on a file that has none. s16le has no header, so the pipe carries
// nothing but two-byte samples, which append_samples relies on.
QStringList decode_arguments(const QString& path, const DecodeLimits& limits) {
  // "file:" keeps a colon or a leading dash in a name from being read as a protocol or option.
  return {QStringLiteral("-nostdin"),
          QStringLiteral("-hide_banner"),
          QStringLiteral("-nostats"),
          QStringLiteral("-i"),
          QStringLiteral("file:") + path,
          QStringLiteral("-map"),
          QStringLiteral("0:a:0"),
          QStringLiteral("-vn"),
          QStringLiteral("-sn"),
          QStringLiteral("-dn"),
          QStringLiteral("-ac"),
          QStringLiteral("1"),
          QStringLiteral("-ar"),
          QString::number(limits.sample_rate),
          QStringLiteral("-t"),
          QString::number(limits.max_seconds, 'g', 10),
          QStringLiteral("-f"),
          QStringLiteral("s16le"),
          QStringLiteral("-")};
}

// A read from the pipe can end in the middle of a sample. Only whole pairs are moved and an odd
// byte waits in `pending` for the next read: 4097 bytes give 2048 samples and leave one byte. The
// sink gets a pointer into `samples`, good only during the call, because a later resize may move
// the storage.
void append_samples(std::vector<int16_t>& samples, QByteArray& pending, const SampleSink& sink) {
  const qsizetype whole = pending.size() / 2 * 2;
  if (whole == 0) return;
  const std::size_t old = samples.size();
  samples.resize(old + std::size_t(whole / 2));
  std::memcpy(samples.data() + old, pending.constData(), std::size_t(whole));  // little-endian host
  pending.remove(0, whole);
  if (sink) sink(samples.data() + old, samples.size() - old);
}

// Keeps the start of the report, where ffmpeg describes its input, and drops what goes past the
// cap.
void keep_report(QByteArray& report, const QByteArray& more) {
  if (report.size() < kMaxReportBytes) report += more.left(kMaxReportBytes - report.size());
}

// Searches from the end, because ffmpeg usually states the reason for giving up last; blank lines
// and the "size=" summary explain nothing and are passed over.
QString last_line(const QString& report) {
  const QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString line = lines[i].trimmed();
    if (!line.isEmpty() && !line.startsWith(QStringLiteral("size="))) return line;
  }
  return QStringLiteral("no output");
}

}  // namespace

// An empty result means ffmpeg was found in neither place; decode_pcm turns it into NoFfmpeg.
QString find_ffmpeg(const QString& root) {
  const QString name = QStringLiteral("ffmpeg") + platform::executable_suffix();
  if (!root.isEmpty()) {
    const QFileInfo local(QDir(root).filePath(name));
    if (local.isFile() && local.isExecutable()) return local.absoluteFilePath();
  }
  return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

std::optional<double> parse_container_duration(const QString& report) {
  static const QRegularExpression pattern(
      QStringLiteral("Duration:\\s*(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)"));
  // The first match wins. "00:03:12.45" gives 0 * 3600 + 3 * 60 + 12.45 = 192.45 seconds.
  const auto match = pattern.match(report);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
         match.captured(3).toDouble();
}

// A line must both start like a message and hold a damage word: "[mp3float @ 0x55d0c] Header
// missing" counts, "title : Missing You" does not. A line repeated word for word is listed once.
QStringList decoder_problems(const QString& report) {
  static const QRegularExpression damage(
      QStringLiteral(
          "error|invalid|corrupt|truncat|incomplete|missing|damaged|overread|concealing"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList problems;
  for (const QString& raw : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString line = raw.trimmed();
    // Only the decoder's own messages count, never metadata lines that happen to hold a word.
    const bool message = line.startsWith(QLatin1Char('[')) ||
                         line.startsWith(QStringLiteral("Error")) ||
                         line.startsWith(QStringLiteral("file:"));
    if (!message) continue;
    if (damage.match(line).hasMatch() && !problems.contains(line)) problems << line;
  }
  return problems;
}

PcmDecode decode_pcm(const QString& ffmpeg, const QString& path, const DecodeLimits& limits,
                     const SampleSink& sink) {
  PcmDecode result;
  result.sample_rate = limits.sample_rate;
  if (ffmpeg.isEmpty()) {
    result.outcome = PcmDecode::Outcome::NoFfmpeg;
    result.failure = QStringLiteral("ffmpeg not found");
    return result;
  }
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  platform::hide_console_window(process);
  process.start(ffmpeg, decode_arguments(path, limits), QIODevice::ReadOnly);
  if (!process.waitForStarted(30000)) {
    result.outcome = PcmDecode::Outcome::StartFailed;
    result.failure = QStringLiteral("ffmpeg did not start: %1").arg(process.errorString());
    return result;
  }
  // The time limit starts here, so a slow process start does not use it up.
  const QDeadlineTimer deadline(limits.time_limit_ms);
  QByteArray pending;
  QByteArray report;
  result.samples.reserve(std::size_t(limits.sample_rate) * 60);
  while (process.state() != QProcess::NotRunning) {
    if (deadline.hasExpired()) {
      process.kill();
      // Gives the killed process time to go away before `process` is destroyed at the return. The
      // sink has already seen the samples that are dropped below.
      process.waitForFinished(5000);
      result.outcome = PcmDecode::Outcome::TimedOut;
      result.failure =
          QStringLiteral("ffmpeg timed out after %1 s").arg(limits.time_limit_ms / 1000);
      result.samples.clear();
      return result;
    }
    process.waitForReadyRead(
        int(std::min<qint64>(kPollMs, std::max<qint64>(1, deadline.remainingTime()))));
    pending += process.readAllStandardOutput();
    keep_report(report, process.readAllStandardError());
    append_samples(result.samples, pending, sink);
  }
  // A very short decode can be over before the loop runs once, so whatever is still buffered is
  // read here.
  pending += process.readAllStandardOutput();
  keep_report(report, process.readAllStandardError());
  append_samples(result.samples, pending, sink);

  const QString text = QString::fromUtf8(report);
  result.container_duration = parse_container_duration(text);
  result.problems = decoder_problems(text);
  // The half second allows for a decode that stops just short of the limit: with 900 s, 899.5 s
  // and more count as cut. This has to come before the samples are cleared, as decoded_seconds()
  // counts them.
  result.cut_at_limit = result.decoded_seconds() >= limits.max_seconds - 0.5;
  const bool exited_cleanly =
      process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  // A clean exit without a single sample is a failure too, and a bad exit discards even a long
  // decode.
  if (!exited_cleanly || result.samples.empty()) {
    result.outcome = PcmDecode::Outcome::Failed;
    result.failure = last_line(text);
    result.samples.clear();
    return result;
  }
  result.outcome = PcmDecode::Outcome::Decoded;
  return result;
}

}  // namespace sonvale::generator
