/*
 * Loads the text tables once, on first use, and answers lookups by language and key from them. The
 * loader copies the JSON into ordered entries plus an index of positions, then lays the platform's
 * wording over the German and English texts. Later calls only read this shared data. Filled texts
 * take the same lookup and then pass through fill_text, and the language helpers reduce a stored
 * choice or the system locale to "de" or "en".
 */
#include "core/foundation/texts.h"

#include <QFile>
#include <QLocale>
#include <QtGlobal>

#include "core/foundation/json_io.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

constexpr auto kResourcePath = ":/texts.json";

QString qstring_of(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

struct TextData {
  TextMap de;
  TextMap en;
  TextMap columns_de;
  TextMap columns_en;
};

}  // namespace

// Builds the maps from the data file; the only code that knows the file's layout.
struct TextTableLoader {
  static void fill(TextMap& map, const QString& language, const json::Value* object) {
    map.language_ = language;
    if (object == nullptr || !object->IsObject()) return;
    for (const auto& member : object->GetObject()) {
      std::string key(member.name.GetString(), member.name.GetStringLength());
      // The position is taken before the entry is appended, so the first key maps to 0. A repeated
      // key keeps its first position, because emplace does not replace.
      map.index_.emplace(key, map.entries_.size());
      map.entries_.emplace_back(std::move(key), qstring_of(json::text(member.value)));
    }
  }

  // Replaces texts in place (order unchanged); keys the table lacks are not added.
  static void overlay(TextMap& map, const json::Value* object) {
    if (object == nullptr || !object->IsObject()) return;
    for (const auto& member : object->GetObject()) {
      const std::string_view key(member.name.GetString(), member.name.GetStringLength());
      const auto found = map.index_.find(key);
      // Skipping unknown keys keeps the positions in index_ valid and the key order the same with
      // or without a variant.
      if (found == map.index_.end()) continue;
      map.entries_[found->second].second = qstring_of(json::text(member.value));
    }
  }

  // Walks down nested objects by key and gives null as soon as a step is missing or not an object;
  // fill and overlay take null as nothing to do. The result points into root, so it is usable only
  // while the document lives.
  static const json::Value* path(const json::Value& root,
                                 std::initializer_list<std::string_view> keys) {
    const json::Value* node = &root;
    for (const auto key : keys) {
      if (!node->IsObject()) return nullptr;
      node = json::member(*node, key);
      if (node == nullptr) return nullptr;
    }
    return node;
  }

  static TextData load() {
    TextData data;
    QFile file(QString::fromLatin1(kResourcePath));
    json::Document doc;
    if (!file.open(QIODevice::ReadOnly)) {
      qWarning("texts: resource %s not found", kResourcePath);
    } else {
      const QByteArray bytes = file.readAll();
      if (json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), doc).failed) {
        qWarning("texts: resource %s is not valid JSON", kResourcePath);
        doc.SetObject();
      }
    }
    // With an empty object each path below gives null: the maps get their language but no entries,
    // and lookups show their keys instead of failing.
    if (!doc.IsObject()) doc.SetObject();
    fill(data.de, QStringLiteral("de"), path(doc, {"TEXT", "de"}));
    fill(data.en, QStringLiteral("en"), path(doc, {"TEXT", "en"}));
    fill(data.columns_de, QStringLiteral("de"), path(doc, {"COLUMN_LABELS", "de"}));
    fill(data.columns_en, QStringLiteral("en"), path(doc, {"COLUMN_LABELS", "en"}));
    // The overlay has to follow fill, since it only replaces texts that are already in the map.
    const std::string variant = platform::text_variant().toStdString();
    if (!variant.empty()) {
      overlay(data.de, path(doc, {"PLATFORM_VARIANTS", variant, "de"}));
      overlay(data.en, path(doc, {"PLATFORM_VARIANTS", variant, "en"}));
    }
    return data;
  }
};

namespace {

const TextData& text_data() {
  // A local static is built on the first call, and C++ makes other threads wait for it. The
  // references text_table hands out stay valid until the program exits.
  static const TextData data = TextTableLoader::load();
  return data;
}

bool is_german(const QString& lang) { return lang == QLatin1String("de"); }

}  // namespace

QString TextMap::get(std::string_view key) const {
  const auto found = index_.find(key);
  if (found != index_.end()) return entries_[found->second].second;
  return QLatin1Char('[') + qstring_of(key) + QLatin1Char(']');
}

bool TextMap::contains(std::string_view key) const { return index_.find(key) != index_.end(); }

QStringList TextMap::keys() const {
  QStringList out;
  out.reserve(qsizetype(entries_.size()));
  for (const auto& entry : entries_) out.append(QString::fromStdString(entry.first));
  return out;
}

const TextMap& text_table(const QString& lang) {
  return is_german(lang) ? text_data().de : text_data().en;
}

QString text(const QString& lang, std::string_view key) { return text_table(lang).get(key); }

QString column_label(const QString& lang, std::string_view column_key) {
  const TextMap& labels = is_german(lang) ? text_data().columns_de : text_data().columns_en;
  // Tests for the key first because get() would put an unknown one in brackets, while a heading
  // should show the bare key.
  return labels.contains(column_key) ? labels.get(column_key) : qstring_of(column_key);
}

QString text_filled(const QString& lang, std::string_view key, const std::vector<TextArg>& args) {
  return fill_text(text(lang, key), args);
}

QString system_language() {
  QString name = QLocale().name();
  // "C" names no real language, so the system's own locale is asked instead. Only the start of the
  // name counts: "de_AT" gives "de", "fr_FR" gives "en".
  if (name.isEmpty() || name == QLatin1String("C")) name = QLocale::system().name();
  return name.startsWith(QLatin1String("de"), Qt::CaseInsensitive) ? QStringLiteral("de")
                                                                   : QStringLiteral("en");
}

QString resolve_language(const QString& stored_choice) {
  if (stored_choice == QLatin1String("de") || stored_choice == QLatin1String("en"))
    return stored_choice;
  return system_language();
}

}  // namespace sonvale
