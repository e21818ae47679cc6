#pragma once
// Measurement hooks for the benchmarks in bench/, switched on by the environment only:
//
//   SONVALE_BENCH_PROBE=first_paint  prints "first_paint <seconds>" (CLOCK_MONOTONIC, the clock
//                                    Python's time.monotonic reads) when the table is first
//                                    painted with rows, and quits;
//   SONVALE_BENCH_PROBE=languages    the same up to the language switches;
//   SONVALE_BENCH_PROBE=exercise     after that first paint switches the language 10 times and
//                                    makes 10 curation clicks, each waiting for its save, the
//                                    generator rerun and the reload, printing the resident memory
//                                    on the way ("rss_<step> <bytes>", "peak_rss <bytes>"), and
//                                    quits.
//
// Without the variable nothing is installed.

namespace sonvale {

class MusicLibraryApp;

void install_bench_probe(MusicLibraryApp& window);

}  // namespace sonvale
