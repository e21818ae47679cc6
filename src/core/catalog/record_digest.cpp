/*
 * Reduces a JSON value to 64 bits by walking it depth first and feeding type tags, lengths and
 * contents into one running hash. The catalog version does this for each record in parallel and
 * returns the digests in record order. The result depends on the order of input, so an object with
 * two members swapped gets another digest.
 */
#include "core/catalog/record_digest.h"

#include <bit>
#include <cstring>

#include "core/foundation/parallel.h"

namespace sonvale {

namespace {

// A streaming 64-bit hash: each word is multiplied in and rotated, the end is avalanched. Not
// for adversaries; a changed record goes unnoticed with a chance of about 2^-64.
class Hasher {
 public:
  void word(std::uint64_t w) {
    h_ ^= w * kMul1;
    h_ = std::rotl(h_, 31) * kMul2;
  }
  void bytes(const char* data, std::size_t n) {
    // The length goes in first because the last word is padded with zeros: without it "a" and "a"
    // followed by a zero byte would hash alike.
    word(n);
    for (; n >= 8; data += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, data, 8);
      word(w);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, data, n);
    word(tail);
  }
  std::uint64_t finish() const {
    std::uint64_t z = h_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  static constexpr std::uint64_t kMul1 = 0xC2B2AE3D27D4EB4FULL;
  static constexpr std::uint64_t kMul2 = 0x9E3779B185EBCA87ULL;
  std::uint64_t h_ = 0x27D4EB2F165667C5ULL;
};

void add_value(Hasher& h, const json::Value& v) {
  h.word(std::uint64_t(v.GetType()));
  switch (v.GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      return;
    case rapidjson::kStringType:
      h.bytes(v.GetString(), v.GetStringLength());
      return;
    case rapidjson::kNumberType:
      // The read makes integers Int64 when they fit, else Uint64, and everything else double.
      if (v.IsDouble()) {
        // The tags 1, 2 and 3 keep number kinds apart, so the integer 1 and the double 1.0 differ.
        h.word(1);
        h.word(std::bit_cast<std::uint64_t>(v.GetDouble()));
      } else if (v.IsInt64()) {
        h.word(2);
        h.word(std::uint64_t(v.GetInt64()));
      } else {
        h.word(3);
        h.word(v.GetUint64());
      }
      return;
    case rapidjson::kArrayType:
      // The count marks where a container ends, so [[1],2] and [[1,2]] feed in different words.
      h.word(v.Size());
      for (const auto& item : v.GetArray()) add_value(h, item);
      return;
    case rapidjson::kObjectType:
      h.word(v.MemberCount());
      for (const auto& m : v.GetObject()) {
        h.bytes(m.name.GetString(), m.name.GetStringLength());
        add_value(h, m.value);
      }
      return;
  }
}

}  // namespace

std::uint64_t value_digest(const json::Value& value) {
  Hasher h;
  add_value(h, value);
  return h.finish();
}

std::shared_ptr<const CatalogDigests> digest_catalog(const Catalog& catalog) {
  auto out = std::make_shared<CatalogDigests>();
  out->records.resize(catalog.records.size());
  // The vector has its full size beforehand and each index is written by one chunk, so no lock is
  // needed.
  parallel_chunks(catalog.records.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out->records[i] = value_digest(*catalog.records[i]);
  });
  return out;
}

}  // namespace sonvale
