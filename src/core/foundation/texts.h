#pragma once
// The bilingual text table, column headings, language resolution and number formats.
// The texts live in one data file (resources/texts.json: both languages, same keys, same
// order) compiled in as the Qt resource ":/texts.json". Where the platform has its own
// wording (the Linux package managers instead of winget/choco), that variant replaces the
// text in place when the table is loaded.
//
// Text keys in code are written as string literals directly inside
//   text(lang, "<key>")   text_filled(lang, "<key>", {...})   <map>.get("<key>")
// calls, or, where a key is stored for later (menu tables, label keys of data rows), inside
//   text_key("<key>")
// Write each key whole, never built from pieces: a test scans src/ for these four forms
// and fails for every literal that is not a key of the table. Likewise a literal inside
// column_label(lang, "<key>") must be a column key of COLUMNS.

#include <QString>
#include <QStringList>
#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sonvale {

// One language's texts in table order. Cheap to copy: a child window keeps the copy it was
// opened with.
class TextMap {
 public:
  // The text of `key`; an unknown key gives the key itself in brackets, so a slip shows.
  QString get(std::string_view key) const;
  bool contains(std::string_view key) const;
  QStringList keys() const;  // in table order
  int size() const { return int(entries_.size()); }
  const QString& language() const { return language_; }

 private:
  friend struct TextTableLoader;
  QString language_;
  std::vector<std::pair<std::string, QString>> entries_;   // table order
  std::map<std::string, std::size_t, std::less<>> index_;  // key -> position in entries_
};

// Marks a literal as a text key where it is stored for later use; see the note above.
constexpr std::string_view text_key(std::string_view key) { return key; }

// TEXT["de"] / TEXT["en"]; any other code gives English.
const TextMap& text_table(const QString& lang);
// Shorthand: the text of `key` in `lang`.
QString text(const QString& lang, std::string_view key);
// COLUMN_LABELS: the heading of a column key in `lang`; an unknown key gives the key.
QString column_label(const QString& lang, std::string_view column_key);

// A named placeholder value: "{count}", "{mb:.2f}", "{delta:+.1f}" are filled by name and
// formatted as Python's str.format would (an integer under a float format such as ".1f" is
// formatted as a float; a float without a format is written in its shortest form, "3.0").
struct TextArg {
  std::string name;
  std::variant<QString, long long, double> value;
  TextArg(std::string n, QString v) : name(std::move(n)), value(std::move(v)) {}
  TextArg(std::string n, const char* v) : name(std::move(n)), value(QString::fromUtf8(v)) {}
  TextArg(std::string n, std::string_view v)
      : name(std::move(n)), value(QString::fromUtf8(v.data(), qsizetype(v.size()))) {}
  TextArg(std::string n, const std::string& v) : TextArg(std::move(n), std::string_view(v)) {}
  // Every integer type (int, qint64, qsizetype, std::size_t, ...); bool is not a number here.
  template <std::integral T>
  requires(!std::same_as<T, bool>) TextArg(std::string n, T v)
      : name(std::move(n)), value(static_cast<long long>(v)) {}
  TextArg(std::string n, qint64 v, int) : name(std::move(n)), value(static_cast<long long>(v)) {}
  template <std::floating_point T>
  TextArg(std::string n, T v) : name(std::move(n)), value(static_cast<double>(v)) {}
};
// Fills the placeholders of `text`; a text that cannot be filled (a placeholder without a
// value, a format that does not fit the value) is returned unchanged.
QString fill_text(const QString& text, const std::vector<TextArg>& args);
// text(lang, key) filled with args.
QString text_filled(const QString& lang, std::string_view key, const std::vector<TextArg>& args);

QString system_language();                               // "de" or "en"
QString resolve_language(const QString& stored_choice);  // "de", "en", else system_language()

// German integer: rounded half to even, "." between groups of three digits (1.234.567).
QString format_de_int(double number);
// German decimal: exactly `decimals` decimals, "," before them, "." grouping (1.234,50).
QString format_de_decimal(double number, int decimals = 2);
// "1.536 Bytes / 0,00 MiB" in German, "1,536 bytes / 0.00 MiB" otherwise.
QString format_size_pair(qint64 bytes, const QString& lang);
// Remaining time (42s, 5m 07s, 2h 05m); a negative, non-finite or missing value gives the
// "calculating" text.
QString eta_text(const double* seconds, const QString& lang);

}  // namespace sonvale
