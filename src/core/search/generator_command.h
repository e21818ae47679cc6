#pragma once
// What the application hands the outside generator: which program runs it, its two argument
// lists, the command line as the logs show it, how its output is read and how a run's end is
// reported.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/foundation/paths.h"

namespace sonvale {

// Regenerate: the HTML page and exports rebuilt from the catalog as it stands.
QStringList regenerate_builder_args();

// A search run's values (target total, largest new track in MB, shortest duration in
// seconds, search profile key, extra query).
struct GeneratorSearch {
  long long target_total = 0;
  double max_mb = 25.0;
  double min_duration = 10.0;
  QString profile = QStringLiteral("custom");
  QString extra_query;
};
QStringList generator_search_args(const GeneratorSearch& search);
// "25.0", "12.5": the shortest text that reads back as the number, with a digit after the point.
QString generator_mb_text(double mb);
// printf's %g: "10", "12.5".
QString generator_duration_text(double seconds);

// The interpreter for a person's own script: the platform's interpreter names on the program
// search path, then its fixed install places; empty when there is none. Looked up afresh.
QString find_python();

// What runs the generator: a person's own `BUILD_SCRIPT` through the interpreter, else the
// bundled executable next to the application, run directly.
struct GeneratorProgram {
  QString path;                    // empty when neither exists
  bool needs_interpreter = false;  // a script, run through find_python()
  QString missing_path;            // named in the message when nothing was found
  bool found() const { return !path.isEmpty(); }
};
GeneratorProgram resolve_generator(const PathGlobals& at);
QString bundled_generator_path(const PathGlobals& at);

// The command, program first: the interpreter (when the program needs one), the program, then
// the arguments.
QStringList generator_command(const GeneratorProgram& program, const QString& interpreter,
                              const QStringList& args);

// "> " and the items joined with blanks; an item holding a blank is put in double quotes (inner
// quotes stay as they are).
QString builder_command_line(const QStringList& command);

// A time limit is never shorter than 5 seconds.
double effective_builder_timeout(double seconds);

// Reads the merged output of the generator as UTF-8 (invalid bytes become replacement
// characters, a sequence split between two reads stays whole) with CR LF read as LF, and cuts
// it into lines that keep their line feed. A line longer than `max_line` characters is handed
// on in pieces, so a generator that never ends a line cannot fill the memory.
class BuilderOutputDecoder {
 public:
  explicit BuilderOutputDecoder(qsizetype max_line = 1 << 20);
  // The complete lines of the bytes read so far.
  QStringList feed(const QByteArray& bytes);
  // What is left at the end of the output (an unfinished last line), if anything.
  QString finish();
  // The whole of some bytes at once, for the output of a time-limited run.
  static QString decode_all(const QByteArray& bytes);

 private:
  QByteArray carry_;  // the start of a UTF-8 sequence that the next read completes
  QString pending_;
  qsizetype max_line_;
};

// How a run ended, and what each end reports.
enum class BuilderEnd { success, exit_failure, timeout, start_failure };

struct BuilderReport {
  bool success = false;
  bool reload = false;          // load the catalog again
  QString error_box;            // an error box titled text `builder_error` with this text
  QStringList receiver_pieces;  // for the log receiver, in order
  QStringList log_lines;        // for the application log, in order
  QString status;               // the status line at the end
};
// `lang` picks the texts `builder_done` and `builder_error`; `error_text` is the start
// failure's reason.
BuilderReport builder_end_report(BuilderEnd end, const QString& lang,
                                 const QString& error_text = {});

// The quoted messages of the checks before a run.
QString generator_missing_message(const QString& path);
QString python_missing_message();

}  // namespace sonvale
