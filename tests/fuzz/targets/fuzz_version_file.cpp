// The product website's version file, as the update check and the release health read it.
#include "../fuzz_support.h"
#include "core/diagnostics/version_file.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::working_folder();
  const Result<VersionFile> file = parse_version_file(fuzz::bytes(data, size));
  if (!file) {
    fuzz::check(!file.error().isEmpty(), "a failure without its description");
    return 0;
  }
  fuzz::check(file->version.size() <= MAX_SHOWN_VERSION_LENGTH, "a version text beyond the limit");
  return 0;
}
