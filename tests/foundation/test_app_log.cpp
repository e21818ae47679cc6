/*
 * Runs the log functions against temporary folders and reads the resulting files back as raw bytes
 * or as split lines. The format test calls the pure formatter with a fixed time, and the other
 * tests append to a file, because real entries carry the current time and can be matched just by
 * pattern or time window. Most tests pass an explicit path; the last one lets the configured
 * working folder choose the file, so it changes path settings that the whole process shares.
 */
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <thread>
#include <vector>

#include "core/foundation/app_log.h"
#include "core/foundation/paths.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Group 1 is the time stamp and group 2 the message. The dot does not match a line feed and both
// ends are anchored, so a continuation line without a stamp fails to match.
const QRegularExpression kEntry(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \| (.*)$)"));

// One final line feed is dropped before splitting: "a\nb\n" gives two items, while a stray blank
// line at the end would still show up as an extra empty item. Splitting an empty text would give
// one empty string, so that case returns an empty list to keep the counts honest.
QStringList log_lines(const QString& path) {
  QString text = QString::fromUtf8(test::read_file(path));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

}  // namespace

class TestAppLog : public QObject {
  Q_OBJECT
 private slots:
  void entry_has_local_time_separator_and_message();
  void first_entry_creates_folder_and_later_entries_append();
  void multi_line_message_is_one_entry();
  void concurrent_appends_never_tear_lines();
  void unwritable_log_loses_entries_silently_data();
  void unwritable_log_loses_entries_silently();
  void follows_the_working_folder();
};

void TestAppLog::entry_has_local_time_separator_and_message() {
  const QDateTime time(QDate(2026, 6, 3), QTime(7, 8, 9));
  QCOMPARE(app_log_entry(time, QStringLiteral("Katalog-Snapshot: /x/y.zip")),
           QStringLiteral("2026-06-03 07:08:09 | Katalog-Snapshot: /x/y.zip\n"));

  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("sonvale_app.log"));
  // The window is a second wider on both sides, which leaves room for the clock moving on while
  // the entry is written.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  append_app_log(log, QStringLiteral("Größe ✓ geprüft"));
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  const QByteArray bytes = test::read_file(log);
  QVERIFY(bytes.endsWith("| Größe ✓ geprüft\n"));  // UTF-8, one line feed
  const auto match = kEntry.match(QString::fromUtf8(bytes).chopped(1));
  QVERIFY(match.hasMatch());
  const QDateTime stamped =
      QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // The stamp has whole seconds, so the lower bound loses its milliseconds too: a start of
  // 10:00:05.700 is compared as 10:00:05.000. Without this, a stamp cut down to the second could
  // seem to lie before the window.
  QVERIFY2(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after,
           qPrintable(match.captured(1)));
}

void TestAppLog::first_entry_creates_folder_and_later_entries_append() {
  QTemporaryDir dir;
  // None of the three folder levels exists yet, so the first append has to create the whole chain.
  const QString log = dir.filePath(QStringLiteral("a/b/c/sonvale_app.log"));
  append_app_log(log, QStringLiteral("eins"));
  append_app_log(log, QStringLiteral("zwei"));
  const QStringList lines = log_lines(log);
  QCOMPARE(lines.size(), 2);
  QVERIFY(lines[0].endsWith(QStringLiteral(" | eins")));
  QVERIFY(lines[1].endsWith(QStringLiteral(" | zwei")));
}

void TestAppLog::multi_line_message_is_one_entry() {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("sonvale_app.log"));
  append_app_log(log, QStringLiteral("Kopf\nzweite Zeile"));
  append_app_log(log, QStringLiteral("danach"));
  const QStringList lines = log_lines(log);
  // Two entries give three physical lines: stamped "Kopf", bare "zweite Zeile", stamped "danach".
  // The message's own line feed is kept as it is, and the following line gets no stamp.
  QCOMPARE(lines.size(), 3);
  QVERIFY(kEntry.match(lines[0]).hasMatch());
  QCOMPARE(lines[1], QStringLiteral("zweite Zeile"));
  QVERIFY(lines[2].endsWith(QStringLiteral(" | danach")));
}

// Long entries from many threads at once: each line must be exactly one whole entry.
void TestAppLog::concurrent_appends_never_tear_lines() {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("sonvale_app.log"));
  constexpr int kThreads = 8;
  constexpr int kEntries = 300;
  // With this filler an entry is over 3000 characters long, so a write split into parts would have
  // many chances to mix with another thread's text.
  const QString filler(3000, QLatin1Char('x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEntries; ++i)
        append_app_log(log, QStringLiteral("t%1 e%2 ").arg(t).arg(i) + filler);
    });
  // All writers must be finished before the file is read, or the count below would depend on
  // timing.
  for (auto& thread : threads) thread.join();

  const QStringList lines = log_lines(log);
  // 8 threads with 300 entries make 2400 lines. The count finds lost or broken lines, but a lost
  // entry and a doubled one would cancel out; the set of keys below finds that.
  QCOMPARE(lines.size(), kThreads * kEntries);
  QSet<QString> seen;
  const QRegularExpression body(QStringLiteral(R"(^t(\d+) e(\d+) x{3000}$)"));
  for (const QString& line : lines) {
    const auto entry = kEntry.match(line);
    QVERIFY2(entry.hasMatch(), qPrintable(line.left(80)));
    const QString message = entry.captured(2);
    QVERIFY2(body.match(message).hasMatch(), qPrintable(message.left(80)));
    // Keeps the first two words, such as "t3 e17", which are unique to one thread and one round.
    seen.insert(message.section(QLatin1Char(' '), 0, 1));
  }
  QCOMPARE(seen.size(), kThreads * kEntries);
}

// Tests run as root, so permissions cannot make a file unwritable; something that is not a
// writable file stands where the log must be.
void TestAppLog::unwritable_log_loses_entries_silently_data() {
  QTest::addColumn<QString>("blocker");  // what occupies the path
  QTest::newRow("folder in place of the log") << "log_is_folder";
  QTest::newRow("file in place of the folder") << "folder_is_file";
}

void TestAppLog::unwritable_log_loses_entries_silently() {
  QFETCH(QString, blocker);
  QTemporaryDir dir;
  QString log;
  if (blocker == QStringLiteral("log_is_folder")) {
    log = dir.filePath(QStringLiteral("sonvale_app.log"));
    QVERIFY(QDir().mkpath(log));
  } else {
    test::write_file(dir.filePath(QStringLiteral("cache")), "not a folder");
    log = dir.filePath(QStringLiteral("cache/sonvale_app.log"));
  }
  append_app_log(log, QStringLiteral("verloren"));  // must neither throw nor crash
  // Holds in both rows: in the first the path is still a folder, in the second it lies below a
  // plain file and cannot exist.
  QVERIFY(!QFileInfo(log).isFile());
  // The blocking file must keep its content. In the folder row there is no "cache" at all, and the
  // comparison expects empty bytes for it.
  QCOMPARE(test::read_file(dir.filePath(QStringLiteral("cache"))),
           blocker == QStringLiteral("folder_is_file") ? QByteArray("not a folder") : QByteArray());
}

void TestAppLog::follows_the_working_folder() {
  test::WorkingFolder first, second;
  // The append without a path looks up its file from this setting. Switching between the two
  // appends shows that the path is not held on to from the first call: each folder must end up
  // with exactly one line.
  configure_paths(first.root());
  append_app_log(QStringLiteral("im ersten"));
  configure_paths(second.root());
  append_app_log(QStringLiteral("im zweiten"));
  const QStringList a = log_lines(first.cache() + QStringLiteral("/sonvale_app.log"));
  const QStringList b = log_lines(second.cache() + QStringLiteral("/sonvale_app.log"));
  QCOMPARE(a.size(), 1);
  QCOMPARE(b.size(), 1);
  QVERIFY(a[0].endsWith(QStringLiteral("im ersten")));
  QVERIFY(b[0].endsWith(QStringLiteral("im zweiten")));
}

QTEST_GUILESS_MAIN(TestAppLog)
#include "test_app_log.moc"
