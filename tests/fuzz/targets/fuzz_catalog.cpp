// The catalog file as the window loads it: the read, the in-memory fields, every column's
// display text, identities, local paths, and the write-back form.
#include "../fuzz_support.h"
#include "core/catalog/catalog_store.h"
#include "core/catalog/local_file_resolution.h"
#include "core/catalog/record.h"
#include "core/scoring/runtime_fields.h"
#include "core/table/columns.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::put_file(at.JSON_PATH, fuzz::bytes(data, size));
  CatalogLoad load = load_catalog(at.JSON_PATH);
  // Damaged input is an ordinary outcome: the load only has to explain itself, and the input ends
  // here without touching the document.
  if (!load.ok()) {
    fuzz::check(
        !catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("missing")).isEmpty(),
        "a failed load without a message");
    return 0;
  }
  json::Document& doc = *load.catalog.document;
  // Takes the document's own allocator, since memory for values added to a record must live as
  // long as the tree holding them.
  enrich_runtime_fields(load.catalog.records, doc.GetAllocator(), QStringLiteral("en"), at.ROOT);
  for (const Record* record : load.catalog.records) {
    // Both readings are tried on each column whatever its type; the results are dropped, as only a
    // crash or failed check matters.
    for (const ColumnSpec& column : COLUMNS) {
      (void)record_value(*record, column.key);
      (void)numeric_value(*record, column.key);
    }
    fuzz::check(!record_identity(*record).empty(), "a record without an identity");
    (void)record_identity_aliases(*record);
    (void)resolve_record_local_path(*record, at.ROOT);
  }
  // Comes after enrichment, so the tree written is the one the steps above worked on.
  fuzz::check_round_trip(doc);
  return 0;
}
