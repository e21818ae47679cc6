// The catalog read after a generator run or F5: read, enriched and indexed on a worker, swapped
// in at once with the selection kept; a read that began before a mark is read again.
#include <QLineEdit>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/session/catalog_reload.h"
#include "ui/catalog/curation_controller.h"
#include "ui/table/catalog_table_model.h"

using namespace sonvale;
using test::AppFixture;

namespace {

const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// Gives identities instead of pointers, because a full reload makes new records: the same
// selection then has other addresses but still reads "t2", "t4".
QStringList selected_ids(MusicLibraryApp& app) {
  QStringList out;
  for (Record* r : app.table().selected_records())
    out << QString::fromStdString(app.session().record_keys().identity(r));
  return out;
}

QStringList visible_titles(MusicLibraryApp& app) {
  QStringList out;
  for (const Record* r : app.table().state().visible_records)
    out << QString::fromStdString(record_value(*r, "title"));
  return out;
}

// Finds the row by record pointer and reads the colour of its first cell as "#rrggbb". "no row"
// makes a failed comparison say that the record is not shown, which is different from a wrong
// colour.
QString background_of(MusicLibraryApp& app, const Record* record) {
  auto& m = *app.widgets().table_model;
  for (int row = 0; row < m.rowCount(); ++row)
    if (m.record_at(row) == record)
      return m.data(m.index(row, 0), Qt::BackgroundRole).value<QBrush>().color().name();
  return "no row";
}

// Resolves the identity anew at each call, so it can be used before and after a swap without
// holding a record that may have been replaced.
QString status_of(MusicLibraryApp& app, const char* id) {
  Record* r = app.record_by_identity(id);
  return r ? QString::fromUtf8(curation_status(app.session().curation(), *r,
                                               app.session().record_keys().aliases(r))
                                   .data())
           : "gone";
}

}  // namespace

// The first test calls prepare_catalog directly, without an application. The others go through
// reload_records and wait for the jobs to be idle. The address of the catalog's document tells the
// two kinds of reload apart: a new one means the whole catalog was swapped, the same one that
// fields were changed in place.
class TestCatalogReload : public QObject {
  Q_OBJECT
 private slots:
  void prepared_catalog_holds_keys_fields_and_index();
  void reload_swaps_in_one_step_and_keeps_the_selection();
  void a_mark_during_the_read_is_not_lost();
  void a_rewrite_of_a_field_is_put_in_place();
  void a_changed_identity_reads_the_whole_catalog();
};

void TestCatalogReload::prepared_catalog_holds_keys_fields_and_index() {
  test::WorkingFolder folder;
  folder.write_catalog(test::sample_catalog());
  // Has to come before paths(), so that the paths read next are those of this test's folder.
  configure_paths(folder.root());
  const auto at = paths();
  // The last two arguments are the sort column and its direction; true sorts descending, as the
  // order checked below shows.
  PreparedCatalog p = prepare_catalog(
      {at->JSON_PATH, at->CURATION_PATH, at->ROOT, "en", "general", {}, "title", true});
  QVERIFY(p.load.ok());
  QCOMPARE(p.load.catalog.records.size(), std::size_t(5));
  QVERIFY(json::member(*p.load.catalog.records[0], "license_risk"));  // in-memory fields
  QCOMPARE(p.keys.identity(p.load.catalog.records[2]), std::string("t3"));
  QCOMPARE(p.search_index.size(), std::size_t(5));
  // The record's own favourite entered the store.
  QVERIFY(p.curation.entry("t3"));
  // The identity index and the order of the sort column, made on the worker too.
  const auto holders = p.identity_index.holders("t4");
  // Compares pointers, not identities: the index has to refer to the very records that are handed
  // over in p.load.catalog, or it would be useless after the swap.
  QCOMPARE(std::vector<Record*>(holders.begin(), holders.end()),
           std::vector<Record*>{p.load.catalog.records[3]});
  QStringList order;
  for (const Record* r : p.sorted_records) {
    const std::string_view title = json::text_member(*r, "title");
    order << QString::fromUtf8(title.data(), qsizetype(title.size()));
  }
  // Descending without regard to case. A plain comparison of character codes would put the
  // lower-case titles first: delta, beta, Gamma, Epsilon, Alpha STRASSE.
  QCOMPARE(order, (QStringList{"Gamma", "Epsilon", "delta", "beta", "Alpha STRASSE"}));
  QVERIFY(p.sort_keys.holds("title"));
  // A file that is not there is reported through the load status, which the caller has to check
  // before it uses the rest.
  PreparedCatalog missing = prepare_catalog(
      {at->JSON_PATH + ".none", at->CURATION_PATH, at->ROOT, "en", "general", {}, "", false});
  QCOMPARE(missing.load.status, CatalogStatus::Missing);
}

void TestCatalogReload::reload_swaps_in_one_step_and_keeps_the_selection() {
  AppFixture f(test::sample_catalog(), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.table().select_records_by_keys({"t2", "t4"}, "t4");
  QByteArray grown = test::sample_catalog();
  // The stored count and the records are changed together, from 5 to 6. replace does nothing when
  // its text is not found, so these edits depend on the exact spelling in the sample; the size
  // checks below would then fail.
  grown.replace(R"("tracks": 5)", R"("tracks": 6)");
  grown.replace(R"({"track_id": "t5")", R"({"track_id": "t6", "title": "Zeta", "creator": "Zed"},
    {"track_id": "t5")");
  f.folder.write_catalog(grown);
  const Catalog* before = &app.session().catalog();
  // Kept for comparison only. The old document may be gone after the swap, so this pointer must
  // not be followed.
  const void* old_document = app.session().catalog().document.get();
  app.reload_records();
  // Until the read is done the window shows the old catalog, whole.
  QCOMPARE(app.session().records().size(), std::size_t(5));
  QCOMPARE(app.session().catalog().document.get(), old_document);
  QVERIFY(app.jobs().wait_idle(60000));
  // The Catalog object stays at its address and only its content is exchanged, so references to it
  // hold across a reload, while pointers to its old records do not.
  QCOMPARE(&app.session().catalog(), before);
  QVERIFY(app.session().catalog().document.get() != old_document);
  QCOMPARE(app.session().records().size(), std::size_t(6));
  QCOMPARE(app.table().state().visible_records.size(), std::size_t(6));
  QCOMPARE(selected_ids(app), (QStringList{"t2", "t4"}));
  QVERIFY(app.record_by_identity("t6"));
}

void TestCatalogReload::a_mark_during_the_read_is_not_lost() {
  AppFixture f(test::sample_catalog(), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.reload_records();
  // The mark has to come after reload_records: made earlier, it could already be in what the
  // worker reads. The status is checked at once and again after the swap, where a result read
  // before the mark would bring the old state back.
  app.curation_controller().set_curation_records({app.record_by_identity("t1")}, kReject);
  QCOMPARE(status_of(app, "t1"), QString("reject"));
  QVERIFY(app.jobs().wait_idle(60000));
  QCOMPARE(status_of(app, "t1"), QString("reject"));
  QCOMPARE(status_of(app, "t3"), QString("favorite"));
}

void TestCatalogReload::a_rewrite_of_a_field_is_put_in_place() {
  AppFixture f(test::sample_catalog(), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.table().select_records_by_keys({"t2", "t4"}, "t4");
  // A copy of the pointer list, so that the comparison after the reload shows that each record is
  // still the same object in the same place.
  const std::vector<Record*> before = app.session().records();
  const void* document = app.session().catalog().document.get();
  Record* delta = app.record_by_identity("t4");
  QCOMPARE(background_of(app, delta), QString("#ffecef"));  // GPL: review
  QByteArray rewritten = test::sample_catalog();
  // Only the licence changes and every track_id stays, which is what allows the update in place.
  // Compare a_changed_identity_reads_the_whole_catalog, where one track_id differs.
  rewritten.replace(R"("license": "GPL")", R"("license": "CC0 1.0")");
  f.folder.write_catalog(rewritten);
  app.reload_records();
  QVERIFY(app.jobs().wait_idle(60000));
  // The same catalog and records, the new licence with its in-memory fields and row colour,
  // the selection as it was.
  QCOMPARE(app.session().catalog().document.get(), document);
  QCOMPARE(app.session().records(), before);
  QCOMPARE(json::text_member(*delta, "license"), std::string_view("CC0 1.0"));
  QCOMPARE(background_of(app, delta), QString("#eef8ef"));
  QCOMPARE(selected_ids(app), (QStringList{"t2", "t4"}));
  // A record that leaves the filter with the rewrite leaves the rows.
  app.widgets().filter_entry->setText("by-sa");
  app.table().on_search_filter_changed();
  QCOMPARE(visible_titles(app), QStringList{"Epsilon"});
  // Applied on top of the first rewrite, so that Epsilon's licence is the one difference from the
  // catalog now shown.
  rewritten.replace(R"("license": "CC BY-SA 3.0")", R"("license": "CC BY 4.0")");
  f.folder.write_catalog(rewritten);
  app.reload_records();
  QVERIFY(app.jobs().wait_idle(60000));
  QCOMPARE(app.session().catalog().document.get(), document);
  // The filter still says "by-sa" and is not applied again by the test: the reload itself has to
  // drop the row.
  QVERIFY(visible_titles(app).isEmpty());
  app.widgets().filter_entry->setText("cc by 4.0");
  app.table().on_search_filter_changed();
  QCOMPARE(visible_titles(app), (QStringList{"beta", "Epsilon"}));
}

void TestCatalogReload::a_changed_identity_reads_the_whole_catalog() {
  AppFixture f(test::sample_catalog(), kEnglish);
  MusicLibraryApp& app = *f.app;
  const void* document = app.session().catalog().document.get();
  QByteArray rewritten = test::sample_catalog();
  // The number of records stays 5, so the count alone could not show the change. The new document
  // and the lookups of "t9" and "t2" do.
  rewritten.replace(R"("track_id": "t2")", R"("track_id": "t9")");
  f.folder.write_catalog(rewritten);
  app.reload_records();
  QVERIFY(app.jobs().wait_idle(60000));
  QVERIFY(app.session().catalog().document.get() != document);
  QVERIFY(app.record_by_identity("t9"));
  QVERIFY(!app.record_by_identity("t2"));
  QCOMPARE(app.session().records().size(), std::size_t(5));
}

QTEST_MAIN(TestCatalogReload)
#include "test_catalog_reload.moc"
