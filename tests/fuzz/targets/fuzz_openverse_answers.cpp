// The answers of the Openverse API as the generator's search reads them.
#include "../source_answers.h"
#include "generator/search/openverse_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  sonvale::fuzz::run_source_on_answers<sonvale::search::OpenverseClient>(data, size);
  return 0;
}
