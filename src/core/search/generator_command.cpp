/*
 * Prepares a run of the outside generator and interprets what comes back from it.
 * resolve_generator picks the program and notes whether it needs an interpreter, and
 * generator_command puts that, the program and the arguments into one list. While output arrives,
 * BuilderOutputDecoder carries unfinished bytes and text from one feed to the next, so finish has
 * to follow the last feed to hand over the rest. The way the run ended is then turned into texts
 * for the log, the receiver and the status line.
 */
#include "core/search/generator_command.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"
#include "platform/platform.h"

namespace sonvale {

QStringList regenerate_builder_args() {
  return {QStringLiteral("--reuse-json"), QStringLiteral("--verbose")};
}

QString generator_mb_text(double mb) { return QString::fromStdString(json::format_real(mb)); }

QString generator_duration_text(double seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", seconds);
  return QString::fromLatin1(buffer);
}

QStringList generator_search_args(const GeneratorSearch& s) {
  // One text serves both duration options, so their limits are equal.
  const QString duration = generator_duration_text(s.min_duration);
  QStringList args{QStringLiteral("--max-tracks"),
                   QString::number(s.target_total),
                   QStringLiteral("--max-mb"),
                   generator_mb_text(s.max_mb),
                   QStringLiteral("--append-existing"),
                   QStringLiteral("--verbose"),
                   QStringLiteral("--min-duration"),
                   duration,
                   QStringLiteral("--loopable-min-duration"),
                   duration};
  // The "custom" profile is expressed by leaving the option out.
  if (s.profile != QStringLiteral("custom"))
    args << QStringLiteral("--search-profile") << s.profile;
  const QString query = s.extra_query.trimmed();
  if (!query.isEmpty()) args << QStringLiteral("--extra-query") << query;
  return args;
}

QString find_python() {
  for (const QString& name : platform::python_interpreter_names()) {
    // The search path wins over the fixed places, and within each list the earlier entry wins.
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  for (const QString& path : platform::python_install_locations())
    if (QFileInfo(path).isFile()) return path;
  return {};
}

QString bundled_generator_path(const PathGlobals& at) {
  return QDir(at.APP_DIR)
      .filePath(QStringLiteral("build_music_library") + platform::executable_suffix());
}

GeneratorProgram resolve_generator(const PathGlobals& at) {
  GeneratorProgram program;
  // A configured script that is not an existing file falls through to the bundled program.
  if (!at.BUILD_SCRIPT.isEmpty() && QFileInfo(at.BUILD_SCRIPT).isFile()) {
    program.path = at.BUILD_SCRIPT;
    program.needs_interpreter = true;
    return program;
  }
  const QString bundled = bundled_generator_path(at);
  const QFileInfo info(bundled);
  if (info.isFile() && info.isExecutable()) {
    program.path = bundled;
    return program;
  }
  // `path` stays empty, which is what found() tests.
  program.missing_path = bundled;
  return program;
}

QStringList generator_command(const GeneratorProgram& program, const QString& interpreter,
                              const QStringList& args) {
  QStringList command;
  // Added without a check for empty text, so the result of find_python() has to be tested
  // beforehand.
  if (program.needs_interpreter) command << interpreter;
  command << program.path << args;
  return command;
}

QString builder_command_line(const QStringList& command) {
  QStringList items;
  items.reserve(command.size());
  for (const QString& item : command)
    items << (item.contains(QLatin1Char(' ')) ? QLatin1Char('"') + item + QLatin1Char('"') : item);
  return QStringLiteral("> ") + items.join(QLatin1Char(' '));
}

double effective_builder_timeout(double seconds) { return std::max(5.0, seconds); }

namespace {

// The length of the part of `bytes` that ends on a whole UTF-8 sequence; the rest waits for the
// next read.
qsizetype complete_utf8_prefix(const QByteArray& bytes) {
  const qsizetype n = bytes.size();
  // A sequence has at most 4 bytes, so an unfinished one shows its lead byte within the last 3.
  // For E2 82, the first two bytes of a three-byte character, the step back over 82 finds E2,
  // which needs 3 but has 2, so both bytes wait.
  for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  // Reached for empty input or when the last bytes looked at are all continuation bytes, as at the
  // end of a complete four-byte character; nothing is held back.
  return n;
}

}  // namespace

// With a limit of at least 2, a cut moved back by one for a carriage return still removes a
// character, so the loop in feed ends.
BuilderOutputDecoder::BuilderOutputDecoder(qsizetype max_line)
    : max_line_(std::max<qsizetype>(max_line, 2)) {}

QStringList BuilderOutputDecoder::feed(const QByteArray& bytes) {
  carry_ += bytes;
  const qsizetype whole = complete_utf8_prefix(carry_);
  pending_ += QString::fromUtf8(carry_.constData(), whole);
  carry_.remove(0, whole);
  QStringList lines;
  qsizetype start = 0;
  while (true) {
    const qsizetype end = pending_.indexOf(QLatin1Char('\n'), start);
    if (end < 0) break;
    // A carriage return split from its line feed by a read is still seen here, because an
    // unfinished line stays in `pending_`.
    const bool crlf = end > start && pending_[end - 1] == QLatin1Char('\r');
    QString line = pending_.mid(start, end - start - (crlf ? 1 : 0));
    line += QLatin1Char('\n');
    lines << line;
    start = end + 1;
  }
  pending_.remove(0, start);
  while (pending_.size() > max_line_) {
    qsizetype cut = max_line_;
    // A carriage return may still meet its line feed in the next read.
    if (pending_[cut - 1] == QLatin1Char('\r')) --cut;
    // A piece gets no line feed, so it can be told from a finished line: with a limit of 4,
    // "abcdef" gives "abcd" and keeps "ef".
    lines << pending_.left(cut);
    pending_.remove(0, cut);
  }
  return lines;
}

QString BuilderOutputDecoder::finish() {
  // No further bytes can complete the sequence in `carry_`, so it is converted as it stands.
  pending_ += QString::fromUtf8(carry_);
  carry_.clear();
  QString rest;
  rest.swap(pending_);
  return rest;
}

QString BuilderOutputDecoder::decode_all(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

BuilderReport builder_end_report(BuilderEnd end, const QString& lang, const QString& error_text) {
  BuilderReport r;
  if (end == BuilderEnd::success) {
    r.success = true;
    r.reload = true;
    r.status = text(lang, "builder_done");
    r.log_lines << r.status;
    return r;
  }
  // Timeout and start failure add their own texts first and then share the general failure text
  // below; an exit failure gets the general text alone.
  if (end == BuilderEnd::timeout) {
    r.receiver_pieces << QStringLiteral("\nZeitlimit erreicht.\n");
    r.log_lines << QStringLiteral("Generator-Zeitlimit erreicht.");
  }
  if (end == BuilderEnd::start_failure) {
    r.error_box = error_text;
    r.receiver_pieces << error_text + QLatin1Char('\n');
  }
  const QString failed = text(lang, "builder_error");
  r.status = failed;
  r.log_lines << failed;
  r.receiver_pieces << QLatin1Char('\n') + failed + QLatin1Char('\n');
  return r;
}

QString generator_missing_message(const QString& path) {
  return QStringLiteral("Generator nicht gefunden:\n") + path;
}

QString python_missing_message() {
  return platform::python_display_name() + QStringLiteral(" wurde nicht gefunden.");
}

}  // namespace sonvale
