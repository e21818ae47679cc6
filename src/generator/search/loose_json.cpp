/*
 * Turns JSON values of uncertain type into texts, numbers, durations and keyword lists, giving an
 * empty result instead of an error when a value does not fit. The field functions accept a null
 * object and return null, and the loose functions accept null in turn, so lookups can be nested
 * without checks between them. loose_text() and split_keywords() build on loose_texts(), and
 * loose_count() builds on loose_number(). plain_text() works on text already taken out of the
 * JSON.
 */
#include "generator/search/loose_json.h"

#include <QRegularExpression>
#include <cmath>

#include "core/catalog/record.h"

namespace sonvale::search {

namespace {

QString value_text(const json::Value& v) {
  // A big integer can also pass IsString(), so it is kept out of this branch and takes its text
  // from the number branch below.
  if (v.IsString() && !json::is_big_integer(v))
    return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength())).trimmed();
  if (v.IsNumber() || json::is_big_integer(v)) return QString::fromStdString(python_str(&v));
  return {};
}

QString decode_entity(const QString& name) {
  static const QHash<QString, QString> named = {{QStringLiteral("amp"), QStringLiteral("&")},
                                                {QStringLiteral("lt"), QStringLiteral("<")},
                                                {QStringLiteral("gt"), QStringLiteral(">")},
                                                {QStringLiteral("quot"), QStringLiteral("\"")},
                                                {QStringLiteral("apos"), QStringLiteral("'")},
                                                {QStringLiteral("nbsp"), QStringLiteral(" ")},
                                                {QStringLiteral("ndash"), QString(QChar(0x2013))},
                                                {QStringLiteral("mdash"), QString(QChar(0x2014))},
                                                {QStringLiteral("copy"), QString(QChar(0xA9))}};
  if (name.startsWith(u'#')) {
    bool ok = false;
    // The name still carries its "#": for "#x41" the part after the x is read as hexadecimal and
    // gives 0x41, the letter A; "#65" gives the same through the decimal branch.
    const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                          ? name.mid(2).toUInt(&ok, 16)
                          : name.mid(1).toUInt(&ok, 10);
    // Zero, surrogate halves and values above 0x10FFFF are not usable characters; a space keeps
    // the words around them apart.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return QStringLiteral(" ");
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
  }
  // An unknown name goes back with its ampersand and semicolon, so the text stays as it was
  // written.
  return named.value(name, QStringLiteral("&") + name + u';');
}

}  // namespace

const json::Value* field(const json::Value* object, std::string_view key) {
  if (!object || !object->IsObject()) return nullptr;
  return json::member(*object, key);
}

const json::Value* object_field(const json::Value* object, std::string_view key) {
  const json::Value* v = field(object, key);
  return v && v->IsObject() ? v : nullptr;
}

const json::Value* array_field(const json::Value* object, std::string_view key) {
  const json::Value* v = field(object, key);
  return v && v->IsArray() ? v : nullptr;
}

QStringList loose_texts(const json::Value* value) {
  QStringList out;
  if (!value) return out;
  if (value->IsArray()) {
    // Only one level is read: a list or object inside the list yields an empty text and drops out.
    for (const auto& item : value->GetArray())
      if (QString t = value_text(item); !t.isEmpty()) out << t;
    return out;
  }
  if (QString t = value_text(*value); !t.isEmpty()) out << t;
  return out;
}

QString loose_text(const json::Value* value) {
  const QStringList all = loose_texts(value);
  return all.isEmpty() ? QString() : all.front();
}

std::optional<double> loose_number(const json::Value* value) {
  if (!value) return std::nullopt;
  if (value->IsBool() || value->IsNull()) return std::nullopt;
  if (value->IsNumber() || json::is_big_integer(*value)) {
    const auto d = json::number(*value);
    if (d && std::isfinite(*d)) return d;
    return std::nullopt;
  }
  if (value->IsString())
    return parse_decimal(std::string_view(value->GetString(), value->GetStringLength()));
  return std::nullopt;
}

std::optional<qint64> loose_count(const json::Value* value) {
  const auto n = loose_number(value);
  // 2^63 is the first double beyond qint64; NaN fails both comparisons.
  if (!n || !(*n >= 0.0) || !(*n < 9223372036854775808.0)) return std::nullopt;
  return qint64(*n);
}

std::optional<double> parse_duration_text(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  double seconds = 0;
  if (t.contains(u':')) {
    const QStringList parts = t.split(u':');
    if (parts.size() > 3) return std::nullopt;
    for (const QString& part : parts) {
      bool ok = false;
      // An empty part, as in "5:", does not parse and refuses the whole text.
      const double v = part.toDouble(&ok);
      if (!ok || v < 0) return std::nullopt;
      // Each further part moves the sum up one unit: "1:02:03" runs 1, then 1 * 60 + 2 = 62, then
      // 62 * 60 + 3 = 3723. Parts above 59 are accepted, so "90:00" is 5400 seconds.
      seconds = seconds * 60 + v;
    }
  } else {
    const auto v = parse_decimal(t.toStdString());
    if (!v) return std::nullopt;
    seconds = *v;
  }
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

QString plain_text(const QString& html) {
  static const QRegularExpression breaks(QStringLiteral("<\\s*(br|/p|/div|/li)[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  static const QRegularExpression entity(
      QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
  QString s = html;
  // Line and block ends become spaces before the other tags vanish; otherwise the words on either
  // side of a line break would run together.
  s.replace(breaks, QStringLiteral(" "));
  s.remove(tags);
  QString out;
  out.reserve(s.size());
  qsizetype pos = 0;
  // Decoding comes after tag removal, so escaped angle brackets survive as text. It is a single
  // pass over s: "&amp;lt;" becomes "&lt;" and is not decoded again.
  for (auto it = entity.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    out += QStringView(s).mid(pos, m.capturedStart() - pos);
    out += decode_entity(m.captured(1));
    pos = m.capturedEnd();
  }
  out += QStringView(s).mid(pos);
  return out.simplified();
}

QStringList split_keywords(const json::Value* value) {
  QStringList out;
  static const QRegularExpression sep(QStringLiteral("[;,|]"));
  // List elements are split as well as single texts. The first spelling of a keyword wins: "Jazz;
  // jazz|Piano" gives Jazz and Piano.
  for (const QString& t : loose_texts(value))
    for (const QString& part : t.split(sep, Qt::SkipEmptyParts))
      if (QString k = plain_text(part); !k.isEmpty() && !out.contains(k, Qt::CaseInsensitive))
        out << k;
  return out;
}

}  // namespace sonvale::search
