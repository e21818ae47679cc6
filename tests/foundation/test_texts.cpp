// The text table, column headings, placeholders, language resolution and number formats.
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"
#include "core/table/columns.h"
#include "platform/platform.h"
#include "test_support.h"

using namespace sonvale;

// Lets a QVariant hold this vector, which the args column of fill_text_data needs. The macro has
// to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::vector<sonvale::TextArg>)

namespace {

// The data file as compiled in, parsed once.
const json::Document& raw_texts() {
  // The parse runs on the first call and the document then lives until the program ends, so
  // pointers into it stay valid. If the resource cannot be opened, the document is not an object
  // and initTestCase stops the run.
  static json::Document doc = [] {
    json::Document d;
    QFile file(QStringLiteral(":/texts.json"));
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), d);
    }
    return d;
  }();
  return doc;
}

// Descends one member per key, so {"TEXT", "de"} gives the German table. A missing member or a
// value that is not an object on the way gives nullptr.
const json::Value* raw_path(std::initializer_list<std::string_view> keys) {
  const json::Value* node = &raw_texts();
  for (const auto key : keys) {
    if (node == nullptr || !node->IsObject()) return nullptr;
    node = json::member(*node, key);
  }
  return node;
}

// Names come in file order and duplicates are kept; the tests for order and for unique keys depend
// on both.
QStringList member_names(const json::Value* object) {
  QStringList out;
  if (object == nullptr || !object->IsObject()) return out;
  for (const auto& m : object->GetObject()) out.append(QString::fromUtf8(m.name.GetString()));
  return out;
}

// A missing path gives an empty string, so two missing texts would compare as equal. Callers
// therefore take their keys from the file or check them first.
QString raw_text(std::initializer_list<std::string_view> keys) {
  const json::Value* v = raw_path(keys);
  const std::string_view s = v ? json::text(*v) : std::string_view();
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Collects whole placeholders with their format codes, so {mb:.2f} and {mb} count as different.
// Being a set, it ignores order and repetition, which may differ between languages.
QSet<QString> placeholders(const QString& text) {
  QSet<QString> out;
  static const QRegularExpression re(QStringLiteral("\\{[^{}]*\\}"));
  for (const auto& m : re.globalMatch(text)) out.insert(m.captured(0));
  return out;
}

// A text key used in code, with where it was found.
struct KeyUse {
  QString key;
  // File and line as "name:line", so that a failure message leads to the place.
  QString where;
  bool column = false;  // a column key of column_label(...)
};

// The documented forms in which code names a text key (see foundation/texts.h).
QList<KeyUse> key_uses(const QString& source, const QString& file) {
  // Skips one argument up to its comma. One level of parentheses is allowed, as in lang_for(w),
  // and quotes are excluded so that the match cannot run across another string.
  static const QString first_arg = QStringLiteral("(?:[^,()\"]|\\([^()]*\\))*,\\s*");
  // Only letters, digits and underscores count, so a string such as "<key>" is not taken for a
  // key.
  static const QString literal = QStringLiteral("\"([A-Za-z0-9_]*)\"");
  // The second value marks column keys. The \b keeps context_text( from matching as text(, since
  // an underscore is a word character, and get needs a "." or "->" before it, which leaves out
  // std::get<int>.
  static const QList<std::pair<QRegularExpression, bool>> patterns = {
      {QRegularExpression(QStringLiteral("\\b(?:text|text_filled)\\s*\\(\\s*") + first_arg +
                          literal),
       false},
      {QRegularExpression(QStringLiteral("(?:\\.|->)get\\s*\\(\\s*") + literal +
                          QStringLiteral("\\s*\\)")),
       false},
      {QRegularExpression(QStringLiteral("\\btext_key\\s*\\(\\s*") + literal +
                          QStringLiteral("\\s*\\)")),
       false},
      {QRegularExpression(QStringLiteral("\\bcolumn_label\\s*\\(\\s*") + first_arg + literal),
       true},
  };
  QList<KeyUse> out;
  for (const auto& [re, column] : patterns) {
    for (const auto& m : re.globalMatch(source)) {
      // Counts the line breaks before the key itself and not before the call, so a call spread
      // over two lines is reported at the line of its string.
      const int line = int(source.left(m.capturedStart(1)).count(QLatin1Char('\n'))) + 1;
      out.append({m.captured(1), file + QLatin1Char(':') + QString::number(line), column});
    }
  }
  return out;
}

// Sorted because key_uses returns its finds pattern by pattern and not in source order.
QStringList keys_of(const QList<KeyUse>& uses) {
  QStringList out;
  for (const auto& use : uses) out.append(use.key);
  out.sort();
  return out;
}

}  // namespace

class TestTexts : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this slot first and skips the other tests if it fails, so they may rely on a
  // parsed document.
  void initTestCase() {
    QVERIFY2(raw_texts().IsObject(), "resource :/texts.json missing or invalid");
  }

  void both_languages_hold_the_same_keys_in_order() {
    const QStringList de = member_names(raw_path({"TEXT", "de"}));
    const QStringList en = member_names(raw_path({"TEXT", "en"}));
    // The 328 keys of the text table come first; the program's own keys follow them.
    QVERIFY(de.size() >= 328);
    QCOMPARE(en, de);
    // A repeated key would appear twice in the list but once in the set, and the sizes would
    // differ.
    QCOMPARE(QSet<QString>(de.begin(), de.end()).size(), de.size());
    QCOMPARE(de.first(), QStringLiteral("working_folder"));
    // Index 327 is the 328th key, so a key inserted into or removed from the first block is
    // noticed here.
    QCOMPARE(de.at(327), QStringLiteral("code_signing_hint"));
    // The loaded maps keep the file's order (variants replace texts, they add no keys).
    QCOMPARE(text_table(QStringLiteral("de")).keys(), de);
    // The English map is compared with the German key list on purpose: both languages share one
    // order.
    QCOMPARE(text_table(QStringLiteral("en")).keys(), de);
    QCOMPARE(text_table(QStringLiteral("de")).language(), QStringLiteral("de"));
  }

  void every_text_is_filled_in() {
    for (const char* lang : {"de", "en"}) {
      // Reads the loaded map, not the raw file, so texts replaced by a platform variant are
      // checked as well.
      const TextMap& map = text_table(QString::fromLatin1(lang));
      for (const QString& key : map.keys()) {
        const QString value = map.get(key.toStdString());
        QVERIFY2(!value.trimmed().isEmpty(),
                 qPrintable(QString::fromLatin1(lang) + QLatin1Char(' ') + key));
      }
    }
  }

  void placeholders_of_german_texts_appear_in_english() {
    const QStringList keys = member_names(raw_path({"TEXT", "de"}));
    for (const QString& key : keys) {
      const std::string k = key.toStdString();
      const QSet<QString> de = placeholders(raw_text({"TEXT", "de", k}));
      const QSet<QString> en = placeholders(raw_text({"TEXT", "en", k}));
      // This is a subset test in one direction: English may use more placeholders than German, but
      // it may not drop one.
      QVERIFY2(en.contains(de), qPrintable(key));
    }
  }

  void unknown_languages_and_keys() {
    // An unknown or empty language falls back to English. A missing text shows its key in
    // brackets, while a missing column label shows the bare key.
    QCOMPARE(text(QStringLiteral("fr"), "play"), QStringLiteral("Play"));
    QCOMPARE(text(QString(), "play"), QStringLiteral("Play"));
    QCOMPARE(text(QStringLiteral("de"), "no_such_key"), QStringLiteral("[no_such_key]"));
    QVERIFY(!text_table(QStringLiteral("de")).contains("no_such_key"));
    QCOMPARE(column_label(QStringLiteral("en"), "no_such_column"),
             QStringLiteral("no_such_column"));
  }

  void exact_texts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("en");
    QTest::newRow("line breaks")
        << "working_folder_copy_prompt"
        << "Der neue Ordner enthaelt noch keinen Katalog.\n\nSoll ich die aktuellen "
           "Katalogdaten dorthin kopieren?\nDie bisherigen Daten bleiben als Sicherung erhalten."
        << "The new folder does not contain a catalog yet.\n\nCopy the current catalog data "
           "there?\nThe old data remains as a backup.";
    // Compare this row with the next: some German texts use umlauts and others spell them ae, oe,
    // ue. Both are matched exactly, so changing the spelling in the data file fails the test.
    QTest::newRow("umlaut") << "previous_track"
                            << "Zurück"
                            << "Back";
    QTest::newRow("ae/oe/ue") << "undo_curation"
                              << "Kuratierung rueckgaengig"
                              << "Undo curation";
    // text() returns the pattern as stored; the format code in {mb:.2f} is only used once the text
    // is filled.
    QTest::newRow("format code")
        << "cache_cleanup_prompt"
        << "Cache-Pfad:\n{path}\n\nZu löschende Dateien: {files}\nGröße: {mb:.2f} MB\n\n"
           "Gelöscht werden tracks, previews und player_cache. Katalogdateien bleiben "
           "erhalten. Fortfahren?"
        << "Cache path:\n{path}\n\nFiles to delete: {files}\nSize: {mb:.2f} MB\n\nThis "
           "deletes tracks, previews, and player_cache. Catalog files remain. Continue?";
    QTest::newRow("menu cascade") << "tools"
                                  << "Werkzeuge"
                                  << "Tools";
    QTest::newRow("radio entry") << "auto"
                                 << "Auto nach System"
                                 << "Auto by system";
    QTest::newRow("calculating") << "eta_unknown"
                                 << "wird berechnet"
                                 << "calculating";
    QTest::newRow("placeholders")
        << "compress_confirm"
        << "{count} Tracks komprimieren?\n\nProfil: {profile}\nDie App beginnt bei den "
           "größten Dateien und merkt jeden Versuch."
        << "Compress {count} tracks?\n\nProfile: {profile}\nThe app starts with the "
           "largest files and remembers every attempt.";
  }
  void exact_texts() {
    QFETCH(QString, key);
    QFETCH(QString, de);
    QFETCH(QString, en);
    QCOMPARE(text(QStringLiteral("de"), key.toStdString()), de);
    QCOMPARE(text(QStringLiteral("en"), key.toStdString()), en);
  }

  // The labels must list the same keys as COLUMNS in the same order, so a new column needs a label
  // in both languages at the matching position.
  void column_labels_cover_the_columns() {
    QStringList columns;
    for (const auto& column : COLUMNS)
      columns.append(QString::fromUtf8(column.key.data(), qsizetype(column.key.size())));
    QCOMPARE(member_names(raw_path({"COLUMN_LABELS", "de"})), columns);
    QCOMPARE(member_names(raw_path({"COLUMN_LABELS", "en"})), columns);
    QCOMPARE(column_label(QStringLiteral("de"), "music_direction"),
             QStringLiteral("Musikrichtung"));
    QCOMPARE(column_label(QStringLiteral("en"), "music_direction"), QStringLiteral("Genre"));
    QCOMPARE(column_label(QStringLiteral("de"), "added_at"), QStringLiteral("Hinzugefuegt"));
    QCOMPARE(column_label(QStringLiteral("en"), "license_risk"), QStringLiteral("License risk"));
    // The names of column profiles come from the general text table and not from the column
    // labels.
    for (const auto& profile : COLUMN_PROFILES()) {
      QVERIFY2(text_table(QStringLiteral("en")).contains(profile.label_key),
               profile.label_key.data());
    }
  }

  void platform_variants_replace_known_texts() {
    const json::Value* variants = raw_path({"PLATFORM_VARIANTS"});
    QVERIFY(variants != nullptr && variants->IsObject());
    const QStringList table = member_names(raw_path({"TEXT", "de"}));
    for (const QString& platform : member_names(variants)) {
      const std::string p = platform.toStdString();
      const QStringList de = member_names(raw_path({"PLATFORM_VARIANTS", p, "de"}));
      // Both languages must replace the same keys, or a platform would show its own wording in
      // just one of them.
      QCOMPARE(member_names(raw_path({"PLATFORM_VARIANTS", p, "en"})), de);
      for (const QString& key : de) {
        const std::string k = key.toStdString();
        QVERIFY2(table.contains(key), qPrintable(key));
        // A variant fills the same placeholders as the text it replaces.
        for (const char* lang : {"de", "en"}) {
          // Here the sets must be equal, which is stricter than the check between German and
          // English, because callers pass the same arguments whichever variant is in use.
          QCOMPARE(placeholders(raw_text({"PLATFORM_VARIANTS", p, lang, k})),
                   placeholders(raw_text({"TEXT", lang, k})));
        }
      }
    }
    // An empty variant name means that the base text applies; otherwise the expected text is read
    // from that variant's table.
    const std::string variant = platform::text_variant().toStdString();
    const char* key = "installer_missing";
    const QString expected_de = variant.empty()
                                    ? raw_text({"TEXT", "de", key})
                                    : raw_text({"PLATFORM_VARIANTS", variant, "de", key});
    QCOMPARE(text(QStringLiteral("de"), key), expected_de);
#ifndef Q_OS_WIN
    QCOMPARE(platform::text_variant(), QStringLiteral("linux"));
    QVERIFY(!text(QStringLiteral("en"), "ffplay_missing").contains(QStringLiteral("winget")));
    QVERIFY(text(QStringLiteral("en"), "ffplay_missing").contains(QStringLiteral("pkexec")));
    // Texts without a variant stay as they are.
    QCOMPARE(text(QStringLiteral("en"), "ffmpeg_installed"),
             raw_text({"TEXT", "en", "ffmpeg_installed"}));
#endif
  }

  void fill_text_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<std::vector<TextArg>>("args");
    QTest::newRow("bare") << "{count} von {total}"
                          << "3 von 10" << std::vector<TextArg>{{"count", 3}, {"total", 10}};
    QTest::newRow("text") << "Pfad: {path}"
                          << "Pfad: C:/Musik/ä.mp3"
                          << std::vector<TextArg>{{"path", "C:/Musik/ä.mp3"}};
    QTest::newRow(".2f") << "{mb:.2f} MB"
                         << "12.35 MB" << std::vector<TextArg>{{"mb", 12.3456}};
    // 0.125 is stored exactly and lies midway between 0.12 and 0.13; the tie goes to the even
    // digit. The same rule turns 2.5 into 2 and 1.25 into +1.2 in the rows below.
    QTest::newRow(".2f half") << "{mb:.2f}"
                              << "0.12" << std::vector<TextArg>{{"mb", 0.125}};
    QTest::newRow(".0f") << "{min_duration:.0f} s"
                         << "10 s" << std::vector<TextArg>{{"min_duration", 10.4}};
    QTest::newRow(".0f tie") << "{x:.0f}"
                             << "2" << std::vector<TextArg>{{"x", 2.5}};
    QTest::newRow("+.1f positive") << "{delta:+.1f}"
                                   << "+1.2" << std::vector<TextArg>{{"delta", 1.25}};
    QTest::newRow("+.1f negative") << "{delta:+.1f}"
                                   << "-0.5" << std::vector<TextArg>{{"delta", -0.5}};
    // An integer argument is accepted by a float format and gets its decimals.
    QTest::newRow("int under .1f") << "{growth:.1f} %"
                                   << "25.0 %" << std::vector<TextArg>{{"growth", 25}};
    // A double without a format keeps a decimal part, so 3.0 does not turn into 3, and 0.1 appears
    // in its shortest form.
    QTest::newRow("float bare") << "{x}"
                                << "3.0" << std::vector<TextArg>{{"x", 3.0}};
    QTest::newRow("float bare short") << "{x}"
                                      << "0.1" << std::vector<TextArg>{{"x", 0.1}};
    // 8589934592 is 2 to the power of 33, so storing the argument in 32 bits would lose it.
    QTest::newRow("qint64") << "{n}"
                            << "8589934592" << std::vector<TextArg>{{"n", qint64(8589934592LL)}};
    QTest::newRow("size_t") << "{n}"
                            << "7" << std::vector<TextArg>{{"n", std::size_t(7)}};
    // Arguments without a placeholder are ignored and do not count as an error.
    QTest::newRow("unused arg") << "ok"
                                << "ok" << std::vector<TextArg>{{"x", 1}};
    QTest::newRow("repeated") << "{a}{a}"
                              << "xx" << std::vector<TextArg>{{"a", "x"}};
    QTest::newRow("real text") << text(QStringLiteral("en"), "working_folder_changed")
                               << "Working folder set: /m" << std::vector<TextArg>{{"path", "/m"}};
    // Unfillable texts come back unchanged.
    QTest::newRow("missing arg") << "{count} of {total}"
                                 << "{count} of {total}" << std::vector<TextArg>{{"count", 1}};
    QTest::newRow("float format on text") << "{mb:.2f}"
                                          << "{mb:.2f}" << std::vector<TextArg>{{"mb", "x"}};
    QTest::newRow("bad format") << "{n:zz}"
                                << "{n:zz}" << std::vector<TextArg>{{"n", 1}};
    // A brace without a partner makes the pattern invalid, and the text is returned as it is.
    QTest::newRow("lone brace") << "a { b"
                                << "a { b" << std::vector<TextArg>{};
    QTest::newRow("positional") << "{}"
                                << "{}" << std::vector<TextArg>{};
  }
  void fill_text() {
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QFETCH(std::vector<TextArg>, args);
    // The prefix is needed here and in several slots below, because a slot with the function's
    // name hides it inside the class.
    QCOMPARE(sonvale::fill_text(pattern, args), expected);
  }

  void text_filled_uses_the_language() {
    QCOMPARE(text_filled(QStringLiteral("de"), "working_folder_changed", {{"path", "/x"}}),
             QStringLiteral("Arbeitsordner gesetzt: /x"));
    // Sections are counted from 0 and the empty line is one of them: label, path, empty line,
    // files, size. Index 4 is therefore the size line.
    QCOMPARE(text_filled(QStringLiteral("en"), "cache_cleanup_prompt",
                         {{"path", "p"}, {"files", 2}, {"mb", 1.005}})
                 .section(QLatin1Char('\n'), 4, 4),
             QStringLiteral("Size: 1.00 MB"));  // the double nearest 1.005 lies below it
  }

  void system_language_follows_the_locale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "de";
    // Only the language counts, not the country, so Austria gives German as well.
    QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << "de";
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "en";
    QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France) << "en";
  }
  void system_language_follows_the_locale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    // A default-constructed QLocale takes the current default, which is kept here to be restored
    // at the end; the setting is global and would carry over into later tests.
    const QLocale saved;
    QLocale::setDefault(locale);
    QCOMPARE(system_language(), expected);
    // "auto", an unknown code and an empty string all mean the system language.
    QCOMPARE(resolve_language(QStringLiteral("auto")), expected);
    QCOMPARE(resolve_language(QStringLiteral("fr")), expected);
    QCOMPARE(resolve_language(QString()), expected);
    QCOMPARE(resolve_language(QStringLiteral("de")), QStringLiteral("de"));
    QCOMPARE(resolve_language(QStringLiteral("en")), QStringLiteral("en"));
    // In the rows that expect "en" this proves that "DE" is not read as German.
    QCOMPARE(resolve_language(QStringLiteral("DE")), expected);  // only the exact codes are kept
    QLocale::setDefault(saved);
  }

  void format_de_int_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("expected");
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    QTest::newRow("2.5") << 2.5 << "2";
    QTest::newRow("3.5") << 3.5 << "4";
    // Rounding comes before grouping: 999.5 becomes 1000 and only then receives its separator.
    QTest::newRow("999.5") << 999.5 << "1.000";
    QTest::newRow("0.5") << 0.5 << "0";
    // A negative number that rounds to zero must not show as "-0".
    QTest::newRow("-0.4") << -0.4 << "0";
    QTest::newRow("-1234") << -1234.0 << "-1.234";
    QTest::newRow("1234567") << 1234567.0 << "1.234.567";
    QTest::newRow("999") << 999.0 << "999";
    QTest::newRow("1000.49") << 1000.49 << "1.000";
    QTest::newRow("-2.5") << -2.5 << "-2";
    // Large values are written out in full, without an exponent.
    QTest::newRow("1e15") << 1e15 << "1.000.000.000.000.000";
  }
  void format_de_int() {
    QFETCH(double, number);
    QFETCH(QString, expected);
    QCOMPARE(sonvale::format_de_int(number), expected);
  }

  void format_de_decimal_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1234.5") << 1234.5 << 2 << "1.234,50";
    // 0.125 and 0.375 are both exact ties at two decimals and go to the even last digit, 0,12 and
    // 0,38. By the same rule 1234.5 without decimals gives 1.234.
    QTest::newRow("0.125") << 0.125 << 2 << "0,12";
    QTest::newRow("0.375") << 0.375 << 2 << "0,38";
    QTest::newRow("1234567.891 1") << 1234567.891 << 1 << "1.234.567,9";
    QTest::newRow("-1234.5") << -1234.5 << 2 << "-1.234,50";
    QTest::newRow("0 decimals") << 1234.5 << 0 << "1.234";
    QTest::newRow("small") << 12.0 << 3 << "12,000";
  }
  void format_de_decimal() {
    QFETCH(double, number);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(sonvale::format_de_decimal(number, decimals), expected);
  }

  void format_size_pair_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    // One MiB is 1048576 bytes, so 1536 bytes are about 0.0015 MiB and show as 0,00.
    QTest::newRow("de 1536") << qint64(1536) << "de"
                             << "1.536 Bytes / 0,00 MiB";
    QTest::newRow("en 1536") << qint64(1536) << "en"
                             << "1,536 bytes / 0.00 MiB";
    QTest::newRow("de 0") << qint64(0) << "de"
                          << "0 Bytes / 0,00 MiB";
    // 1610612736 / 1048576 = 1536, so the MiB part needs a thousands separator as well.
    QTest::newRow("de 1.5 GiB") << qint64(1610612736) << "de"
                                << "1.610.612.736 Bytes / 1.536,00 MiB";
    QTest::newRow("en 1.5 GiB") << qint64(1610612736) << "en"
                                << "1,610,612,736 bytes / 1,536.00 MiB";
    // Only "de" selects the German separators; other codes get the English form.
    QTest::newRow("fr is English") << qint64(999) << "fr"
                                   << "999 bytes / 0.00 MiB";
  }
  void format_size_pair() {
    QFETCH(qint64, bytes);
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    QCOMPARE(sonvale::format_size_pair(bytes, lang), expected);
  }

  void eta_text_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("en");
    // Zero is a valid remaining time and must not be treated as unknown.
    QTest::newRow("0") << 0.0 << "0s"
                       << "0s";
    QTest::newRow("42") << 42.0 << "42s"
                        << "42s";
    // Fractions are cut off and not rounded: 59.9 stays at 59s and does not become one minute.
    QTest::newRow("59.9") << 59.9 << "59s"
                          << "59s";
    QTest::newRow("60") << 60.0 << "1m 00s"
                        << "1m 00s";
    QTest::newRow("307") << 307.0 << "5m 07s"
                         << "5m 07s";
    QTest::newRow("3599.9") << 3599.9 << "59m 59s"
                            << "59m 59s";
    QTest::newRow("3600") << 3600.0 << "1h 00m"
                          << "1h 00m";
    // 7500 = 2 * 3600 + 5 * 60. From one hour on the seconds are dropped and the minutes keep two
    // digits.
    QTest::newRow("7500") << 7500.0 << "2h 05m"
                          << "2h 05m";
    // Hours are not turned into days: 360000 / 3600 = 100.
    QTest::newRow("100h") << 360000.0 << "100h 00m"
                          << "100h 00m";
    // Negative, infinite and NaN values cannot be shown as a duration and give the "calculating"
    // text.
    QTest::newRow("negative") << -1.0 << "wird berechnet"
                              << "calculating";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "wird berechnet"
                              << "calculating";
    QTest::newRow("nan") << std::nan("") << "wird berechnet"
                         << "calculating";
  }
  void eta_text() {
    QFETCH(double, seconds);
    QFETCH(QString, de);
    QFETCH(QString, en);
    QCOMPARE(sonvale::eta_text(&seconds, QStringLiteral("de")), de);
    QCOMPARE(sonvale::eta_text(&seconds, QStringLiteral("en")), en);
  }
  void eta_text_missing() {
    // The seconds are passed by pointer so that a caller without any estimate can pass null.
    QCOMPARE(sonvale::eta_text(nullptr, QStringLiteral("de")), QStringLiteral("wird berechnet"));
    QCOMPARE(sonvale::eta_text(nullptr, QStringLiteral("en")), QStringLiteral("calculating"));
  }

  // The scanner below must see every documented form, and nothing else.
  void key_scan_finds_the_documented_forms() {
    // Lines a to g hold the forms to be found, including a call split over two lines and one
    // nested in another. Lines h to m hold near misses such as json::text_member, context_text,
    // std::get and a variable in place of a string.
    const QString sample = QStringLiteral(
        "a = text(lang, \"play\");\n"
        "b = text_filled(app->lang(),\n    \"working_folder_changed\", {{\"path\", p}});\n"
        "c = texts.get(\"close\"); d = map->get( \"pause\" );\n"
        "e = {text_key(\"reload\"), &App::reload};\n"
        "f = column_label(lang, \"title\");\n"
        "g = fill_text(text(lang_for(w), \"stop\"), {});\n"
        "// not keys:\n"
        "h = json::text_member(obj, \"title\"); i = context_text(lang, \"nope\");\n"
        "j = item->text(0); k = text(lang, key); l = std::get<int>(v);\n"
        "m = text(lang, \"<key>\");\n");
    const QList<KeyUse> uses = key_uses(sample, QStringLiteral("sample"));
    // "title" is expected once, from column_label; a second one would mean that json::text_member
    // had matched. "path" is an argument name and must not appear.
    QCOMPARE(keys_of(uses), (QStringList{"close", "pause", "play", "reload", "stop", "title",
                                         "working_folder_changed"}));
    for (const auto& use : uses) QCOMPARE(use.column, use.key == QStringLiteral("title"));
    // The pattern for text() runs first and its first hit is on the first line, so "play" leads
    // the unsorted list.
    QCOMPARE(uses.first().where, QStringLiteral("sample:1"));
  }

  void every_key_the_code_asks_for_exists() {
    const QString src = test::source_dir() + QStringLiteral("/src");
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    int checked = 0;
    QStringList unknown;
    const TextMap& table = text_table(QStringLiteral("en"));
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      ++files;
      // The name is cut to the part below src, one character more than its length to drop the
      // slash.
      for (const KeyUse& use :
           key_uses(QString::fromUtf8(file.readAll()), path.mid(src.size() + 1))) {
        ++checked;
        const std::string key = use.key.toStdString();
        // Column keys are looked up among the columns and all others in the English table, which
        // is enough because another test holds both languages to the same keys.
        const bool known = use.column ? is_column_key(key) : table.contains(key);
        // Unknown keys are collected and not failed one by one, so a single run lists all of them.
        if (!known) unknown.append(use.where + QStringLiteral(": \"") + use.key + QLatin1Char('"'));
      }
    }
    // These two checks keep the test from passing on nothing: a wrong source path or a broken
    // pattern would otherwise leave the unknown list empty.
    QVERIFY2(files > 10, "source tree not found");
    QVERIFY2(checked > 0, "no text keys found in the source tree");
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("unknown text keys:\n") + unknown.join(QLatin1Char('\n'))));
  }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
