#include "scoring/runtime_fields.h"

#include "scoring/license_risk.h"
#include "scoring/track_hints.h"

#include "foundation/parallel.h"

namespace sonvale {

namespace {

void set_text(Record& record, std::string_view key, const QString& value, json::Allocator& a) {
  const QByteArray utf8 = value.toUtf8();
  json::set_member(record, key, json::make_string({utf8.constData(), std::size_t(utf8.size())}, a), a);
}

}  // namespace

namespace {

// The seven texts of one record, computed without touching the document.
struct RuntimeTexts {
  std::string added_at;
  LicenseRisk risk;
  TrackHint structure;
  TrackHint loudness;
};

}  // namespace

void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& allocator,
                           const QString& lang, const QString& root) {
  const LicenseRiskLabels labels = LicenseRiskLabels::of(lang);
  // The rules read only the record: compute on all cores; the document allocator is not
  // shared between threads, so the fields are set here afterwards.
  std::vector<RuntimeTexts> texts(records.size());
  parallel_chunks(records.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Record* record = records[i];
      if (!record || !record->IsObject()) continue;
      texts[i] = {infer_record_added_at(*record, root), license_risk_info(*record, lang, labels),
                  track_structure_info(*record, lang), loudness_info(*record, lang)};
    }
  });
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i] || !records[i]->IsObject()) continue;
    Record& r = *records[i];
    const RuntimeTexts& t = texts[i];
    json::set_member(r, "added_at", json::make_string(t.added_at, allocator), allocator);
    set_text(r, "license_risk", t.risk.label, allocator);
    set_text(r, "license_risk_reason", t.risk.reason, allocator);
    set_text(r, "track_structure", t.structure.label, allocator);
    set_text(r, "track_structure_reason", t.structure.reason, allocator);
    set_text(r, "loudness_hint", t.loudness.label, allocator);
    set_text(r, "loudness_reason", t.loudness.reason, allocator);
  }
}

}  // namespace sonvale
