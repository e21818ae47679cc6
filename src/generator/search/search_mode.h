#pragma once
// The search mode of the generator: find, download and analyse freely licensed music until
// the catalog holds the wanted number of records.

#include "generator/generator_options.h"

namespace sonvale::generator {

// Exit status: 0 finished (also with fewer new tracks than wanted), 2 usage error, 3 no source
// could be reached and nothing was added, 4 the catalog cannot be read or written, 1 the page
// and exports could not be rewritten.
int run_search_mode(const GeneratorOptions& options);

}  // namespace sonvale::generator
