#pragma once
// The bilingual text table, column headings, language resolution and number formats.
// The texts live in one data file (both languages, same keys, same order) compiled in as a
// Qt resource.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sonvale {

// One language's texts in table order.
class TextMap {
 public:
  // The text of `key`; an unknown key gives the key itself in brackets, so a slip shows.
  QString get(std::string_view key) const;
  QString operator[](std::string_view key) const { return get(key); }
  bool contains(std::string_view key) const;
  QStringList keys() const;  // in table order
  const QString& language() const { return language_; }

 private:
  friend struct TextTableLoader;
  QString language_;
  std::vector<std::pair<std::string, QString>> entries_;  // table order
};

// TEXT["de"] / TEXT["en"]; any other code gives English.
const TextMap& text_table(const QString& lang);
// Shorthand: the text of `key` in `lang`.
QString text(const QString& lang, std::string_view key);
// COLUMN_LABELS: the heading of a column key in `lang`.
QString column_label(const QString& lang, std::string_view column_key);

// A named placeholder value: "{count}", "{mb:.2f}", "{delta:+.1f}" are filled by name with
// {fmt}'s format specifications.
struct TextArg {
  std::string name;
  std::variant<QString, long long, double> value;
  TextArg(std::string n, QString v) : name(std::move(n)), value(std::move(v)) {}
  TextArg(std::string n, const char* v) : name(std::move(n)), value(QString::fromUtf8(v)) {}
  TextArg(std::string n, int v) : name(std::move(n)), value((long long)v) {}
  TextArg(std::string n, long long v) : name(std::move(n)), value(v) {}
  TextArg(std::string n, qint64 v, int) : name(std::move(n)), value((long long)v) {}
  TextArg(std::string n, double v) : name(std::move(n)), value(v) {}
};
// Fills the placeholders of `text`; a text that cannot be filled is returned unchanged.
QString fill_text(const QString& text, const std::vector<TextArg>& args);
// text(lang, key) filled with args.
QString text_filled(const QString& lang, std::string_view key, const std::vector<TextArg>& args);

QString system_language();                                  // "de" or "en"
QString resolve_language(const QString& stored_choice);    // "de", "en", else system_language()

QString format_de_int(double number);
QString format_de_decimal(double number, int decimals = 2);
QString format_size_pair(qint64 bytes, const QString& lang);
// Remaining time; a negative, non-finite or missing value gives the "calculating" text.
QString eta_text(const double* seconds, const QString& lang);

}  // namespace sonvale
