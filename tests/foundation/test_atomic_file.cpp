/*
 * Exercises the replacing write and the clean-up of its leftovers on real files in temporary
 * folders. The write tests look at what is left around the target as well as at its content:
 * links, permissions and the number of entries. The clean-up test builds one file or link per row,
 * gives it an age and checks whether it goes. A file in a second folder serves as a witness, since
 * following a link would change or remove it.
 */
#include <QtTest>

#include "core/foundation/atomic_file.h"
#include "test_support.h"

using namespace sonvale;

class TestAtomicFile : public QObject {
  Q_OBJECT
 private slots:
  void never_writes_through_a_link_at_a_temporary_name_data();
  void never_writes_through_a_link_at_a_temporary_name();
  void new_files_get_the_usual_permissions();
  void abandoned_temporaries_go_data();
  void abandoned_temporaries_go();
};

// Someone who can write into the working folder leaves links at the names a temporary file
// would once have had; every write still lands in a fresh file of its own beside the target.
void TestAtomicFile::never_writes_through_a_link_at_a_temporary_name_data() {
  QTest::addColumn<bool>("target_exists");
  QTest::newRow("new target") << false;
  QTest::newRow("existing target") << true;
}

void TestAtomicFile::never_writes_through_a_link_at_a_temporary_name() {
  QFETCH(bool, target_exists);
  QTemporaryDir folder, elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("precious.txt"));
  test::write_file(outside, "precious");
  const QString target = folder.filePath(QStringLiteral("music_library.json"));
  if (target_exists) test::write_file(target, "old");
  QVERIFY(QFile::link(outside, target + QStringLiteral(".tmp")));
  // This name has the form of a real temporary name, the target followed by 16 hexadecimal digits,
  // whereas the link before it uses the plain suffix. Both point at the file outside.
  QVERIFY(QFile::link(outside, target + QStringLiteral(".0000000000000000.tmp")));

  QVERIFY(write_file_atomic(target, "new"));

  // Opening either link for writing would have put "new" into this file.
  QCOMPARE(test::read_file(outside), QByteArray("precious"));
  QCOMPARE(test::read_file(target), QByteArray("new"));
  // The content check above follows links, so it would also pass if a link had been moved onto the
  // target; this line rules that out.
  QVERIFY(!QFileInfo(target).isSymLink());
  // Nothing but the target and the two links is left.
  QCOMPARE(
      QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
      3);
}

void TestAtomicFile::new_files_get_the_usual_permissions() {
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("sonvale_settings.json"));
  QVERIFY(write_file_atomic(target, "{}"));
  // The reference file is created by the same process in the same folder, so the same umask
  // applies to it. Temporary files are often created for their owner alone, and a rename would
  // carry such narrow permissions over to the target.
  QFile plain(folder.filePath(QStringLiteral("plain.json")));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  QCOMPARE(QFile::permissions(target), plain.permissions());
}

// What a killed write leaves behind goes after a while; a write that may still be running, a
// link and a file of another name stay.
void TestAtomicFile::abandoned_temporaries_go_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("age_seconds");
  QTest::addColumn<bool>("link");
  QTest::addColumn<bool>("removed");
  const QString temp = QStringLiteral("music_library.json.0123456789abcdef.tmp");
  // The test passes an age limit of 3600 seconds, so 7200 is past it and the 60 of the next row is
  // not. The remaining rows are old enough to go and must stay because of their kind or name.
  QTest::newRow("abandoned write") << temp << 7200 << false << true;
  QTest::newRow("write that may be running") << temp << 60 << false << false;
  QTest::newRow("link at a temporary name") << temp << 7200 << true << false;
  QTest::newRow("other temporary name") << QStringLiteral("notes.tmp") << 7200 << false << false;
  // The digits count in lower case only; the same form with capitals is treated as a foreign file.
  QTest::newRow("upper-case digits")
      << QStringLiteral("a.json.0123456789ABCDEF.tmp") << 7200 << false << false;
  QTest::newRow("the catalog itself")
      << QStringLiteral("music_library.json") << 7200 << false << false;
}

void TestAtomicFile::abandoned_temporaries_go() {
  QFETCH(QString, name);
  QFETCH(int, age_seconds);
  QFETCH(bool, link);
  QFETCH(bool, removed);
  QTemporaryDir folder, elsewhere;
  const QString path = folder.filePath(name);
  const QString outside = elsewhere.filePath(QStringLiteral("precious.txt"));
  test::write_file(outside, "precious");
  if (link)
    QVERIFY(QFile::link(outside, path));
  else
    test::write_file(path, "partial");
  // For a link the age is set on the file it points to. A clean-up that followed the link would
  // therefore see an old file.
  QFile file(link ? outside : path);
  // Setting a file time needs an open file, and this mode keeps the content, where write-only
  // would empty it and spoil the last check.
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-age_seconds),
                           QFileDevice::FileModificationTime));
  file.close();

  const QStringList gone = remove_abandoned_temporaries(folder.path(), 3600);

  QCOMPARE(gone.size(), removed ? 1 : 0);
  // The existence test follows links and is false for a dangling one, so the link itself is asked
  // for as well. The row passes if the entry is there exactly when it should not have been
  // removed.
  QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
  QCOMPARE(test::read_file(outside), QByteArray("precious"));
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
