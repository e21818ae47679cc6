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
  QVERIFY(QFile::link(outside, target + QStringLiteral(".0000000000000000.tmp")));

  QCOMPARE(write_file_atomic(target, "new"), QString());

  QCOMPARE(test::read_file(outside), QByteArray("precious"));
  QCOMPARE(test::read_file(target), QByteArray("new"));
  QVERIFY(!QFileInfo(target).isSymLink());
  // Nothing but the target and the two links is left.
  QCOMPARE(
      QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
      3);
}

void TestAtomicFile::new_files_get_the_usual_permissions() {
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("sonvale_settings.json"));
  QCOMPARE(write_file_atomic(target, "{}"), QString());
  QFile plain(folder.filePath(QStringLiteral("plain.json")));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  QCOMPARE(QFile::permissions(target), plain.permissions());
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
