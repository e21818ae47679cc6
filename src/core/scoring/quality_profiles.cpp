/*
 * Finds scoring profiles in the fixed QUALITY_PROFILES table and picks their texts by language.
 * Key, label and description are resolved through quality_profile, which falls back to the first
 * entry, so they work for any key; is_quality_profile is the one that tells an unknown key apart.
 */
#include "core/scoring/quality_profiles.h"

namespace sonvale {

namespace {
QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

bool is_quality_profile(std::string_view key) {
  for (const auto& p : QUALITY_PROFILES)
    if (p.key == key) return true;
  return false;
}

const QualityProfile& quality_profile(std::string_view key) {
  for (const auto& p : QUALITY_PROFILES)
    if (p.key == key) return p;
  // The first entry is the fallback, so "general" must stay at the front of the table.
  return QUALITY_PROFILES.front();
}

std::string_view quality_profile_key(const SettingsMap& settings) {
  const json::Value* v =
      settings.IsObject() ? json::member(settings, settings_keys::quality_profile) : nullptr;
  if (!v || !v->IsString()) return QUALITY_PROFILES.front().key;
  // Returns the table's own key, not the settings' text, so the view outlives the settings.
  return quality_profile(json::text(*v)).key;
}

QString quality_profile_label(std::string_view key, const QString& lang) {
  const QualityProfile& p = quality_profile(key);
  const std::string_view label = lang == QLatin1String("de") ? p.de : p.en;
  // An empty label falls back to English, then to the key.
  if (!label.empty()) return utf8(label);
  if (!p.en.empty()) return utf8(p.en);
  return utf8(p.key);
}

QString quality_profile_description(std::string_view key, const QString& lang) {
  const QualityProfile& p = quality_profile(key);
  const std::string_view desc = lang == QLatin1String("de") ? p.desc_de : p.desc_en;
  return utf8(desc.empty() ? p.desc_en : desc);
}

}  // namespace sonvale
