#pragma once
// What the fuzz targets share: one working folder for the whole run, set as the program's
// paths, and checks that stop the run loudly when a reader misbehaves.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "core/foundation/json_io.h"
#include "core/foundation/paths.h"

namespace sonvale::fuzz {

// The run's working folder (assets/music_cache exists); made on first use together with the
// QCoreApplication the readers need.
const PathGlobals& working_folder();

QByteArray bytes(const uint8_t* data, std::size_t size);
// Replaces the file whole (its folder is created), without the program's own writers.
void put_file(const QString& path, const QByteArray& content);
// Removes the folder's contents, keeping the folder.
void empty_folder(const QString& folder);

// Stops the run with a message: libFuzzer keeps the input, the replay fails.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A document's written form reads back and is written again byte for byte: what a reader
// accepted, every writer can put back.
void check_round_trip(const json::Value& value);

}  // namespace sonvale::fuzz
