#pragma once
// --reuse-json: analyse the catalog's tracks that lack analysis values, group matching
// fingerprints, merge the values into a fresh read of the catalog and rewrite every export.

#include "generator/generator_options.h"

namespace sonvale::generator {

// Runs in the current directory, the working folder. Exit codes of generator_options.h.
int run_reuse_mode(const GeneratorOptions& options);

}  // namespace sonvale::generator
