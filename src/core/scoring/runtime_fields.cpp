#include "core/scoring/runtime_fields.h"

#include "core/foundation/parallel.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/track_hints.h"

namespace sonvale {

namespace {

void set_text(Record& record, std::string_view key, const QString& value, json::Allocator& texts,
              json::Allocator& members) {
  const QByteArray utf8 = value.toUtf8();
  json::set_member(record, key,
                   json::make_string({utf8.constData(), std::size_t(utf8.size())}, texts), members);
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
  enrich_runtime_fields(records, allocator, allocator, lang, root);
}

void enrich_runtime_fields(Catalog& catalog, const QString& lang, const QString& root) {
  if (!catalog.document) return;
  auto texts = std::make_unique<json::Allocator>();
  enrich_runtime_fields(catalog.records, catalog.document->GetAllocator(), *texts, lang, root);
  catalog.runtime_texts = std::move(texts);
}

void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& members,
                           json::Allocator& texts_pool, const QString& lang, const QString& root) {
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
    json::set_member(r, "added_at", json::make_string(t.added_at, texts_pool), members);
    set_text(r, "license_risk", t.risk.label, texts_pool, members);
    set_text(r, "license_risk_reason", t.risk.reason, texts_pool, members);
    set_text(r, "track_structure", t.structure.label, texts_pool, members);
    set_text(r, "track_structure_reason", t.structure.reason, texts_pool, members);
    set_text(r, "loudness_hint", t.loudness.label, texts_pool, members);
    set_text(r, "loudness_reason", t.loudness.reason, texts_pool, members);
  }
}

}  // namespace sonvale
