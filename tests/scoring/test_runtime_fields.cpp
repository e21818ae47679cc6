/*
 * Checks how the computed fields of catalog records (licence risk, track structure, loudness, date
 * added) are filled in, replaced and kept out of the saved file. Two slots hand
 * enrich_runtime_fields the record pointers and the document's allocator. The other two hand over
 * a whole Catalog, whose texts have a pool of their own, and watch memory sizes and member
 * addresses. The helpers build a document from JSON text, point at its records and read a member
 * back, so the document must outlive those pointers.
 */
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/foundation/json_io.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/runtime_fields.h"
#include "core/scoring/track_hints.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Takes bare records separated by commas and adds the list brackets itself. A fixture that does
// not parse ends the program through qFatal, as QVERIFY cannot be used in a function that returns
// a value.
json::Document catalog_of(const QByteArray& records) {
  json::Document doc;
  const QByteArray text = "[" + records + "]";
  if (json::parse({text.constData(), std::size_t(text.size())}, doc).failed) qFatal("bad fixture");
  return doc;
}

// The pointers lead into the document's own array: adding records afterwards may move the array
// and leave them dangling, while changing members inside a record does not.
std::vector<Record*> pointers(json::Document& doc) {
  std::vector<Record*> out;
  for (auto& r : doc.GetArray()) out.push_back(&r);
  return out;
}

QString field(const Record& r, const char* key) {
  const std::string_view t = json::text_member(r, key);
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

}  // namespace

class TestRuntimeFields : public QObject {
  Q_OBJECT
 private slots:
  void fills_every_field_in_the_language();
  void added_at_is_normalized_or_inferred();
  void recomputing_a_catalog_does_not_grow_it();
  void a_loaded_catalog_takes_its_fields_in_place();
};

// The first record holds values of the wrong type (5 and a list) where texts belong, the second
// has none of the computed fields, and the third has the six labels as "x" but no added_at.
void TestRuntimeFields::fills_every_field_in_the_language() {
  test::WorkingFolder folder;
  json::Document doc = catalog_of(R"({"license": "CC0", "duration": 120, "energy_variation": 0.9,
                                      "license_risk": 5, "loudness_hint": ["stale"], "extra": "kept"},
                                     {"license": "GPL", "keywords": ["loop"], "repeatability_score": 80},
                                     {"license": "CC0", "license_risk": "x", "license_risk_reason": "x",
                                      "track_structure": "x", "track_structure_reason": "x",
                                      "loudness_hint": "x", "loudness_reason": "x"})");
  enrich_runtime_fields(pointers(doc), doc.GetAllocator(), "de", folder.root());
  // Every label there but no date: the date added moves the members, and the labels follow.
  QCOMPARE(field(doc[2], "license_risk"), QString("Gruen - sicher"));
  QCOMPARE(field(doc[2], "loudness_reason"), loudness_info(doc[2], "de").reason);
  QVERIFY(field(doc[2], "loudness_reason") != "x");
  const Record& a = doc[0];
  QCOMPARE(field(a, "license_risk"), QString("Gruen - sicher"));
  QCOMPARE(field(a, "license_risk_reason"), QString("Lizenz ohne Namensnennungspflicht erkannt."));
  QCOMPARE(field(a, "track_structure"), QString("Hintergrundbett"));
  QCOMPARE(field(a, "track_structure_reason"),
           QString("Dauer 120.0s, lang genug fuer Video-Hintergrund."));
  QCOMPARE(field(a, "loudness_hint"), QString("Dynamisch"));
  QCOMPARE(field(a, "loudness_reason"),
           QString("Hohe Energievariation: Normalisierung vorsichtig pruefen."));
  QCOMPARE(field(a, "extra"), QString("kept"));
  // A change of language recomputes every label.
  enrich_runtime_fields(pointers(doc), doc.GetAllocator(), "en", folder.root());
  QCOMPARE(field(a, "license_risk"), QString("Green - safe"));
  QCOMPARE(field(a, "loudness_hint"), QString("Dynamic"));
  const Record& b = doc[1];
  QCOMPARE(field(b, "license_risk"), QString("Red - review"));
  QCOMPARE(field(b, "license_risk_reason"), QString("Lizenz manuell pruefen: GPL"));
  QCOMPARE(field(b, "track_structure"), QString("Loop candidate"));
  QCOMPARE(field(b, "loudness_hint"), QString("Steady"));
  // Each field appears once, however often the enrichment runs.
  int count = 0;
  // The bool adds 0 or 1 per member. The record came with one license_risk and was enriched twice,
  // so appending instead of replacing would give 3.
  for (const auto& m : a.GetObject()) count += json::text(m.name) == "license_risk";
  QCOMPARE(count, 1);
}

void TestRuntimeFields::added_at_is_normalized_or_inferred() {
  test::WorkingFolder folder;
  const QString file = folder.root() + "/tracks/old.mp3";
  test::write_file(file, "ID3");
  // Local time, like the text expected further down, so the result does not hang on the time zone
  // of the machine.
  const QDateTime mtime(QDate(2021, 3, 4), QTime(5, 6, 7));
  {
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
  }
  // One record for each source of the date in turn: its own added_at, downloaded_at behind an
  // empty created, the modification time of the file, and the clock when the file does not exist.
  json::Document doc = catalog_of(R"({"added_at": "2024-05-01T10:20:30.123456+00:00"},
                                     {"created": "", "downloaded_at": "2023-01-02T03:04:05Z"},
                                     {"local_path": "tracks/old.mp3"},
                                     {"local_path": "tracks/none.mp3"})");
  enrich_runtime_fields(pointers(doc), doc.GetAllocator(), "en", folder.root());
  // The fraction and the offset go, and the clock time stays as written: 10:20:30.123456+00:00
  // reads 10:20:30.
  QCOMPARE(field(doc[0], "added_at"), QString("2024-05-01 10:20:30"));
  QCOMPARE(field(doc[1], "added_at"), QString("2023-01-02 03:04:05"));
  QCOMPARE(field(doc[2], "added_at"), QString("2021-03-04 05:06:07"));
  const QDateTime now = QDateTime::fromString(field(doc[3], "added_at"), "yyyy-MM-dd HH:mm:ss");
  QVERIFY(now.isValid());
  QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTime())) < 60);
}

QTEST_GUILESS_MAIN(TestRuntimeFields)
// A language switch computes every field again: the texts of the previous language go with
// their pool, and the document's own pool (which never gives memory back) stays as it was.
void TestRuntimeFields::recomputing_a_catalog_does_not_grow_it() {
  test::WorkingFolder folder;
  QByteArray records;
  for (int i = 0; i < 200; ++i)
    records += (i ? "," : "") +
               QByteArray(R"({"license": "CC BY 4.0", "duration": 30, "title": "t)") +
               QByteArray::number(i) + "\"}";
  Catalog catalog;
  catalog.document = std::make_unique<json::Document>(catalog_of(records));
  catalog.records = pointers(*catalog.document);
  enrich_runtime_fields(catalog, "de", folder.root());
  // Measured after the first run, since that one may still make room for new members in the
  // document.
  const std::size_t document_bytes = catalog.document->GetAllocator().Size();
  QVERIFY(catalog.runtime_texts);
  const std::size_t text_bytes = catalog.runtime_texts->Size();
  // The last language is German again, as for the first measurement; labels differ in length
  // between languages, so ending on English would compare unlike sums.
  for (const char* lang : {"en", "de", "en", "de"})
    enrich_runtime_fields(catalog, lang, folder.root());
  QCOMPARE(catalog.document->GetAllocator().Size(), document_bytes);
  QCOMPARE(catalog.runtime_texts->Size(), text_bytes);
  QCOMPARE(field(*catalog.records[199], "license_risk"), QString("Gelb - Namensnennung"));
}

#include "test_runtime_fields.moc"

// A catalog loaded for the window has room for the fields in every record: computing them, in
// either language, never moves a record's members, and no writer of the file ever sees them.
void TestRuntimeFields::a_loaded_catalog_takes_its_fields_in_place() {
  test::WorkingFolder folder;
  // The list holds a 7 besides the two objects. The loops below call MemberBegin through each
  // pointer, which rapidjson allows on objects only, so the 7 must not be among catalog.records.
  const QByteArray file = R"({
  "records": [
    {
      "title": "A",
      "license": "CC0 1.0",
      "added_at": "2024-05-01T10:20:30Z"
    },
    {
      "title": "B",
      "license_risk": "from the generator",
      "duration": 30
    },
    7
  ],
  "tracks": 2
})";
  folder.write_catalog(file);
  CatalogLoad load = load_catalog(folder.catalog(), kInMemoryMembers);
  QVERIFY(load.ok());
  Catalog& catalog = load.catalog;
  std::vector<const void*> members;
  for (const Record* r : catalog.records) members.push_back(&*r->MemberBegin());
  for (const char* lang : {"de", "en", "de"}) {
    enrich_runtime_fields(catalog, lang, folder.root());
    for (std::size_t i = 0; i < catalog.records.size(); ++i)
      QCOMPARE(static_cast<const void*>(&*catalog.records[i]->MemberBegin()), members[i]);
  }
  const Record& b = *catalog.records[1];
  QCOMPARE(field(b, "license_risk"), license_risk_info(b, "de").label);
  // Its own three, then the six runtime fields and the curation mark it lacked.
  QCOMPARE(b.MemberCount(), 3u + 7u);
  QVERIFY(json::member(b, "curation_status")->IsNull());
  // Marking a record later fills its place: the members stay where they are.
  json::set_member(*catalog.records[1], "curation_status",
                   json::make_string("reject", catalog.document->GetAllocator()),
                   catalog.document->GetAllocator());
  QCOMPARE(static_cast<const void*>(&*b.MemberBegin()), members[1]);
  // The order is title, license_risk, duration, then the added members: the generator's
  // license_risk was overwritten at index 1, and added_at is the first new one at index 3.
  QCOMPARE(json::text((b.MemberBegin() + 1)->name), std::string_view("license_risk"));
  QCOMPARE(json::text((b.MemberBegin() + 3)->name), std::string_view("added_at"));
  QCOMPARE(field(*catalog.records[0], "added_at"), QString("2024-05-01 10:20:30"));
  // A write starts again from the file: the fields held in memory are not in it.
  QVERIFY(CatalogStore(folder.catalog()).rewrite([](json::Document&, QString&) { return true; }));
  // The callback changes nothing and reports success, so the bytes must match the first file
  // although the loaded records now hold labels and a mark.
  QCOMPARE(test::read_file(folder.catalog()), file);
}
