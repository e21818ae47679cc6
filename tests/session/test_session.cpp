// The session without a window: the identity index, the catalog swap and its signal, the
// language, and the settings store's delayed and reported saves.
#include <QSignalSpy>
#include <QtTest>

#include "core/foundation/paths.h"
#include "core/session/session.h"
#include "test_support.h"

using namespace sonvale;

namespace {

Catalog catalog_of(const QByteArray& text) {
  Catalog c;
  c.document = std::make_unique<json::Document>(test::parse_json(text));
  c.records = catalog_records(*c.document);
  return c;
}

// Two records that share a title/creator alias, and a third of its own.
const QByteArray kShared = R"({"records": [
  {"track_id": "t1", "title": "Same", "creator": "Band"},
  {"track_id": "t2", "title": "Same", "creator": "Band"},
  {"track_id": "t3", "title": "Other", "creator": "Band", "local_path": "tracks/a.mp3"}]})";

}  // namespace

class TestSession : public QObject {
  Q_OBJECT
 private slots:
  void identity_lookup_data();
  void identity_lookup();
  void identity_follows_a_changed_path();
  void adopting_a_catalog_swaps_in_one_step();
  void a_change_notifies_the_records_sharing_an_alias();
  void the_alias_index_lists_each_holder_once_in_file_order();
  void language_change_is_announced_once();
  void settings_saves_are_collected();
  void settings_failure_is_told_once();
  void settings_unsaved_are_written_when_the_store_goes();
};

void TestSession::identity_lookup_data() {
  QTest::addColumn<int>("alias");  // which alias of `of` is looked up
  QTest::addColumn<QString>("of");
  QTest::addColumn<QString>("found");  // track_id of the record found, empty for none
  QTest::newRow("own id") << 0 << "t2"
                          << "t2";
  // The shared title/creator alias belongs to the first record in file order.
  QTest::newRow("shared alias") << 1 << "t2"
                                << "t1";
  QTest::newRow("page-less third") << 1 << "t3"
                                   << "t3";
}

void TestSession::identity_lookup() {
  QFETCH(int, alias);
  QFETCH(QString, of);
  QFETCH(QString, found);
  Session s;
  s.adopt_catalog(catalog_of(kShared), CurationStore{});
  const Record* source = nullptr;
  for (const Record* r : s.records())
    if (QString::fromStdString(record_value(*r, "track_id")) == of) source = r;
  QVERIFY(source);
  const std::string key = s.record_keys().aliases(source).at(std::size_t(alias));
  const Record* r = s.record_by_identity(key);
  QVERIFY(r);
  QCOMPARE(QString::fromStdString(record_value(*r, "track_id")), found);
  QCOMPARE(s.record_by_identity("no such key"), nullptr);
}

void TestSession::identity_follows_a_changed_path() {
  Session s;
  s.adopt_catalog(catalog_of(R"({"records": [{"title": "A", "local_path": "tracks/a.mp3"}]})"),
                  CurationStore{});
  Record* r = s.records().front();
  const std::string before = s.record_keys().identity(r);
  QCOMPARE(s.record_by_identity(before), r);
  (*r)["local_path"].SetString("tracks/a.opus", s.catalog().document->GetAllocator());
  s.identity_changed(r);
  const std::string after = s.record_keys().identity(r);
  QVERIFY(after != before);
  QCOMPARE(s.record_by_identity(after), r);
  QCOMPARE(s.record_by_identity(before), nullptr);
}

void TestSession::adopting_a_catalog_swaps_in_one_step() {
  Session s;
  s.adopt_catalog(catalog_of(kShared), CurationStore{});
  const std::string old_key = s.record_keys().identity(s.records().front());
  QSignalSpy reloaded(&s, &Session::catalog_reloaded);
  int records_seen = -1;
  connect(&s, &Session::catalog_reloaded, this, [&] { records_seen = int(s.records().size()); });
  s.adopt_catalog(catalog_of(R"({"records": [{"track_id": "n1"}]})"), CurationStore{});
  QCOMPARE(reloaded.count(), 1);
  QCOMPARE(records_seen, 1);  // listeners see the new records, never a half state
  QCOMPARE(s.record_by_identity(old_key), nullptr);
  QVERIFY(s.record_by_identity("n1"));
}

// Thousands of changed records (looked up on several threads): each changed record and each
// record sharing an alias with it comes once, in the order of the change, and the signal
// carries the same list. An index handed in with the catalog is used as it is.
void TestSession::a_change_notifies_the_records_sharing_an_alias() {
  QByteArray text = R"({"records": [)";
  for (int i = 0; i < 3000; ++i)
    text += (i ? "," : "") + QByteArray(R"({"track_id": "t)") + QByteArray::number(i) +
            R"(", "title": "Pair )" + QByteArray::number(i / 2) + R"(", "creator": "C"})";
  Catalog catalog = catalog_of(text + "]}");
  RecordKeys keys;
  AliasIndex index(catalog.records, keys);
  Session s;
  s.adopt_catalog(std::move(catalog), CurationStore{}, std::move(keys), std::move(index));
  const std::vector<Record*>& all = s.records();
  const auto holders = s.records_with_alias("t2999");
  QCOMPARE(std::vector<Record*>(holders.begin(), holders.end()), std::vector<Record*>{all[2999]});
  std::vector<Record*> changed;
  std::vector<Record*> expected;
  for (std::size_t i = 0; i < all.size(); i += 3) {
    changed.push_back(all[i]);
    expected.push_back(all[i]);
    expected.push_back(all[i % 2 ? i - 1 : i + 1]);  // its twin, never changed itself
  }
  std::vector<Record*> signalled;
  connect(&s, &Session::records_changed, this,
          [&](const std::vector<Record*>& records, ChangedFields) { signalled = records; });
  QCOMPARE(s.notify_records_changed(changed, ChangedFields::Curation), expected);
  QCOMPARE(signalled, expected);
}

void TestSession::language_change_is_announced_once() {
  Session s;
  s.set_language_choice("en");
  QSignalSpy changed(&s, &Session::language_changed);
  s.set_language_choice("en");
  QCOMPARE(changed.count(), 0);
  s.set_language_choice("de");
  QCOMPARE(changed.count(), 1);
  QCOMPARE(s.lang(), QString("de"));
  QCOMPARE(s.language_choice(), QString("de"));
  QCOMPARE(s.t("filter"), text("de", "filter"));
}

void TestSession::settings_saves_are_collected() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/sonvale_settings.json";
  SettingsStore store;
  store.load(path);
  for (const char* filter : {"a", "ab", "abc"})
    store.set_text(settings_keys::search_filter, filter);
  QVERIFY(store.has_unsaved());
  QVERIFY(!QFileInfo::exists(path) || !test::read_file(path).contains("abc"));
  QTRY_VERIFY(!store.has_unsaved());  // the delayed save
  const SettingsMap saved = load_settings(path);
  QCOMPARE(setting_text(saved, settings_keys::search_filter), QString("abc"));
  store.set_int(settings_keys::volume, 12);
  QVERIFY(store.flush());
  QCOMPARE(load_settings(path)["volume"].GetInt(), 12);
}

void TestSession::settings_failure_is_told_once() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/sonvale_settings.json";
  SettingsStore store;
  store.load(path);
  // A folder where the file should be: every save fails.
  QFile::remove(path);
  QVERIFY(QDir().mkpath(path));
  QSignalSpy failed(&store, &SettingsStore::save_failed);
  store.set_int(settings_keys::volume, 1);
  QVERIFY(!store.flush());
  store.set_int(settings_keys::volume, 2);
  QVERIFY(!store.flush());
  QCOMPARE(failed.count(), 1);
  QVERIFY(store.has_unsaved());
  QVERIFY(!failed.first().first().toString().isEmpty());
  // Once the file can be written again, the next failure is told again.
  QVERIFY(QDir(path).removeRecursively());
  QVERIFY(store.flush());
  QVERIFY(QFile::remove(path));
  QVERIFY(QDir().mkpath(path));
  store.set_int(settings_keys::volume, 3);
  QVERIFY(!store.flush());
  QCOMPARE(failed.count(), 2);
}

void TestSession::settings_unsaved_are_written_when_the_store_goes() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/sonvale_settings.json";
  {
    SettingsStore store;
    store.load(path);
    store.set_text(settings_keys::sort_key, "duration");
  }
  QCOMPARE(setting_text(load_settings(path), settings_keys::sort_key), QString("duration"));
}

void TestSession::the_alias_index_lists_each_holder_once_in_file_order() {
  Catalog catalog = catalog_of(R"({"records": [
    {"track_id": "t1", "title": "Song", "creator": "C"},
    {"track_id": "t2", "title": "Other", "creator": "D"},
    {"track_id": "t3", "title": "Song", "creator": "C"},
    {"track_id": "t1", "title": "Third", "creator": "E"}]})");
  const std::vector<Record*>& r = catalog.records;
  RecordKeys keys;
  const AliasIndex index(r, keys);
  const auto holders = [&](std::string_view alias) {
    const auto found = index.holders(alias);
    return std::vector<Record*>(found.begin(), found.end());
  };
  QCOMPARE(holders("t1"), (std::vector<Record*>{r[0], r[3]}));
  QCOMPARE(holders("t2"), std::vector<Record*>{r[1]});
  QVERIFY(holders("t4").empty());
  // The alias the first and third record share (their title and creator).
  std::vector<Record*> sharing;
  for (const std::string& alias : keys.aliases(r[0]))
    if (alias != "t1") sharing = holders(alias);
  QCOMPARE(sharing, (std::vector<Record*>{r[0], r[2]}));
  // Every alias of every record finds that record, each record once.
  for (Record* record : r)
    for (const std::string& alias : keys.aliases(record)) {
      const std::vector<Record*> found = holders(alias);
      QCOMPARE(std::count(found.begin(), found.end(), record), 1);
    }
  QVERIFY(AliasIndex().holders("t1").empty());
}

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
