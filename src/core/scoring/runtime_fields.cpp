#include "core/scoring/runtime_fields.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/foundation/parallel.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/track_hints.h"

namespace sonvale {

namespace {

// The seven texts of one record (UTF-8), computed without touching the document, and where its
// members for them are: all found, or none.
struct RuntimeTexts {
  std::string added_at;
  std::array<std::string, kRuntimeLabels.size()> text;
  bool date_stands = false;
  std::array<json::Value*, kRuntimeLabels.size()> field{};
};

// Texts shared by every record that shows them: labels and reasons come from a short list, so
// 100 000 records hold a few hundred texts instead of 600 000 copies.
class SharedTexts {
 public:
  explicit SharedTexts(json::Allocator& pool) : pool_(pool) {}
  json::Value value(std::string_view text) {
    // Short texts sit inside the value itself.
    if (text.size() <= json::kInlineTextChars)
      return json::Value(text.data(), rapidjson::SizeType(text.size()), pool_);
    auto it = texts_.find(text);
    if (it == texts_.end()) {
      char* copy = static_cast<char*>(pool_.Malloc(text.size() + 1));
      std::memcpy(copy, text.data(), text.size());
      copy[text.size()] = '\0';
      it = texts_.emplace(std::string_view(copy, text.size()), copy).first;
    }
    return json::Value(rapidjson::StringRef(it->second, rapidjson::SizeType(text.size())));
  }

 private:
  json::Allocator& pool_;
  std::unordered_map<std::string_view, const char*> texts_;
};

// `name` is a literal: the member refers to it instead of copying it into the document.
void set_field(Record& record, const char* name, json::Value value, json::Allocator& members) {
  if (json::Value* existing = json::member(record, name)) {
    *existing = std::move(value);
    return;
  }
  record.AddMember(json::Value(rapidjson::StringRef(name)), value, members);
}

// The fields of one record from its computed texts; a date already as computed stays. The
// members found beforehand take their values in place; a record lacking one gets them by name.
void set_runtime_fields(Record& r, const RuntimeTexts& t, SharedTexts& shared, SharedTexts& dates,
                        json::Allocator& members) {
  if (!t.date_stands) set_field(r, "added_at", dates.value(t.added_at), members);
  const bool found = t.field.front() != nullptr;
  for (std::size_t k = 0; k < kRuntimeLabels.size(); ++k) {
    if (found)
      *t.field[k] = shared.value(t.text[k]);
    else
      set_field(r, kRuntimeLabels[k], shared.value(t.text[k]), members);
  }
}

// Everything of a record's fields that only reads: its texts and where its members are.
RuntimeTexts runtime_texts_of(Record& r, const QString& lang, const LicenseRiskLabels& labels,
                              const QString& root) {
  const LicenseRisk risk = license_risk_info(r, lang, labels);
  const TrackHint structure = track_structure_info(r, lang);
  const TrackHint loudness = loudness_info(r, lang);
  RuntimeTexts t;
  t.added_at = infer_record_added_at(r, root);
  const QString* texts[] = {&risk.label,       &risk.reason,    &structure.label,
                            &structure.reason, &loudness.label, &loudness.reason};
  for (std::size_t k = 0; k < kRuntimeLabels.size(); ++k) t.text[k] = texts[k]->toStdString();
  const json::Value* date = json::member(r, "added_at");
  t.date_stands =
      date && date->IsString() && !json::is_big_integer(*date) && json::text(*date) == t.added_at;
  // A date added later may move the members: then they are all set by name.
  for (std::size_t k = 0; k < kRuntimeLabels.size() && date; ++k) {
    t.field[k] = json::member(r, kRuntimeLabels[k]);
    if (!t.field[k]) {
      t.field = {};
      break;
    }
  }
  return t;
}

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
  SharedTexts shared(texts_pool);
  // The date does not depend on the language: it lives with the document, so that a later run
  // that finds it unchanged can leave it as it is while the pool of the other texts is replaced.
  SharedTexts dates(members);
  // In slices, so that the texts waiting to be set stay small beside the catalog.
  constexpr std::size_t kSlice = 4096;
  std::vector<RuntimeTexts> texts;
  for (std::size_t from = 0; from < records.size(); from += kSlice) {
    const std::size_t to = std::min(records.size(), from + kSlice);
    texts.assign(to - from, RuntimeTexts{});
    // The rules read only the record: computed on all cores, with the members found there; the
    // document allocator is not shared between threads, so the fields are set here afterwards.
    parallel_chunks(to - from, 512, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        Record* record = records[from + i];
        if (record && record->IsObject()) texts[i] = runtime_texts_of(*record, lang, labels, root);
      }
    });
    for (std::size_t i = from; i < to; ++i) {
      if (!records[i] || !records[i]->IsObject()) continue;
      set_runtime_fields(*records[i], texts[i - from], shared, dates, members);
    }
  }
}

}  // namespace sonvale
