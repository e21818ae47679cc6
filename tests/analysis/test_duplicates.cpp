/*
 * Checks how duplicate tracks are found, grouped and ranked, with no window and no files. Each
 * case gives its records as JSON text; a Records object parses them and supplies the list that the
 * analysis functions take. Their tables come back as rows of text, which the tests join into short
 * strings or compare cell by cell. The cases go from the key of title and creator over the
 * duplicate and fingerprint tables to the candidate groups and the ranking within them. A Records
 * object has to outlive the list and the groups made from it.
 */
#include <QtTest>

#include "analysis_records.h"
#include "core/analysis/duplicates.h"

using namespace sonvale;
using test::column_of;
using test::Records;

namespace {

// "title/creator" of each record of each group, groups joined by " | ".
QString describe(const std::vector<std::vector<const Record*>>& groups) {
  // The creator alone stands for a record: a group of A and a gives "A,a". No groups give an empty
  // text, which the rows with nothing to find expect.
  QStringList out;
  for (const auto& group : groups) {
    QStringList names;
    for (const Record* r : group) names << QString::fromStdString(record_value(*r, "creator"));
    out << names.join(",");
  }
  return out.join(" | ");
}

}  // namespace

class TestDuplicates : public QObject {
  Q_OBJECT
 private slots:
  void title_creator_key_data();
  void title_creator_key();
  void duplicate_rows_data();
  void duplicate_rows();
  void duplicate_table_columns();
  void fingerprint_duplicates();
  void fingerprint_clusters_data();
  void fingerprint_clusters();
  void candidate_groups_data();
  void candidate_groups();
  void best_version_rank_data();
  void best_version_rank();
  void best_version_table_keeps_the_highest_rank();
};

void TestDuplicates::title_creator_key_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("key");
  // Full case folding turns the sharp s into "ss", which lower-casing alone would not do. The
  // spaces around the title go as well.
  QTest::newRow("trimmed and folded")
      << QByteArray(R"([{"title": " Straße ", "creator": "ANNA"}])") << "strasse|anna";
  QTest::newRow("title without creator") << QByteArray(R"([{"title": "Song"}])") << "song|";
  // A null counts as a missing value. The bar stays in place, so a lone creator "|anna" can never
  // equal a lone title "anna|".
  QTest::newRow("creator without title")
      << QByteArray(R"([{"creator": "Anna", "title": null}])") << "|anna";
  // The empty key marks a record with nothing to compare. With a bare bar as the key, records
  // lacking both values would match one another.
  QTest::newRow("neither counts for nothing")
      << QByteArray(R"([{"title": "  ", "creator": ""}])") << "";
}

void TestDuplicates::title_creator_key() {
  QFETCH(QByteArray, record);
  QFETCH(QString, key);
  Records r(record);
  // Inside the class the slot of the same name hides the function, so the namespace has to be
  // given.
  QCOMPARE(QString::fromStdString(sonvale::title_creator_key(*r.list[0])), key);
}

void TestDuplicates::duplicate_rows_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QStringList>("rows");  // kind:title/creator per row
  // Addresses are trimmed and compared without regard to letter case, path included: /t/1 matches
  // /T/1. The titles differ, so no title rows follow.
  QTest::newRow("address in another letter case, other titles")
      << QByteArray(R"([{"title": "One", "creator": "a", "page_url": "https://X.org/t/1"},
                         {"title": "Two", "creator": "b", "page_url": " https://x.org/T/1"}])")
      << QStringList{"url:One/a", "url:Two/b"};
  // The address groups come before the title groups, and a pair that matches in both ways takes
  // four rows.
  QTest::newRow("same address and title: listed under both")
      << QByteArray(R"([{"title": "Song", "creator": "A", "page_url": "https://x.org/1"},
                         {"title": "song", "creator": "a", "page_url": "https://x.org/1"}])")
      << QStringList{"url:Song/A", "url:song/a", "title:Song/A", "title:song/a"};
  // " SONG" matches by its trimmed and folded key, but the cell shows the text as it was, space
  // included. The two records with only a source have an empty key and form no group.
  QTest::newRow("title without creator matches, nothing matches nothing")
      << QByteArray(R"([{"title": "Song"}, {"title": " SONG"}, {"source": "x"}, {"source": "x"}])")
      << QStringList{"title:Song/", "title: SONG/"};
  // The key of B is met first, so its group leads, although the pair of A is complete one record
  // earlier.
  QTest::newRow("groups in order of creation, records in catalog order")
      << QByteArray(R"([{"title": "B", "creator": "x"}, {"title": "A", "creator": "x"},
                         {"title": "A", "creator": "X"}, {"title": "b", "creator": "x"}])")
      << QStringList{"title:B/x", "title:b/x", "title:A/x", "title:A/X"};
  // This table does not merge entries of the same identity, unlike the candidate groups below.
  QTest::newRow("same track_id entries both appear")
      << QByteArray(R"([{"track_id": "t1", "title": "X", "creator": "c"},
                         {"track_id": "t1", "title": "X", "creator": "c"}])")
      << QStringList{"title:X/c", "title:X/c"};
  QTest::newRow("nothing found") << QByteArray(R"([{"title": "A"}, {"title": "B"}])")
                                 << QStringList{};
}

void TestDuplicates::duplicate_rows() {
  QFETCH(QByteArray, records);
  QFETCH(QStringList, rows);
  Records r(records);
  const AnalysisTable table = duplicate_table(r.list, "en");
  QStringList got;
  // Cells 0 to 2 hold the kind, the title and the creator.
  for (const auto& row : table.rows) got << row[0] + ":" + row[1] + "/" + row[2];
  QCOMPARE(got, rows);
}

void TestDuplicates::duplicate_table_columns() {
  // The addresses differ, so the pair is found by title alone and row 1 is the second record.
  Records r(R"([{"title": "T", "creator": "C", "source": "S", "page_url": "u"},
                {"title": "T", "creator": "C", "source": "S2", "page_url": "v"}])");
  const AnalysisTable de = duplicate_table(r.list, "de");
  QCOMPARE(test::column_keys(de), QStringList({"kind", "title", "creator", "source", "url"}));
  QCOMPARE(de.columns[0].heading, "Typ");
  QCOMPARE(de.columns[4].width, 360);
  // The kind stays the word "title" in the German table too, while the column headings are
  // translated.
  QCOMPARE(de.rows[1], QStringList({"title", "T", "C", "S2", "v"}));
  QCOMPARE(duplicate_table(r.list, "en").columns[2].heading, "Creator");
}

void TestDuplicates::fingerprint_duplicates() {
  // Prints are trimmed but compared with their letter case: records 2 and 4 match, and so do 1 and
  // 3. Record 5 stands alone, and 6 and 7 have no print.
  Records r(R"([{"title": "1", "audio_fingerprint": "b-print", "duration": 61.25, "size_mb": 2},
                {"title": "2", "audio_fingerprint": " AQADtEmSJEmSJEmSJEmS ", "fingerprint_group": "fp_0001"},
                {"title": "3", "audio_fingerprint": "b-print", "fingerprint_group": " "},
                {"title": "4", "audio_fingerprint": "AQADtEmSJEmSJEmSJEmS"},
                {"title": "5", "audio_fingerprint": "B-PRINT"},
                {"title": "6", "audio_fingerprint": ""},
                {"title": "7"}])");
  const AnalysisTable table = fingerprint_duplicate_table(r.list, "en");
  // "A" sorts before "b"; the lone upper-case "B-PRINT" and the empty prints are left out.
  QCOMPARE(column_of(table, 2), QStringList({"2", "4", "1", "3"}));
  // Record 2 shows the name of its group. Record 4 has none and record 3 only a blank one, so the
  // print takes its place, cut to its first 18 characters.
  QCOMPARE(column_of(table, 0),
           QStringList({"fp_0001", "AQADtEmSJEmSJEmSJE", "b-print", "b-print"}));
  // Row 2 is record 1. Its 61.25 lies exactly halfway and comes out as 61.2, not 61.3.
  QCOMPARE(table.rows[2].mid(5), QStringList({"61.2", "2.00"}));
  QVERIFY(fingerprint_duplicate_table(Records(R"([{"audio_fingerprint": "x"}])").list, "en")
              .rows.empty());
}

void TestDuplicates::fingerprint_clusters_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QStringList>("rows");  // name/count/score/titles
  // Clusters a and b both have three members, so the name decides, although b was met first.
  // Cluster c is listed with its single member: unlike the duplicates, a cluster needs no second
  // one.
  QTest::newRow("larger first, equal sizes by name")
      << QByteArray(
             R"([{"title": "b1", "fingerprint_group": "b"}, {"title": "c1", "fingerprint_group": "c"},
                         {"title": "b2", "fingerprint_group": "b"}, {"title": "a1", "fingerprint_group": "a"},
                         {"title": "a2", "fingerprint_group": "a"}, {"title": "b3", "fingerprint_group": "b"},
                         {"title": "a3", "fingerprint_group": "a"}])")
      << QStringList{"a/3/0/a1; a2; a3", "b/3/0/b1; b2; b3", "c/1/0/c1"};
  // The 50 of t1 averaged with four zeros gives 10. The print " zz" is trimmed and joins the
  // cluster, so t5 is counted although only four titles are shown. The last record has neither a
  // group nor a print and is left out.
  QTest::newRow("fingerprint when no group, missing score counts 0, first four titles")
      << QByteArray(
             R"([{"title": "t1", "audio_fingerprint": "zz", "quality_score": 50, "duration": 50,
                          "repeatability_score": 60, "license": "CC0"},
                         {"title": "t2", "audio_fingerprint": "zz"}, {"title": "t3", "audio_fingerprint": "zz"},
                         {"title": "t4", "audio_fingerprint": "zz"}, {"title": "t5", "audio_fingerprint": " zz"},
                         {"title": "none"}])")
      << QStringList{"zz/5/10/t1; t2; t3; t4"};
  QTest::newRow("no fingerprinted record") << QByteArray(R"([{"title": "x"}])") << QStringList{};
}

void TestDuplicates::fingerprint_clusters() {
  QFETCH(QByteArray, records);
  QFETCH(QStringList, rows);
  Records r(records);
  const AnalysisTable table = fingerprint_cluster_table(r.list, "en", "general");
  QStringList got;
  for (const auto& row : table.rows) got << row.join("/");
  QCOMPARE(got, rows);
  QCOMPARE(test::column_keys(table), QStringList({"group", "count", "score", "titles"}));
}

void TestDuplicates::candidate_groups_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QString>("groups");
  // G1 has one member and is therefore no group. If it claimed its record all the same, the second
  // record would be left alone and the title match would be lost.
  QTest::newRow("a lone fingerprint group does not claim its record")
      << QByteArray(
             R"([{"creator": "A", "title": "x", "fingerprint_group": "G1"}, {"creator": "a", "title": "X"}])")
      << "A,a";
  // The same rule with the records turned round: the title key is met first, and the lone G1 of
  // the second record does not take it away.
  QTest::newRow("title group created first takes both")
      << QByteArray(
             R"([{"creator": "b", "title": "x"}, {"creator": "B", "title": "x", "fingerprint_group": "G1"}])")
      << "b,B";
  // G takes 1 and 2. The two records by 3 remain and match by their key "y|3"; record 2 has the
  // title y as well, but its key is "y|2".
  QTest::newRow("claimed records are skipped later")
      << QByteArray(R"([{"creator": "1", "title": "x", "fingerprint_group": "G"},
                         {"creator": "2", "title": "y", "fingerprint_group": "G"},
                         {"creator": "3", "title": "y"},
                         {"creator": "3", "title": "y", "track_id": "other"}])")
      << "1,2 | 3,3";
  // Identities are compared trimmed, so "t" and " t " are one track and the group shrinks to a
  // single member. Otherwise a track would be offered as a duplicate of itself.
  QTest::newRow("same identity counts once")
      << QByteArray(
             R"([{"track_id": "t", "title": "x", "creator": "c"}, {"track_id": " t ", "title": "x", "creator": "c"}])")
      << "";
  // The group of p begins with the first record and so stands before F, although F has its two
  // members sooner.
  QTest::newRow("groups in order of creation")
      << QByteArray(
             R"([{"creator": "p", "title": "late"}, {"creator": "q", "title": "t", "fingerprint_group": "F"},
                         {"creator": "r", "title": "u", "fingerprint_group": "F"}, {"creator": "p", "title": "late", "page_url": "u"}])")
      << "p,p | q,r";
  QTest::newRow("nothing") << QByteArray(R"([{"title": "x"}, {}])") << "";
}

void TestDuplicates::candidate_groups() {
  QFETCH(QByteArray, records);
  QFETCH(QString, groups);
  Records r(records);
  QCOMPARE(describe(duplicate_candidate_groups(r.list)), groups);
}

void TestDuplicates::best_version_rank_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<double>("rank");
  // Base 84.25 under "general" is a profile score of 80; base 83 one of 85.
  QTest::newRow("profile 80, 600 s, 16 MB, CC BY")
      << QByteArray(
             R"({"quality_score": 84.25, "duration": 600, "size_mb": 16, "repeatability_score": 60,
                        "license": "CC BY 4.0"})")
      << 81.0;
  // This row and the next fit one point for each 20 s and minus one for each 8 MB: 85 + 6 - 0.5 =
  // 90.5. In the row above the 16 MB cost 2, which leaves 3 for the duration less the CC BY
  // licence: 80 - 2 + 3 = 81.
  QTest::newRow("profile 85, 120 s, 4 MB, CC0")
      << QByteArray(
             R"({"quality_score": 83, "duration": 120, "size_mb": 4, "repeatability_score": 60, "license": "CC0"})")
      << 90.5;
  // The size is given as text and still read as a number: 60 s add 3, 8 MB cost 1, and the sum is
  // -22.
  QTest::newRow("no score counts as 0, missing licence costs 24")
      << QByteArray(R"({"duration": 60, "size_mb": "8"})") << 3.0 - 1.0 - 24.0;
  // CC0 costs nothing, and missing values neither add nor take away.
  QTest::newRow("nothing at all") << QByteArray(R"({"license": "CC0"})") << 0.0;
}

void TestDuplicates::best_version_rank() {
  QFETCH(QByteArray, record);
  QFETCH(double, rank);
  Records r("[" + record + "]");
  QCOMPARE(sonvale::best_version_rank(*r.list[0], "general"), rank);
}

void TestDuplicates::best_version_table_keeps_the_highest_rank() {
  Records r(
      R"([{"title": "Song", "creator": "A", "page_url": "https://x.org/1", "quality_score": 84.25, "duration": 600, "size_mb": 16,
                 "repeatability_score": 60, "license": "CC BY 4.0"},
                {"title": "Song", "creator": "A", "page_url": "https://x.org/2", "quality_score": 83, "duration": 120, "size_mb": 4,
                 "repeatability_score": 60, "license": "CC0"},
                {"title": "Other", "creator": "B", "fingerprint_group": "G"},
                {"title": "Third", "creator": "C", "fingerprint_group": "G"}])");
  // The first two records form group 1 by title and creator; the last two have different titles
  // and form group 2 through their shared fingerprint group.
  const AnalysisTable en = best_version_table(r.list, "en", "general");
  QCOMPARE(en.rows.size(), std::size_t(4));
  // The second record moves to the front of its group with 90.5 against 81.0, although its plain
  // quality_score of 83 is below the other's 84.25.
  QCOMPARE(en.rows[0],
           QStringList({"1", "Keep", "90.5", "Green - safe", "Song", "A", "120.0", "4.00"}));
  QCOMPARE(en.rows[1].mid(0, 4),
           QStringList({"1", "Review archive/delete", "81.0", "Yellow - attribution"}));
  // Equal ranks keep the group's order.
  QCOMPARE(en.rows[2].mid(0, 5), QStringList({"2", "Keep", "-24.0", "Red - review", "Other"}));
  // Both members of group 2 have the rank -24, from the missing licence alone. Still only the
  // first of them is kept, so a group never ends with two tracks to keep.
  QCOMPARE(en.rows[3][1], "Review archive/delete");
  const AnalysisTable de = best_version_table(r.list, "de", "general");
  QCOMPARE(de.rows[1][1], "Archivieren/Loeschen pruefen");
  QCOMPARE(de.columns[3].heading, "Lizenzampel");
  QCOMPARE(de.columns[2].heading, "Rang");
  // A single record has no rival, so there is nothing to decide and no row.
  QVERIFY(best_version_table(Records(R"([{"title": "x"}])").list, "en", "general").rows.empty());
}

// Nothing here creates a widget, so this macro's plain core application is enough and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestDuplicates)
#include "test_duplicates.moc"
