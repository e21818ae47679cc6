// The curation file: the read, the lookup of a record's status through its aliases, the merge
// with records and the written form of the store.
#include "../fuzz_support.h"
#include "core/catalog/curation_store.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::put_file(at.CURATION_PATH, fuzz::bytes(data, size));
  CurationStore store = load_curation_data(at.CURATION_PATH);
  json::Document records = json::Document();
  records.Parse(R"([{"track_id":"ia:a","title":"T","creator":"C","page_url":"https://x/a"},
                    {"title":"Ohne","curation_status":"favorite"}])");
  std::vector<Record*> list;
  for (auto& r : records.GetArray()) list.push_back(&r);
  for (const Record* r : list)
    fuzz::check(is_curation_status(curation_status(store, *r)), "an unknown status");
  const QString saved_to = at.CACHE_DIR + QStringLiteral("/curation_fuzz_saved.json");
  (void)merge_curation_from_records(store, list, records.GetAllocator(), saved_to);
  fuzz::check_round_trip(store.document());
  const std::string text = curation_file_text(store);
  const CurationStore again = curation_store_from_text(text);
  fuzz::check(again.size() == store.size(), "the written store holds other entries");
  return 0;
}
