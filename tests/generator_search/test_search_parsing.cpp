// The loose types the sources send, and the file names nothing a server sends can steer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "generator/search/archive_client.h"
#include "generator/search/loose_json.h"
#include "generator/search/track_files.h"

using namespace sonvale;
using namespace sonvale::search;

// Pins down the helpers that turn what search sources send into typed values, file names and query
// text. For the table tests, QtTest calls the slot ending in _data first and then runs its partner
// once per row, and QFETCH picks up the columns by name, so names and types must agree on both
// sides. Loose JSON passes through parse and field before a reader sees it, while the other
// helpers take plain text. The slots share no state, and those that need a folder make their own
// temporary one.
class TestSearchParsing : public QObject {
  Q_OBJECT
 private slots:
  void loose_values_data();
  void loose_values();
  void counts_fit_64_bits_data();
  void counts_fit_64_bits();
  void durations_data();
  void durations();
  void html_to_text_data();
  void html_to_text();
  void extensions_data();
  void extensions();
  void file_names_stay_in_the_folder_data();
  void file_names_stay_in_the_folder();
  void stale_partials_only_are_removed();
  void archive_query_keeps_free_words_only_data();
  void archive_query_keeps_free_words_only();
};

// A value may yield texts, a number, both or neither. The list row shows that a list gives no
// number, and the null, object, bool and absent rows must end in "nothing" and not in an error.
void TestSearchParsing::loose_values_data() {
  QTest::addColumn<QByteArray>("json");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<double>("number");  // -1: none
  QTest::newRow("string") << QByteArray(R"({"v": " Jane "})") << QStringList{"Jane"} << -1.0;
  QTest::newRow("list of strings") << QByteArray(R"({"v": ["John", "", "The Trio"]})")
                                   << QStringList{"John", "The Trio"} << -1.0;
  // Digits in quotes count both ways: the text stays "8327168" and the number reads 8327168.
  QTest::newRow("number as string")
      << QByteArray(R"({"v": "8327168"})") << QStringList{"8327168"} << 8327168.0;
  QTest::newRow("real number") << QByteArray(R"({"v": 337.18})") << QStringList{"337.18"} << 337.18;
  QTest::newRow("null") << QByteArray(R"({"v": null})") << QStringList{} << -1.0;
  QTest::newRow("object") << QByteArray(R"({"v": {"a": 1}})") << QStringList{} << -1.0;
  QTest::newRow("bool") << QByteArray(R"({"v": true})") << QStringList{} << -1.0;
  QTest::newRow("absent") << QByteArray(R"({"w": 1})") << QStringList{} << -1.0;
}

void TestSearchParsing::loose_values() {
  QFETCH(QByteArray, json);
  QFETCH(QStringList, texts);
  QFETCH(double, number);
  json::Document doc;
  QVERIFY(!json::parse(json.toStdString(), doc).failed);
  // The value is read while doc is still in scope. In the absent row, whatever field gives for a
  // missing key goes straight into both readers, so they have to cope with it.
  const json::Value* v = field(&doc, "v");
  QCOMPARE(loose_texts(v), texts);
  const auto n = loose_number(v);
  // The sign of the expected number stands for "has a value", so a row for a real negative number
  // would need another mark.
  QCOMPARE(n.has_value(), number >= 0);
  // Reading an empty optional is undefined, hence the guard. QCOMPARE allows doubles a small
  // relative difference, so 337.18 need not match bit for bit.
  if (n) QCOMPARE(*n, number);
}

// Sizes and page counts of the answers become 64-bit integers only when they fit.
void TestSearchParsing::counts_fit_64_bits_data() {
  QTest::addColumn<QByteArray>("json");
  QTest::addColumn<qint64>("count");  // -1: none
  QTest::newRow("whole") << QByteArray(R"({"v": 8327168})") << qint64(8327168);
  // The quoted number is read first and its fraction cut afterwards, so 12.7 becomes 12 and is not
  // rounded to 13.
  QTest::newRow("fraction cut off") << QByteArray(R"({"v": "12.7"})") << qint64(12);
  // Doubles just below 2^63 lie 1024 apart, so 9223372036854775808 - 1024 = 9223372036854774784 is
  // the last one that still fits.
  QTest::newRow("largest below 2^63")
      << QByteArray(R"({"v": 9223372036854774784})") << qint64(9223372036854774784);
  // One more than the largest qint64. Converting a double that is out of range to an integer is
  // undefined in C++, so the range has to be tested before the conversion.
  QTest::newRow("2^63") << QByteArray(R"({"v": 9223372036854775808})") << qint64(-1);
  QTest::newRow("1e20") << QByteArray(R"({"v": 1e20})") << qint64(-1);
  // Infinity and NaN are not standard JSON, yet the parser has to accept them here, because the
  // test demands a successful parse before it looks at the count.
  QTest::newRow("infinity") << QByteArray(R"({"v": Infinity})") << qint64(-1);
  // Every ordered comparison with NaN is false, so a range test that only asks "too small or too
  // large?" would let it through.
  QTest::newRow("NaN") << QByteArray(R"({"v": NaN})") << qint64(-1);
  QTest::newRow("negative") << QByteArray(R"({"v": -1})") << qint64(-1);
  QTest::newRow("text") << QByteArray(R"({"v": "many"})") << qint64(-1);
}

void TestSearchParsing::counts_fit_64_bits() {
  QFETCH(QByteArray, json);
  QFETCH(qint64, count);
  json::Document doc;
  QVERIFY(!json::parse(json.toStdString(), doc).failed);
  const auto n = loose_count(field(&doc, "v"));
  QCOMPARE(n.value_or(-1), count);
}

void TestSearchParsing::durations_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("seconds");  // -1: none
  QTest::newRow("seconds") << "337.18" << 337.18;
  // 5 * 60 + 37 = 337.
  QTest::newRow("mm:ss") << "05:37" << 337.0;
  // 1 * 3600 + 2 * 60 + 3 = 3723. Three parts are the most allowed; the row with four gives no
  // duration.
  QTest::newRow("hh:mm:ss") << "1:02:03" << 3723.0;
  // Zero is a well-formed number but gives no duration, so callers never receive a length of 0
  // from this text.
  QTest::newRow("zero means unknown") << "0" << -1.0;
  QTest::newRow("blank") << " " << -1.0;
  QTest::newRow("words") << "about five minutes" << -1.0;
  QTest::newRow("too many parts") << "1:2:3:4" << -1.0;
  QTest::newRow("negative") << "-12" << -1.0;
}

void TestSearchParsing::durations() {
  QFETCH(QString, text);
  QFETCH(double, seconds);
  const auto d = parse_duration_text(text);
  QCOMPARE(d.has_value(), seconds >= 0);
  if (d) QCOMPARE(*d, seconds);
}

void TestSearchParsing::html_to_text_data() {
  QTest::addColumn<QString>("html");
  QTest::addColumn<QString>("text");
  // Only the text between the tags survives, with its entities decoded; the link address and the
  // title attribute go.
  QTest::newRow("artist link")
      << R"(<a href="//commons.wikimedia.org/wiki/User:Example" title="User:Example">Example &amp; Co</a>)"
      << "Example & Co";
  // Both notations are covered: decimal 233 is é and hexadecimal 263A is ☺.
  QTest::newRow("numeric entities") << "Caf&#233; &#x263A;" << QString::fromUtf8("Café ☺");
  // A break tag counts as a blank, and a run of white space shrinks to one, so the newline and tab
  // leave a single space.
  QTest::newRow("breaks and blanks") << "Line one<br/>line\n\ttwo"
                                     << "Line one line two";
  QTest::newRow("unknown entity kept") << "a &bogus; b"
                                       << "a &bogus; b";
  // Code point 0 and the lone surrogate D800 are no usable characters. Each turns into a blank
  // instead of vanishing, which keeps x, y and z apart.
  QTest::newRow("broken code point") << "x&#0;y&#xD800;z"
                                     << "x y z";
}

void TestSearchParsing::html_to_text() {
  QFETCH(QString, html);
  QFETCH(QString, text);
  QCOMPARE(plain_text(html), text);
}

// Hints come in several shapes: a file name, a type word from a source, a MIME type or a whole
// address. The answer is the extension used for storing, so different spellings of one format must
// meet in one result.
void TestSearchParsing::extensions_data() {
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("extension");
  QTest::newRow("file name") << "01 Nocturne in Blue.flac"
                             << "flac";
  QTest::newRow("upper case") << "TRACK.MP3"
                              << "mp3";
  QTest::newRow("jamendo type") << "mp32"
                                << "mp3";
  QTest::newRow("mime with codecs") << "audio/ogg; codecs=\"vorbis\""
                                    << "ogg";
  // The query after the question mark must not become part of the extension, and oga is stored as
  // ogg.
  QTest::newRow("address") << "https://upload.example.org/a/b/Song.oga?x=1"
                           << "ogg";
  QTest::newRow("not audio") << "cover.png"
                             << "";
  QTest::newRow("midi") << "audio/midi"
                        << "";
  QTest::newRow("executable") << "track.mp3.exe"
                              << "";
  QTest::newRow("dot in folder only") << "some.dir/file"
                                      << "";
}

void TestSearchParsing::extensions() {
  QFETCH(QString, hint);
  QFETCH(QString, extension);
  QCOMPARE(audio_extension_for(hint), extension);
}

// The table has no column for an expected name, since the test checks rules that hold for any id
// and not one exact spelling.
void TestSearchParsing::file_names_stay_in_the_folder_data() {
  QTest::addColumn<QString>("source_id");
  QTest::newRow("plain") << "piano-nocturnes-2011/01 Nocturne in Blue.flac";
  QTest::newRow("parent folders") << "../../../etc/passwd";
  QTest::newRow("absolute") << "/etc/passwd";
  QTest::newRow("backslashes") << "..\\..\\windows\\system32";
  QTest::newRow("dots only") << "....";
  QTest::newRow("unicode and symbols") << QString::fromUtf8("Frühling #1 & \"Sommer\"?*:<>|");
  // With 400 characters the id exceeds the limit of 100. The test also asks for another name once
  // "!" is added at the end, so merely cutting the id would not do: the name has to depend on the
  // part that is cut off.
  QTest::newRow("very long") << QString(400, u'x');
  QTest::newRow("empty") << "";
}

void TestSearchParsing::file_names_stay_in_the_folder() {
  QFETCH(QString, source_id);
  QTemporaryDir dir;
  const QString tracks = dir.filePath("tracks");
  QDir().mkpath(tracks);
  const QString name = track_file_name("ia", source_id, "mp3");
  QVERIFY(!name.isEmpty());
  QVERIFY2(name.size() <= 100, qPrintable(name));
  QVERIFY(name.endsWith(".mp3"));
  QVERIFY(!name.startsWith('.'));
  QVERIFY(!name.contains(".."));
  // isLetterOrNumber also accepts letters such as ü, so the bound of 128 is what limits names to
  // ASCII.
  for (QChar c : name)
    QVERIFY2((c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '_' || c == '.',
             qPrintable(name));
  const QString path = path_in_folder(tracks, name);
  // A separator or a parent step left in the name would change the folder part of the path.
  // Nothing is written to disk for this; only the paths are compared.
  QCOMPARE(QFileInfo(path).absolutePath(), QDir(tracks).absolutePath());
  // Ids that sanitise alike still get different names.
  QVERIFY(track_file_name("ia", source_id + "!", "mp3") != name);
}

void TestSearchParsing::stale_partials_only_are_removed() {
  QTemporaryDir dir;
  // QVERIFY returns only from this lambda when it fails. The failure is recorded, but the test
  // goes on with its next line.
  const auto touch = [&](const QString& name, int age_seconds) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Without the flush, the buffered byte would be written when the file closes, after the time
    // was set, and the file would look new again.
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addSecs(-age_seconds),
                  QFileDevice::FileModificationTime);
  };
  touch("old.mp3.part", 3600);
  touch("fresh.mp3.part", 5);
  touch("kept.mp3", 3600);
  // The limit of 600 seconds lies between the ages 5 and 3600, so one partial goes and one stays.
  // The finished track is as old as the removed file and is spared by its ending alone.
  QCOMPARE(remove_stale_partials(dir.path(), 600), 1);
  QVERIFY(!QFile::exists(dir.filePath("old.mp3.part")));
  QVERIFY(QFile::exists(dir.filePath("fresh.mp3.part")));
  QVERIFY(QFile::exists(dir.filePath("kept.mp3")));
  // Both name helpers answer a refusal with an empty string: here for an extension that is not
  // audio, below for a name that leads out of the folder.
  QCOMPARE(track_file_name("ia", "x", "exe"), QString());
  QCOMPARE(path_in_folder(dir.path(), "../x.mp3"), QString());
}

void TestSearchParsing::archive_query_keeps_free_words_only_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("words");
  QTest::newRow("plain") << "calm piano"
                         << "calm piano";
  QTest::newRow("phrase kept") << "\"public domain\" music"
                               << "\"public domain\" music";
  // The parentheses and the colon become blanks, so the text cannot close its group early. The
  // word OR and the stars stay, but only inside the group.
  QTest::newRow("breaking out of the group") << "piano) OR (licenseurl:*nc*"
                                             << "piano OR licenseurl *nc*";
  // A quote without a partner is dropped, while the pair in the phrase row is kept.
  QTest::newRow("field and odd quote") << "title:\"x"
                                       << "title x";
  QTest::newRow("escapes and ranges") << "a\\b [1 TO 2] {x} ~y ^2 !z"
                                      << "a b 1 TO 2 x y 2 z";
  QTest::newRow("nothing left") << " () : "
                                << "";
}

void TestSearchParsing::archive_query_keeps_free_words_only() {
  QFETCH(QString, text);
  QFETCH(QString, words);
  QCOMPARE(ArchiveClient::search_text(text), words);
  const QString query = ArchiveClient::search_query(text);
  // The conditions on media type and licence must close the query whatever was typed.
  QVERIFY(query.endsWith(
      "mediatype:(audio OR etree) AND licenseurl:*creativecommons.org* AND NOT licenseurl:*nc* AND "
      "NOT licenseurl:*nd*"));
  // With words, the query opens with them in their own group, so an OR among them cannot reach the
  // conditions behind. Without words the group is left out, not sent as empty parentheses.
  QCOMPARE(query.startsWith("(" + words + ") AND "), !words.isEmpty());
}

// Starts a core application without a GUI. The include below is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSearchParsing)
#include "test_search_parsing.moc"
