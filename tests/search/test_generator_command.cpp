/*
 * Checks the pieces around running the generator without starting it: finding the interpreter and
 * the program, building the arguments and the line that shows them, cutting the output into lines,
 * and wording the report at the end. Four checks are tables, where a slot with the _data suffix
 * fills rows and its partner fetches them by column name, so names and types in both must agree.
 * The lookups work on real files in temporary folders, for the interpreter with PATH replaced for
 * a while. The decoder is fed in chunks to show what it holds back between reads.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "core/search/generator_command.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Replaces PATH for the life of the object.
struct SearchPath {
  // The initializer runs before the constructor body, so the old value is read before it is
  // overwritten; the destructor puts it back even when a failed comparison leaves the test early.
  QByteArray saved = qgetenv("PATH");
  explicit SearchPath(const QString& path) { qputenv("PATH", path.toUtf8()); }
  ~SearchPath() { qputenv("PATH", saved); }
};

// Adds the execute bits to whatever permissions write_file left, which is the difference between a
// program and a plain file in the lookups below.
void make_program(const QString& path, const QByteArray& body = "#!/bin/sh\nexit 0\n") {
  test::write_file(path, body);
  QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
}

}  // namespace

class TestGeneratorCommand : public QObject {
  Q_OBJECT
 private slots:
  void command_line_quoting_data();
  void command_line_quoting();
  void search_arguments_data();
  void search_arguments();
  void time_limit_has_a_floor();
  void interpreter_lookup();
  void which_generator_runs();
  void output_lines_data();
  void output_lines();
  void endless_line_comes_in_pieces();
  void end_reports_data();
  void end_reports();
};

void TestGeneratorCommand::command_line_quoting_data() {
  QTest::addColumn<QStringList>("command");
  QTest::addColumn<QString>("line");
  QTest::newRow("query with a blank")
      << QStringList{"/usr/bin/python3", "/w/build_music_library.py", "--extra-query", "calm piano"}
      << R"(> /usr/bin/python3 /w/build_music_library.py --extra-query "calm piano")";
  QTest::newRow("interpreter with a blank")
      << QStringList{"/opt/my python/python3", "/w/b.py", "--verbose"}
      << R"(> "/opt/my python/python3" /w/b.py --verbose)";
  // Quotes inside an item are not escaped, and a"b gets none around it because it has no blank.
  // The line is for reading; a shell would not split it back into the same items.
  QTest::newRow("inner quotes stay")
      << QStringList{"gen", "say \"hi\" now", "a\"b"} << R"(> gen "say "hi" now" a"b)";
  QTest::newRow("empty item") << QStringList{"gen", "", "x"} << "> gen  x";
}

void TestGeneratorCommand::command_line_quoting() {
  QFETCH(QStringList, command);
  QFETCH(QString, line);
  QCOMPARE(builder_command_line(command), line);
}

void TestGeneratorCommand::search_arguments_data() {
  QTest::addColumn<qlonglong>("target");
  QTest::addColumn<double>("mb");
  QTest::addColumn<double>("duration");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("query");
  QTest::addColumn<QStringList>("expected");
  const QStringList head{"--append-existing", "--verbose"};
  // The name custom adds no --search-profile, and a query of blanks counts as none. The size keeps
  // a decimal (25.0) while the duration of 10.0 is written as 10, and the duration is passed
  // twice, under two options.
  QTest::newRow("custom profile, no query") << 120LL << 25.0 << 10.0 << "custom"
                                            << "  "
                                            << QStringList{"--max-tracks",
                                                           "120",
                                                           "--max-mb",
                                                           "25.0",
                                                           "--append-existing",
                                                           "--verbose",
                                                           "--min-duration",
                                                           "10",
                                                           "--loopable-min-duration",
                                                           "10"};
  QTest::newRow("profile and query") << 7LL << 12.75 << 12.5 << "ambient"
                                     << " calm piano "
                                     << QStringList{"--max-tracks",
                                                    "7",
                                                    "--max-mb",
                                                    "12.75",
                                                    "--append-existing",
                                                    "--verbose",
                                                    "--min-duration",
                                                    "12.5",
                                                    "--loopable-min-duration",
                                                    "12.5",
                                                    "--search-profile",
                                                    "ambient",
                                                    "--extra-query",
                                                    "calm piano"};
  // Six digits count from the first one, not from the point: 123.4567891 gives 123.457.
  QTest::newRow("six significant digits") << 1LL << 0.1 << 123.4567891 << "custom"
                                          << ""
                                          << QStringList{"--max-tracks",
                                                         "1",
                                                         "--max-mb",
                                                         "0.1",
                                                         "--append-existing",
                                                         "--verbose",
                                                         "--min-duration",
                                                         "123.457",
                                                         "--loopable-min-duration",
                                                         "123.457"};
}

void TestGeneratorCommand::search_arguments() {
  QFETCH(qlonglong, target);
  QFETCH(double, mb);
  QFETCH(double, duration);
  QFETCH(QString, profile);
  QFETCH(QString, query);
  QFETCH(QStringList, expected);
  QCOMPARE(generator_search_args({target, mb, duration, profile, query}), expected);
  QCOMPARE(regenerate_builder_args(), (QStringList{"--reuse-json", "--verbose"}));
}

// Limits below 5 are raised to 5 and higher ones pass unchanged, so 0 means the shortest limit
// here, not an absent one.
void TestGeneratorCommand::time_limit_has_a_floor() {
  QCOMPARE(effective_builder_timeout(2), 5.0);
  QCOMPARE(effective_builder_timeout(0), 5.0);
  QCOMPARE(effective_builder_timeout(5.5), 5.5);
  QCOMPARE(effective_builder_timeout(600), 600.0);
}

void TestGeneratorCommand::interpreter_lookup() {
  QTemporaryDir dir;
  // The folder searched first will hold python and the second one python3, so a search that took
  // the first match folder by folder would pick the wrong one.
  const QString first = dir.filePath("first"), second = dir.filePath("second");
  QDir().mkpath(first);
  QDir().mkpath(second);
  make_program(second + "/python3");
  make_program(first + "/python");
  {
    // python3 wins over python, wherever it stands on the path.
    SearchPath path(first + ":" + second);
    QCOMPARE(find_python(), second + "/python3");
  }
  {
    SearchPath path(first);
    QCOMPARE(find_python(), first + "/python");
  }
  {
    // A file that cannot be run is no interpreter.
    test::write_file(dir.filePath("plain/python3"), "not a program");
    SearchPath path(dir.filePath("plain"));
    QCOMPARE(find_python(), QString());
  }
}

// The steps build on each other: files made in one stay for the next, so their order matters. Root
// and application folder are separate, which keeps the two places a generator can come from apart.
void TestGeneratorCommand::which_generator_runs() {
  QTemporaryDir root, app;
  PathGlobals at;
  at.ROOT = root.path();
  at.APP_DIR = app.path();
  at.BUILD_SCRIPT = root.filePath("build_music_library.py");
  const QString bundled = app.filePath("build_music_library");
  QCOMPARE(bundled_generator_path(at), bundled);

  // With neither file there, the path reported missing is that of the bundled program, not of the
  // script.
  GeneratorProgram none = resolve_generator(at);
  QVERIFY(!none.found());
  QCOMPARE(none.missing_path, bundled);
  QCOMPARE(generator_missing_message(none.missing_path), "Generator nicht gefunden:\n" + bundled);

  test::write_file(bundled, "not executable");
  QVERIFY(!resolve_generator(at).found());
  make_program(bundled);
  GeneratorProgram direct = resolve_generator(at);
  QCOMPARE(direct.path, bundled);
  QVERIFY(!direct.needs_interpreter);
  // A program that runs by itself leaves the interpreter out of its command, so the path given
  // here must not show up in the result.
  QCOMPARE(generator_command(direct, "/ignored/python3", {"--reuse-json"}),
           (QStringList{bundled, "--reuse-json"}));

  // A person's own script comes first and runs through the interpreter.
  test::write_file(at.BUILD_SCRIPT, "print('hi')\n");
  // The script was given no execute bit and is still chosen, since the interpreter reads it. The
  // bundled program is also in place, so this shows which one goes first.
  GeneratorProgram script = resolve_generator(at);
  QCOMPARE(script.path, at.BUILD_SCRIPT);
  QVERIFY(script.needs_interpreter);
  QCOMPARE(generator_command(script, "/usr/bin/python3", {"--reuse-json", "--verbose"}),
           (QStringList{"/usr/bin/python3", at.BUILD_SCRIPT, "--reuse-json", "--verbose"}));
  QCOMPARE(python_missing_message(), QString("python3 wurde nicht gefunden."));
}

void TestGeneratorCommand::output_lines_data() {
  QTest::addColumn<QList<QByteArray>>("reads");
  QTest::addColumn<QStringList>(
      "lines");  // lines handed on, then what finish() leaves ("" for nothing)
  // Reads do not match lines: "a\nb" gives one line and keeps "b", which the next read completes
  // to "bc\n". The "d" has no line feed and comes from finish.
  QTest::newRow("lines keep their line feed")
      << QList<QByteArray>{"a\nb", "c\n", "d"} << QStringList{"a\n", "bc\n", "d"};
  QTest::newRow("CR LF read as LF, also across two reads")
      << QList<QByteArray>{"one\r\ntwo\r", "\nthree\r\n"}
      << QStringList{"one\n", "two\n", "three\n", ""};
  QTest::newRow("a lone CR stays")
      << QList<QByteArray>{"50%\r60%\r\n"} << QStringList{"50%\r60%\n", ""};
  // ß is C3 9F and ★ is E2 98 85; each is cut between two reads, so decoding every read by itself
  // would spoil both. The literal is split after \x9f because the following e would count as a hex
  // digit.
  QTest::newRow("UTF-8 split between reads") << QList<QByteArray>{"Stra\xc3",
                                                                  "\x9f"
                                                                  "e \xe2\x98",
                                                                  "\x85\n"}
                                             << QStringList{QString::fromUtf8("Straße ★\n"), ""};
  QTest::newRow("invalid bytes become replacement characters")
      << QList<QByteArray>{"ok \xff\xfe end\n"}
      << QStringList{QString("ok \uFFFD\uFFFD end\n"), ""};
  // E2 opens a three-byte sequence that is never completed; finish turns it into one replacement
  // character instead of dropping it.
  QTest::newRow("a cut-off sequence at the end")
      << QList<QByteArray>{"x\xe2"} << QStringList{QString("x\uFFFD")};
}

void TestGeneratorCommand::output_lines() {
  QFETCH(QList<QByteArray>, reads);
  QFETCH(QStringList, lines);
  BuilderOutputDecoder decoder;
  QStringList got;
  for (const QByteArray& r : reads) got << decoder.feed(r);
  const QString rest = decoder.finish();
  got << rest;
  if (lines.last().isEmpty() && rest.isEmpty()) got.last() = "";
  QCOMPARE(got, lines);
  QCOMPARE(BuilderOutputDecoder::decode_all("a\r\nb\r\n\xff"), QString("a\nb\n\uFFFD"));
}

void TestGeneratorCommand::endless_line_comes_in_pieces() {
  // With a limit of 10, 25 characters give two full pieces and leave 5 waiting.
  BuilderOutputDecoder decoder(10);
  QStringList got = decoder.feed(QByteArray(25, 'x'));
  QCOMPARE(got, (QStringList{QString(10, 'x'), QString(10, 'x')}));
  // A CR at the cut waits for a possible LF.
  got = decoder.feed("xxxx\r");
  // The 5 left over, 4 more and the CR make 10, yet nothing comes out: released now, the CR would
  // be parted from its line feed. After the next read, nine x and one line feed form the piece.
  QCOMPARE(got, QStringList{});
  got = decoder.feed("\nyy");
  QCOMPARE(got, (QStringList{QString(9, 'x') + "\n"}));
  QCOMPARE(decoder.finish(), QString("yy"));
}

void TestGeneratorCommand::end_reports_data() {
  QTest::addColumn<int>("end");
  QTest::addColumn<bool>("success");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QStringList>("pieces");
  QTest::addColumn<QStringList>("log");
  QTest::addColumn<QString>("status");
  QTest::newRow("success") << int(BuilderEnd::success) << true << QString() << QStringList{}
                           << QStringList{"Generator finished; library reloaded."}
                           << "Generator finished; library reloaded.";
  // The leading line feed sets the message apart from output that stopped in the middle of a line;
  // the log lines need none.
  QTest::newRow("exit status not 0")
      << int(BuilderEnd::exit_failure) << false << QString() << QStringList{"\nGenerator error\n"}
      << QStringList{"Generator error"} << "Generator error";
  // Two pieces in order, the cause and then the general error. The cause is German although the
  // report is asked for in English; the status follows the language.
  QTest::newRow("time limit") << int(BuilderEnd::timeout) << false << QString()
                              << QStringList{"\nZeitlimit erreicht.\n", "\nGenerator error\n"}
                              << QStringList{"Generator-Zeitlimit erreicht.", "Generator error"}
                              << "Generator error";
  // Of the four ends, this one fills the error box; the system's text also goes to the receiver
  // but not into the log.
  QTest::newRow("start failure") << int(BuilderEnd::start_failure) << false
                                 << "execve: No such file"
                                 << QStringList{"execve: No such file\n", "\nGenerator error\n"}
                                 << QStringList{"Generator error"} << "Generator error";
}

void TestGeneratorCommand::end_reports() {
  QFETCH(int, end);
  QFETCH(bool, success);
  QFETCH(QString, box);
  QFETCH(QStringList, pieces);
  QFETCH(QStringList, log);
  QFETCH(QString, status);
  // The same detail text is passed for each end, so the rows other than the start failure also
  // show that it is left out there.
  const BuilderReport r = builder_end_report(BuilderEnd(end), "en", "execve: No such file");
  QCOMPARE(r.success, success);
  QCOMPARE(r.reload, success);
  QCOMPARE(r.error_box, box);
  QCOMPARE(r.receiver_pieces, pieces);
  QCOMPARE(r.log_lines, log);
  QCOMPARE(r.status, status);
  QCOMPARE(
      builder_end_report(BuilderEnd(end), "de").status,
      success ? QString("Generator fertig; Bibliothek neu geladen.") : QString("Generatorfehler"));
}

QTEST_GUILESS_MAIN(TestGeneratorCommand)
#include "test_generator_command.moc"
