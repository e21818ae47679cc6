/*
 * Checks how the settings file is loaded, migrated and written. Tests parse a literal or load a
 * file into a SettingsMap, hand it to migrate_settings, and then look at both the map and the
 * disk, because a migration changes the map in place and saves it at once. Key order is part of
 * the contract: files are compared as exact text. One test installs a global write fault, which
 * has to be cleared again before other writes can succeed.
 */
#include <QtTest>

#include "core/foundation/atomic_file.h"
#include "core/foundation/settings_store.h"
#include "core/table/columns.h"
#include "core/table/settings_migration.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// A null pointer and a value that is not an array both give an empty list, so a missing member
// looks like an empty one. The items must be strings, as their type is not checked.
QStringList string_list(const json::Value* v) {
  QStringList out;
  if (!v || !v->IsArray()) return out;
  for (const auto& item : v->GetArray()) out << QString::fromUtf8(item.GetString());
  return out;
}

// The result follows the order of COLUMNS, not that of shown. A key is converted by pointer and
// size, so it need not end in a null byte.
QStringList all_columns_except(const QStringList& shown) {
  QStringList out;
  for (const auto& c : COLUMNS) {
    const QString key = QString::fromUtf8(c.key.data(), qsizetype(c.key.size()));
    if (!shown.contains(key)) out << key;
  }
  return out;
}

// The outcome of the parse is not reported, so this is meant for literals known to be valid.
SettingsMap parse(const QByteArray& text) {
  SettingsMap map;
  json::parse({text.constData(), std::size_t(text.size())}, map);
  return map;
}

}  // namespace

class TestSettings : public QObject {
  Q_OBJECT
 private slots:
  void migration_of_visible_columns_data();
  void migration_of_visible_columns();
  void migration_of_hidden_columns();
  void schema_version_data();
  void schema_version();
  void unusable_files_data();
  void unusable_files();
  void write_keeps_order_and_is_atomic();
};

void TestSettings::migration_of_visible_columns_data() {
  QTest::addColumn<QByteArray>("visible");
  QTest::addColumn<QStringList>("expected");
  // Each added column goes right behind its anchor: license_risk after license, added_at after
  // is_new.
  QTest::newRow("anchors present")
      << QByteArray(R"(["title", "license", "is_new"])")
      << QStringList{"title", "license", "license_risk", "is_new", "added_at"};
  // Without anchors both columns are appended, license_risk first.
  QTest::newRow("no anchors") << QByteArray(R"(["title"])")
                              << QStringList{"title", "license_risk", "added_at"};
  QTest::newRow("unknown keys dropped") << QByteArray(R"(["bogus", 5, "title", null])")
                                        << QStringList{"title", "license_risk", "added_at"};
  // Columns already listed are neither moved nor added twice.
  QTest::newRow("already complete")
      << QByteArray(R"(["added_at", "license_risk"])") << QStringList{"added_at", "license_risk"};
  QTest::newRow("empty list") << QByteArray("[]") << QStringList{"license_risk", "added_at"};
}

void TestSettings::migration_of_visible_columns() {
  QFETCH(QByteArray, visible);
  QFETCH(QStringList, expected);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("s.json"));
  SettingsMap map =
      parse("{\"ui_schema_version\": 3, \"volume\": 55, \"visible_columns\": " + visible + "}");
  migrate_settings(map, path);
  QCOMPARE(string_list(json::member(map, "visible_columns")), expected);
  // The hidden list is rebuilt as the exact complement of the visible one.
  QCOMPARE(string_list(json::member(map, "hidden_columns")), all_columns_except(expected));
  QCOMPARE(map["ui_schema_version"].GetInt(), 4);
  // Saved at once, in the order the keys entered the map.
  const SettingsMap saved = load_settings(path);
  QCOMPARE(json::dump(saved), json::dump(map));
  // The version goes from 3 to 4 in its old place; it is not removed and appended behind volume.
  QVERIFY(test::read_file(path).startsWith("{\n  \"ui_schema_version\": 4,\n  \"volume\": 55,\n"));
}

void TestSettings::migration_of_hidden_columns() {
  QTemporaryDir dir;
  SettingsMap map =
      parse(R"({"hidden_columns": ["video_cli", "added_at", "x", "license_risk", "title"]})");
  migrate_settings(map, dir.filePath(QStringLiteral("s.json")));
  // "x" is unknown and dropped, the two new columns are taken out so that they show, and the rest
  // comes back as title, video_cli although the input had them the other way round.
  QCOMPARE(string_list(json::member(map, "hidden_columns")), QStringList({"title", "video_cli"}));
  QVERIFY(!json::member(map, "visible_columns"));
  // Neither list: column keys left alone.
  SettingsMap bare = parse(R"({"visible_columns": "title"})");
  // A visible_columns that is text and not a list counts as absent and is left as it was.
  migrate_settings(bare, dir.filePath(QStringLiteral("t.json")));
  QVERIFY(bare["visible_columns"].IsString());
  QVERIFY(!json::member(bare, "hidden_columns"));
}

void TestSettings::schema_version_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<bool>("migrates");
  QTest::newRow("missing") << QByteArray() << true;
  QTest::newRow("3") << QByteArray("3") << true;
  QTest::newRow("4") << QByteArray("4") << false;
  QTest::newRow("5") << QByteArray("5") << false;
  QTest::newRow("text 4") << QByteArray("\"4\"") << false;
  QTest::newRow("text 4 with blanks") << QByteArray("\" 4 \"") << false;
  // Text counts only when it reads as a whole number: " 4 " does, "4.0" does not and is migrated
  // like a missing version.
  QTest::newRow("text 4.0") << QByteArray("\"4.0\"") << true;
  QTest::newRow("real 4.5") << QByteArray("4.5") << false;
  QTest::newRow("empty text") << QByteArray("\"\"") << true;
  QTest::newRow("list") << QByteArray("[4]") << true;
  // A boolean is not taken for a number, so it migrates too.
  QTest::newRow("true") << QByteArray("true") << true;
}

void TestSettings::schema_version() {
  QFETCH(QByteArray, stored);
  QFETCH(bool, migrates);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("s.json"));
  SettingsMap map = parse(stored.isEmpty() ? QByteArray("{\"visible_columns\": [\"title\"]}")
                                           : "{\"ui_schema_version\": " + stored +
                                                 ", \"visible_columns\": [\"title\"]}");
  migrate_settings(map, path);
  // The file was never written by the test, so its existence shows whether a migration ran. The
  // list then grows from title alone to three entries with license_risk and added_at.
  QCOMPARE(QFileInfo::exists(path), migrates);
  QCOMPARE(string_list(json::member(map, "visible_columns")).size(), migrates ? 3 : 1);
}

// Every kind of unusable settings file gives an empty map; what it held is kept beside it.
void TestSettings::unusable_files_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("kept");
  QTest::newRow("missing") << QByteArray() << false << false;
  // There is no content to preserve, so no copy is set aside.
  QTest::newRow("empty") << QByteArray() << true << false;
  QTest::newRow("invalid json") << QByteArray("{\"language\": \"de\",") << true << true;
  // A lone E4 byte followed by a quote is not valid UTF-8, although the JSON structure is
  // complete.
  QTest::newRow("not utf-8") << QByteArray("{\"language\": \"\xe4\"}") << true << true;
  QTest::newRow("a list") << QByteArray("[1, 2]") << true << true;
  QTest::newRow("a number") << QByteArray("42") << true << true;
  QTest::newRow("huge garbage") << QByteArray(8 * 1024 * 1024, '{') << true << true;
  // This text is well formed, but a parser that recursed once per bracket could exhaust the stack.
  QTest::newRow("200 000 nested arrays")
      << QByteArray(200000, '[') + QByteArray(200000, ']') << true << true;
}

void TestSettings::unusable_files() {
  QFETCH(QByteArray, content);
  QFETCH(bool, exists);
  QFETCH(bool, kept);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sonvale_settings.json"));
  if (exists) test::write_file(path, content);
  SettingsMap map = load_settings(path);
  QVERIFY(map.IsObject());
  QCOMPARE(map.MemberCount(), 0u);
  const QStringList beside =
      QDir(dir.path()).entryList({QStringLiteral("sonvale_settings.json.unreadable-*")});
  QCOMPARE(beside.size(), kept ? 1 : 0);
  if (kept) {
    QVERIFY(
        QRegularExpression(QStringLiteral("^sonvale_settings\\.json\\.unreadable-\\d{8}_\\d{6}$"))
            .match(beside.first())
            .hasMatch());
    // The copy set aside must hold the original bytes, or the user could not recover anything from
    // it.
    QCOMPARE(test::read_file(dir.filePath(beside.first())), content);
  }
  // Starting from the empty map, the migration writes a new file under the old name that holds
  // just the version.
  migrate_settings(map, path);
  QCOMPARE(test::read_file(path), QByteArray("{\n  \"ui_schema_version\": 4\n}"));
}

void TestSettings::write_keeps_order_and_is_atomic() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("deep/er/s.json"));
  // 2.0 must not be shortened to 2, the unknown key must survive, and volume, set last, must come
  // last. The folders deep/er do not exist before the write.
  SettingsMap map = parse(R"({"zeta": "Grüße", "alpha": [1, 2.0], "unknown": {"x": null}})");
  set_setting_int(map, "volume", 80);
  QVERIFY(write_json_atomic(path, map));
  QCOMPARE(test::read_file(path),
           QByteArray("{\n  \"zeta\": \"Grüße\",\n  \"alpha\": [\n    1,\n    2.0\n  ],\n"
                      "  \"unknown\": {\n    \"x\": null\n  },\n  \"volume\": 80\n}"));
  QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
  // A target that cannot be replaced is a failure; the old file stays as it was.
  const QString blocked = dir.filePath(QStringLiteral("blocked.json"));
  test::write_file(blocked, "{\"old\": 1}");
  set_atomic_write_fault([](qint64) { return false; });  // the disk is full
  QVERIFY(!write_json_atomic(blocked, map));
  // The fault is global, so it would also fail later writes in this program.
  set_atomic_write_fault(nullptr);
  QCOMPARE(test::read_file(blocked), QByteArray("{\"old\": 1}"));
  // No temporary file may stay behind after a failed write. The folder deep is not listed, because
  // only files are asked for.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocked.json")});
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
