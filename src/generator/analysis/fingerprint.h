#pragma once
// Acoustic fingerprints: Chromaprint over the same PCM the other values come from, stored as
// the library's compressed text, and compared raw with the best alignment.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvale::generator {

using RawFingerprint = std::vector<uint32_t>;

// The first two minutes are fingerprinted, as is usual for this kind of fingerprint.
inline constexpr double kFingerprintSeconds = 120.0;

struct Fingerprint {
  std::string encoded;  // compressed, base64: the record's `audio_fingerprint`
  RawFingerprint raw;
};

// Fingerprints samples as they arrive, so that the work overlaps the decode.
class FingerprintBuilder {
 public:
  explicit FingerprintBuilder(int sample_rate);
  ~FingerprintBuilder();
  FingerprintBuilder(const FingerprintBuilder&) = delete;
  FingerprintBuilder& operator=(const FingerprintBuilder&) = delete;
  // Takes samples up to the first kFingerprintSeconds; the rest is ignored.
  void feed(const int16_t* samples, std::size_t count);
  // Nothing when the library refuses the input (too short, no samples).
  std::optional<Fingerprint> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same for samples at hand.
std::optional<Fingerprint> compute_fingerprint(const std::vector<int16_t>& samples,
                                               int sample_rate);
// `fingerprint_method` of the records this program fingerprints.
QString fingerprint_method();
// Raw items of a stored fingerprint; nothing for text that is no fingerprint.
std::optional<RawFingerprint> decode_fingerprint(std::string_view encoded);

// Seconds one fingerprint item stands for.
double fingerprint_item_seconds();

struct FingerprintMatch {
  double bit_error_rate = 1.0;  // share of differing bits over the overlap at the best offset
  int offset = 0;               // items of `b` shifted against `a`
  int overlap = 0;              // items compared
};

// Two fingerprints are the same music when at the best offset at most this share of the bits
// differ. Different encodings of one recording stay far below it; unrelated music sits near 0.5.
inline constexpr double kMatchBitErrorRate = 0.20;
// Offsets tried are within this many seconds, and the overlap covers at least half the longer.
inline constexpr double kMaxOffsetSeconds = 15.0;
inline constexpr double kMinOverlapShare = 0.5;

// The best alignment over the offsets `first_offset` .. `last_offset`.
FingerprintMatch compare_fingerprints(const RawFingerprint& a, const RawFingerprint& b,
                                      int first_offset, int last_offset);
// The best alignment over every allowed offset.
FingerprintMatch compare_fingerprints(const RawFingerprint& a, const RawFingerprint& b);
bool is_match(const FingerprintMatch& match, std::size_t a_items, std::size_t b_items);

// Mean number of bits that change from one item to the next. Steady sound (silence, a held
// tone) barely changes and carries no identity; such fingerprints join no group.
double fingerprint_activity(const RawFingerprint& raw);
inline constexpr double kMinFingerprintActivity = 2.0;
// Whether a fingerprint is active enough to tell one piece of music from another.
bool identifies_music(const RawFingerprint& raw);
// Whether two fingerprints are the same music, by the rule the grouping uses: both identify
// music, and they match at their best alignment.
bool same_music(const RawFingerprint& a, const RawFingerprint& b);

}  // namespace sonvale::generator
