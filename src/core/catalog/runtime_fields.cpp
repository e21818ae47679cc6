/*
 * Computes display fields for each record and stores them in the record itself, replacing earlier
 * values. The texts depend on the language, so a change of language needs another run.
 */
#include "catalog/runtime_fields.h"

#include "scoring/license_risk.h"
#include "scoring/track_hints.h"

namespace sonvale {

namespace {

void set_text(Record& record, std::string_view key, const QString& value, json::Allocator& a) {
  const QByteArray utf8 = value.toUtf8();
  json::set_member(record, key, json::make_string({utf8.constData(), std::size_t(utf8.size())}, a), a);
}

}  // namespace

void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& allocator,
                           const QString& lang, const QString& root) {
  // Built once for the language and reused for each record.
  const LicenseRiskLabels labels = LicenseRiskLabels::of(lang);
  for (Record* record : records) {
    if (!record || !record->IsObject()) continue;
    Record& r = *record;
    // An existing added_at is preferred by the inference, so a second run keeps the value; a time
    // guessed from the file or clock thereby becomes fixed in memory.
    json::set_member(r, "added_at", json::make_string(infer_record_added_at(r, root), allocator), allocator);
    const LicenseRisk risk = license_risk_info(r, lang, labels);
    set_text(r, "license_risk", risk.label, allocator);
    set_text(r, "license_risk_reason", risk.reason, allocator);
    const TrackHint structure = track_structure_info(r, lang);
    set_text(r, "track_structure", structure.label, allocator);
    set_text(r, "track_structure_reason", structure.reason, allocator);
    const TrackHint loudness = loudness_info(r, lang);
    set_text(r, "loudness_hint", loudness.label, allocator);
    set_text(r, "loudness_reason", loudness.reason, allocator);
  }
}

}  // namespace sonvale
