// Release health rows, the code-signing facts, the start diagnostics, the self-test and the
// error package, each on real files in a temporary working folder.
#include <zip.h>

#include <QtTest>

#include "core/diagnostics/diagnostics_rows.h"
#include "core/diagnostics/release_health.h"
#include "core/foundation/build_constants.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Gathers the test's paths under one root, with the catalog, page, settings, curation and log
// files all placed in CACHE_DIR. Only strings are set here and no folder is made, so a test that
// needs the cache folder must create it or write a file into it first.
PathGlobals globals_for(const QString& root) {
  PathGlobals at;
  at.ROOT = root;
  at.APP_DIR = root + "/app";
  at.CACHE_DIR = root + "/assets/music_cache";
  at.JSON_PATH = at.CACHE_DIR + "/music_library.json";
  at.HTML_PATH = at.CACHE_DIR + "/music_library.html";
  at.SETTINGS_PATH = at.CACHE_DIR + "/sonvale_settings.json";
  at.CURATION_PATH = at.CACHE_DIR + "/music_library_curation.json";
  at.APP_LOG_PATH = at.CACHE_DIR + "/sonvale_app.log";
  return at;
}

// Stands in for the download step: the body is captured by value, so the returned function stays
// usable after the caller's bytes are gone. It runs the real parser on each call, so a malformed
// body comes back as a parse failure and not as a network failure.
std::function<Result<VersionFile>()> serves(const QByteArray& body) {
  return [body] { return parse_version_file(body); };
}
// The counterpart of serves() for a failed download; its error text is looked for again in the
// Website row of failures_become_rows.
std::function<Result<VersionFile>()> unreachable() {
  return [] { return Result<VersionFile>(failure("connection refused")); };
}

// Takes one column out of all rows. A row too short for that column gives an empty string and is
// not skipped, so the result has one entry per row and can be compared with a full list to pin
// both count and order.
QStringList fields(const std::vector<QStringList>& rows, int column) {
  QStringList out;
  for (const QStringList& row : rows) out << row.value(column);
  return out;
}

// Returns the first matching row, or nullptr, which the tests use to show that a row is absent.
// The pointer leads into the caller's vector, so keep that vector in a local variable and
// unchanged while the pointer is in use.
const QStringList* row_with(const std::vector<QStringList>& rows, int column,
                            const QString& value) {
  for (const QStringList& row : rows)
    if (row.value(column) == value) return &row;
  return nullptr;
}

// Lists the entries in archive order, which lets a test pin the order in which they were added. An
// archive that does not open gives an empty list, so a comparison with expected names fails. The
// names belong to the archive and are copied into QStrings before it is closed.
QStringList zip_names(const QString& path) {
  QStringList names;
  int code = 0;
  zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &code);
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
  zip_close(archive);
  return names;
}

}  // namespace

// Drives each row builder with explicit inputs (paths, environment, record count, version fetch)
// instead of the machine's own state, then checks the returned rows by position or by label. Each
// slot ending in _data fills the table for the slot of the same name, which runs once per table
// row with a new temporary folder where it needs one. Positional checks depend on the order of the
// rows, so adding a row to a builder means moving the indexes here.
class TestReleaseHealth : public QObject {
  Q_OBJECT
 private slots:
  // Runs before the first test, so standard locations looked up later point to Qt's test folders
  // and not to the user's own.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void sha256_in_blocks() {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    QByteArray bytes(3 * 1024 * 1024 + 17, 'x');  // more than one block, not a whole number of them
    test::write_file(path, bytes);
    const Result<QString> digest = sha256_file(path);
    QVERIFY(digest.has_value());
    // The digest is expected in upper case, while toHex() gives lower case; hence the toUpper() on
    // the reference value.
    QCOMPARE(*digest,
             QString::fromLatin1(
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper()));
    // A file that cannot be read must be a failure, not the digest of zero bytes.
    QVERIFY(!sha256_file(dir.filePath("missing")).has_value());
  }

  void signing_environment_data() {
    QTest::addColumn<QString>("pfx");
    QTest::addColumn<bool>("make_pfx");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("exists");
    QTest::newRow("unset") << "" << false << "(not set)"
                           << "False";
    QTest::newRow("missing file") << "/nonexistent/cert.pfx" << false << "/nonexistent/cert.pfx"
                                  << "False";
    // Here "cert.pfx" is only a file name: the test puts it in its temporary folder and replaces
    // the expected text with the full path, which is not known when this table is built.
    QTest::newRow("existing file") << "cert.pfx" << true << "cert.pfx"
                                   << "True";
  }
  void signing_environment() {
    QFETCH(QString, pfx);
    QFETCH(bool, make_pfx);
    QFETCH(QString, shown);
    QFETCH(QString, exists);
    QTemporaryDir dir;
    // A default-constructed environment holds no variables, so neither a signing setup nor a PATH
    // on the machine running the test can change the expected "(not set)" and "(not found)".
    QProcessEnvironment env;
    QString value = pfx;
    if (make_pfx) {
      value = dir.filePath(pfx);
      shown = value;
      test::write_file(value, "pfx");
    }
    // The variable is left out for an empty value, so the "unset" case tests a missing variable
    // and not one set to an empty string.
    if (!value.isEmpty()) env.insert("SONVALE_SIGN_PFX", value);
    // The fields are filled by position: language, record count, root folder, program file,
    // catalog file, environment, version fetch. Two neighbouring paths swapped by mistake would
    // still compile.
    ReleaseHealthInputs in{"en",
                           3,
                           dir.path(),
                           QCoreApplication::applicationFilePath(),
                           dir.filePath("none.json"),
                           env,
                           unreachable()};
    const auto rows = release_health_rows(in);
    QCOMPARE(row_with(rows, 1, "SONVALE_SIGN_PFX")->value(2), shown);
    QCOMPARE(row_with(rows, 1, "SONVALE_SIGN_PFX exists")->value(2), exists);
    QCOMPARE(row_with(rows, 1, "SONVALE_SIGN_CERT_SHA1")->value(2), QString("(not set)"));
    QCOMPARE(row_with(rows, 1, "signtool")->value(2), QString("(not found)"));
  }

  void signtool_on_the_path() {
    QTemporaryDir dir;
    const QString tool = dir.filePath("bin/signtool.exe");
    // The bin folder does not exist yet, so this relies on test::write_file making missing parent
    // folders.
    test::write_file(tool, "#!/bin/sh\n");
    // The owner's execute bit is set so that a search which accepts only executable files can find
    // this one.
    QFile(tool).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env;
    env.insert("ProgramFiles(x86)", dir.filePath("no-sdk"));
    // The SDK folder named above does not exist and neither does the first PATH entry, so the
    // search must pass over both and reach the second entry.
    env.insert("PATH", dir.filePath("empty") + QDir::listSeparator() + dir.filePath("bin"));
    QCOMPARE(find_signtool(env), QFileInfo(tool).absoluteFilePath());
  }

  // The code-signing window tells a Linux user what holds here: no signature, no signtool.
  void code_signing_window_rows_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("hint_field");
    QTest::addColumn<QString>("hint_start");
    QTest::addColumn<QString>("build_start");
    QTest::newRow("en") << "en"
                        << "Hint"
                        << "Linux builds are not code-signed"
                        << "This Linux package is built without a signature";
    // Only the hint's field name and the two sentences change with the language; the variable
    // names, "signtool" and "Build" stay the same in both.
    QTest::newRow("de") << "de"
                        << "Hinweis"
                        << "Linux-Builds werden nicht code-signiert"
                        << "Dieses Linux-Paket wird ohne Signatur";
  }
  void code_signing_window_rows() {
    QFETCH(QString, lang);
    QFETCH(QString, hint_field);
    QFETCH(QString, hint_start);
    QFETCH(QString, build_start);
    QProcessEnvironment env;
    env.insert("SONVALE_SIGN_CERT_SHA1", "AB12");
    env.insert("PATH", "/nonexistent");
    const auto rows = sonvale::code_signing_rows(lang, env);
    QCOMPARE(fields(rows, 0), (QStringList{hint_field, "SONVALE_SIGN_PFX", "SONVALE_SIGN_CERT_SHA1",
                                           "signtool", "Build"}));
    // Only the opening of each long sentence is compared, so its remainder can be reworded, but
    // the hint must still mention SONVALE_SIGN_PFX.
    QVERIFY(rows[0].value(1).startsWith(hint_start));
    QVERIFY(rows[0].value(1).contains("SONVALE_SIGN_PFX"));
    // This window shows an unset variable as an empty value, unlike release_health_rows, which
    // writes "(not set)" for it.
    QCOMPARE(rows[1].value(1), QString());
    QCOMPARE(rows[2].value(1), QString("AB12"));
    QCOMPARE(rows[3].value(1), QString("(not found)"));
    QVERIFY(rows[4].value(1).startsWith(build_start));
  }

  void rows_in_order_with_hash_list() {
    QTemporaryDir dir;
    // The three entries cover a complete one, one without "File" and one without "SHA256". In JSON
    // the doubled backslashes stand for single ones, so the first is a Windows path whose last
    // part has to be found on Linux too.
    test::write_file(dir.filePath("release/release_hashes.json"),
                     R"([{"File": "C:\\build\\out\\Sonvale.exe", "SHA256": "AB"}, {"SHA256": "CD"},
                         {"File": "/opt/x/setup.bin"}])");
    test::write_file(dir.filePath("music_library.json"), "{\"records\": []}");
    ReleaseHealthInputs in{"de",
                           7,
                           dir.path(),
                           QCoreApplication::applicationFilePath(),
                           dir.filePath("music_library.json"),
                           QProcessEnvironment(),
                           serves(R"({"version": "2026.7", "signed": true, "setup_bytes": 12})")};
    const auto rows = release_health_rows(in);
    // The groups hold 5 App, 3 Katalog, 3 Release, 6 Website and 4 Code-Signing rows, 21 in all.
    // The indexes below follow from that: Katalog starts at 5, Release at 8, Website at 11.
    QCOMPARE(fields(rows, 0),
             (QStringList{"App",         "App",     "App",          "App",          "App",
                          "Katalog",     "Katalog", "Katalog",      "Release",      "Release",
                          "Release",     "Website", "Website",      "Website",      "Website",
                          "Website",     "Website", "Code-Signing", "Code-Signing", "Code-Signing",
                          "Code-Signing"}));
    QCOMPARE(rows[5], (QStringList{"Katalog", "Tracks", "7"}));
    QCOMPARE(rows[8], (QStringList{"Release", "Sonvale.exe", "AB"}));
    // An entry without a file name is kept under the label "file", and one without a hash is kept
    // with an empty value, so no entry of the list is dropped.
    QCOMPARE(rows[9], (QStringList{"Release", "file", "CD"}));
    QCOMPARE(rows[10], (QStringList{"Release", "setup.bin", ""}));
    QCOMPARE(rows[11], (QStringList{"Website", "Version", "2026.7"}));
    QCOMPARE(rows[15].value(2), QString(""));  // VirusTotal missing
    QCOMPARE(rows[16], (QStringList{"Website", "Signed", "True"}));
    // SHA-256 gives 32 bytes, which is 64 hex digits; the length is checked because the digest
    // differs with each build of the test program.
    QCOMPARE(rows[4].value(2).size(), 64);  // the running program's digest
  }

  void failures_become_rows_data() {
    QTest::addColumn<QByteArray>("hash_list");
    QTest::addColumn<QString>("release_row");
    // The three inputs fail at different depths: the text does not parse, the top level is not an
    // array, and the array's element is not an object. Each must end in a row named after the
    // file.
    QTest::newRow("not JSON") << QByteArray("nope") << "release_hashes.json";
    QTest::newRow("not an array") << QByteArray("{}") << "release_hashes.json";
    QTest::newRow("not objects") << QByteArray("[1]") << "release_hashes.json";
  }
  void failures_become_rows() {
    QFETCH(QByteArray, hash_list);
    QFETCH(QString, release_row);
    QTemporaryDir dir;
    test::write_file(dir.filePath("release/release_hashes.json"), hash_list);
    // Everything that can fail does so at once here: no program file, no catalog file, a bad hash
    // list and no connection. The rows must still be built to the end.
    ReleaseHealthInputs in{"en",
                           0,
                           dir.path(),
                           dir.filePath("no-such-exe"),
                           dir.filePath("none.json"),
                           QProcessEnvironment(),
                           unreachable()};
    const auto rows = release_health_rows(in);
    QVERIFY(!row_with(rows, 1, "SHA256")->value(2).isEmpty());  // the failure's description
    QCOMPARE(row_with(rows, 0, "Catalog")->value(1), QString("Tracks"));
    QVERIFY(!row_with(rows, 1, "JSON"));  // no catalog file
    QVERIFY(row_with(rows, 1, release_row));
    const QStringList* website = row_with(rows, 0, "Website");
    // When the fetch fails, the first Website row is the file name with the error text, in place
    // of the version.
    QCOMPARE(*website, (QStringList{"Website", "version.json", "connection refused"}));
    // The signing rows come after the failed parts, so finding them shows that no earlier failure
    // cut the list short.
    QCOMPARE(row_with(rows, 0, "Code-Signing")->value(1), QString("SONVALE_SIGN_PFX"));
  }

  void self_test_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("version_file");
    QTest::addColumn<QStringList>("statuses");  // Tracks, then the website rows
    // With no records Tracks is WARN. A version equal to the running one is OK, and so is a
    // version file that says nothing about its payload.
    QTest::newRow("empty catalog, same version, no payload")
        << 0 << QByteArray(R"({"version": "2026.06.03.5"})") << QStringList{"WARN", "OK", "OK"};
    QTest::newRow("newer version is a warning here")
        << 4
        << QByteArray(R"({"version": "2026.06.03.10", "payload": {"contains_music_files": false}})")
        << QStringList{"OK", "WARN", "OK"};
    QTest::newRow("music in the setup")
        << 4
        << QByteArray(R"({"version": "2026.06.03.5", "payload": {"contains_music_files": true}})")
        << QStringList{"OK", "OK", "WARN"};
    // A payload of the wrong type is a warning, while a missing one is OK as in the first case:
    // what is present but unreadable does not count as free of music.
    QTest::newRow("payload not an object")
        << 4 << QByteArray(R"({"version": "2026.06.03.5", "payload": "none"})")
        << QStringList{"OK", "OK", "WARN"};
    // The empty body is a marker that makes the test use unreachable() instead of serves(). One
    // website row is expected then, so the list has two statuses and not three.
    QTest::newRow("unreachable") << 4 << QByteArray() << QStringList{"OK", "WARN"};
    QTest::newRow("version file not an object")
        << 4 << QByteArray(R"(["2026.06.03.5"])") << QStringList{"OK", "WARN"};
  }
  void self_test() {
    QFETCH(int, records);
    QFETCH(QByteArray, version_file);
    QFETCH(QStringList, statuses);
    QTemporaryDir dir;
    SelfTestInputs in;
    in.at = globals_for(dir.path());
    // No file is written in this test, so the cache folder has to be made here before its write
    // check can report OK.
    QDir().mkpath(in.at.CACHE_DIR);
    in.records_in_memory = records;
    in.ffplay = "/usr/bin/ffplay";
    // The path is given but no file is created there, which is why the start menu row is expected
    // to be WARN.
    in.start_menu_entry = dir.filePath("sonvale.desktop");
    in.start_menu_area = "Desktop";
    in.fetch_version = version_file.isEmpty() ? unreachable() : serves(version_file);
    const auto rows = release_self_test_rows(in);
    QCOMPARE(fields(rows, 1).mid(0, 8),
             (QStringList{"Version", "JSON", "SQLite", "ffplay", "ffmpeg", "Schreibrecht Cache",
                          "Tracks", "Startmenue"}));
    QCOMPARE(rows[3][2], QString("OK"));
    QCOMPARE(rows[4][2], QString("WARN"));  // no ffmpeg given
    QCOMPARE(rows[5][2], QString("OK"));
    QCOMPARE(rows[6][3], QString::number(records));
    QCOMPARE(rows[7][0], QString("Desktop"));
    QCOMPARE(rows[7][2], QString("WARN"));
    QStringList got{rows[6][2]};
    // The first eight rows are always the local checks, so everything from index 8 on belongs to
    // the website; collecting to the end also catches a surplus row.
    for (std::size_t i = 8; i < rows.size(); ++i) got << rows[i][2];
    QCOMPARE(got, statuses);
    if (statuses.size() == 2) QCOMPARE(rows.back()[1], QString("version.json"));
  }

  void start_diagnostics_data() {
    QTest::addColumn<QByteArray>("catalog");
    QTest::addColumn<bool>("warning_first");
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<QString>("recovery");
    // The file lists two records and five are in memory, so "2" shows that the file's count is
    // preferred when it has records.
    QTest::newRow("catalog with recovery")
        << QByteArray(R"({"records": [{}, {}], "last_output_refresh": "2026-12-01 10:00:00",
                           "catalog_recovery": {"updated": "2026-12-02 11:00:00", "added": 3}})")
        << false << "2"
        << "2026-12-02 11:00:00 / added=3";
    // Without recovery data the text keeps its fixed parts around two empty values, which leaves "
    // / added=". The same is expected when the recovery entry has the wrong type.
    QTest::newRow("no records in the file: those in memory")
        << QByteArray(R"({"records": []})") << false << "5"
        << " / added=";
    QTest::newRow("recovery not an object")
        << QByteArray(R"({"records": [], "catalog_recovery": [1]})") << false << "5"
        << " / added=";
    QTest::newRow("not JSON") << QByteArray("{oops") << true << "5"
                              << " / added=";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << true << "5"
                                   << " / added=";
  }
  void start_diagnostics() {
    QFETCH(QByteArray, catalog);
    QFETCH(bool, warning_first);
    QFETCH(QString, tracks);
    QFETCH(QString, recovery);
    QTemporaryDir dir;
    StartDiagnosticsInputs in;
    in.lang = "en";
    in.at = globals_for(dir.path());
    test::write_file(in.at.JSON_PATH, catalog);
    in.records_in_memory = 5;
    // Two folders are searched for a root hint but only "app" gets the file, so one hint row must
    // appear and the other must not.
    in.hint_anchors = {dir.filePath("app"), dir.filePath("cwd")};
    // The spaces and the line break around the path must be trimmed: the row is expected to hold
    // just "/music/here".
    test::write_file(dir.filePath("app/sonvale_root.txt"), "  /music/here \n");
    const auto rows = start_diagnostics_rows(in);
    // An unreadable catalog puts one warning in front and moves the others down by one: Tracks is
    // at index 4 for a good file and at 5 for a bad one.
    const int base = warning_first ? 1 : 0;
    if (warning_first) {
      QCOMPARE(rows[0][0], QString("Katalog"));
      QCOMPARE(rows[0][1], QString("Warning"));
    }
    QCOMPARE(rows[base][0], QString("App"));
    QCOMPARE(rows[base + 1][1], QString("OK"));  // the catalog file exists
    QCOMPARE(rows[base + 4], (QStringList{"Tracks", "OK", tracks}));
    QCOMPARE(rows[base + 6][2], recovery);
    QCOMPARE(rows[base + 7][1], QString("Warning"));  // no settings file
    QCOMPARE(rows[base + 9], (QStringList{"Curation", "Warning", in.at.CURATION_PATH}));
    const QStringList* hint = row_with(rows, 0, "Root hint " + dir.filePath("app"));
    QVERIFY(hint);
    QCOMPARE(hint->value(2), QString("/music/here"));
    QVERIFY(!row_with(rows, 0, "Root hint " + dir.filePath("cwd")));
    // Hint rows vary in number, so the SQLite row is found as the last one and not by a fixed
    // index.
    QCOMPARE(rows.back()[0], QString("SQLite"));
  }

  void error_package() {
    QTemporaryDir dir;
    const PathGlobals at = globals_for(dir.path());
    test::write_file(at.JSON_PATH, R"({"records": []})");
    test::write_file(at.APP_LOG_PATH, "2026-12-21 10:00:00 | start\n");
    test::write_file(at.SETTINGS_PATH, "{}");
    test::write_file(dir.filePath("versionen.txt"), "v1");
    // A link at the curation file's name is not followed into the package.
    QFile::link(dir.filePath("versionen.txt"), at.CURATION_PATH);
    // A fixed time makes the file name and the "created" value predictable: 14:15:02 becomes
    // 141502 in the name.
    const QDateTime now(QDate(2026, 12, 21), QTime(14, 15, 2));
    const Result<QString> path = write_error_package(at, 9, now);
    QVERIFY2(path.has_value(), qPrintable((path ? QString() : path.error())));
    QCOMPARE(QFileInfo(*path).fileName(), QString("sonvale_error_package_20261221_141502.zip"));
    QCOMPARE(zip_names(*path),
             (QStringList{"system_info.json", "sonvale_app.log", "music_library.json",
                          "sonvale_settings.json", "versionen.txt"}));
    int code = 0;
    zip_t* archive = zip_open(path->toUtf8().constData(), ZIP_RDONLY, &code);
    zip_file_t* member = zip_fopen(archive, "system_info.json", 0);
    // The buffer is zeroed and one byte less than its size is read; the checks below use the count
    // zip_fread returned and not a terminator.
    char buffer[4096] = {};
    const zip_int64_t read = zip_fread(member, buffer, sizeof buffer - 1);
    zip_fclose(member);
    zip_close(archive);
    const QByteArray info(buffer, int(read));
    // The comparison covers line breaks, two-space indentation and key order, so "app" must come
    // first and "version" second.
    QVERIFY(info.startsWith("{\n  \"app\": \"Sonvale\",\n  \"version\": \"2026.06.03.5\""));
    QVERIFY(info.contains("\"records\": 9,"));
    QVERIFY(info.contains("\"created\": \"2026-12-21 14:15:02\""));

    // The same second again: one complete package under that name.
    const Result<QString> again = write_error_package(at, 9, now);
    QVERIFY(again.has_value());
    // Five entries, not ten: the second run replaces the first package instead of adding to it.
    QCOMPARE(zip_names(*again).size(), 5);
    QCOMPARE(QDir(at.CACHE_DIR).entryList({"sonvale_error_package_*"}, QDir::Files).size(), 1);
  }

  // A package that cannot be put in place leaves nothing half written in the cache folder.
  void failed_error_package_leaves_nothing() {
    QTemporaryDir dir;
    const PathGlobals at = globals_for(dir.path());
    test::write_file(at.JSON_PATH, QByteArray(200000, 'j'));
    const QDateTime now(QDate(2026, 12, 21), QTime(14, 15, 2));
    const QString target = at.CACHE_DIR + "/sonvale_error_package_20261221_141502.zip";
    // The target name is taken by a folder with a file in it, which can neither be overwritten by
    // a file nor be removed as an empty folder.
    test::write_file(target + "/occupied", "a folder holds the name");
    const Result<QString> path = write_error_package(at, 1, now);
    QVERIFY(!path.has_value());
    QVERIFY(path.error().contains(target));
    // Hidden entries are listed too, so a leftover temporary file would show up even if its name
    // began with a dot. QDir sorts by name, which gives the expected order.
    QCOMPARE(QDir(at.CACHE_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"music_library.json", "sonvale_error_package_20261221_141502.zip"}));
    QVERIFY(QFileInfo(target).isDir());
  }
};

QTEST_GUILESS_MAIN(TestReleaseHealth)
#include "test_release_health.moc"
