// The search queue file: the read (an unusable file is kept aside), every item's signature,
// texts and rows as the queue window shows them, the runner's changes, and the save.
#include "../fuzz_support.h"
#include "core/search/search_queue.h"

using namespace sonvale;

// Nothing in the input is assumed to be well-formed: the calls cast to void are there only to run
// on hostile data, and the fuzz::check calls hold the rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  const QString folder = at.CACHE_DIR + QStringLiteral("/queue_fuzz");
  // Each run starts from an empty folder, so a queue saved by an earlier input cannot affect this
  // one.
  fuzz::empty_folder(folder);
  const QString path = folder + QStringLiteral("/sonvale_search_queue.json");
  fuzz::put_file(path, fuzz::bytes(data, size));
  QString kept;
  json::Document items = load_search_queue(path, &kept);
  fuzz::check(items.IsArray(), "a queue that is no list");
  for (const auto& item : items.GetArray()) {
    fuzz::check(item.IsObject(), "a queue item that is no object");
    const SearchSignature signature = item_signature(item);
    (void)item_text(item, "name");
    (void)item_display_name(item);
    (void)active_duplicate(items, signature);
    // Only an item that yields a wanted number is turned into a search; without one, item_search
    // is not called.
    if (const auto wanted = item_new_tracks(item, 10)) (void)item_search(item, *wanted);
  }
  (void)search_queue_rows(items, QStringLiteral("en"), 10);
  (void)search_queue_rows(items, QStringLiteral("de"), 0);
  // A fixed time keeps a run repeatable: the same input gives the same queue.
  const QString now = QStringLiteral("2026-01-02 03:04:05");
  if (const auto next = first_waiting_item(items))
    set_item_status(items, *next, QStringLiteral("running"), now);
  (void)retry_failed_items(items, now);
  fuzz::check_round_trip(items);
  const Result<void> saved = save_search_queue(path, items);
  fuzz::check(saved.has_value(), "the queue cannot be saved");
  const json::Document again = load_search_queue(path);
  // The comparison covers the number of items, not their contents.
  fuzz::check(again.IsArray() && again.Size() == items.Size(),
              "the saved queue reads back otherwise");
  return 0;
}
