/*
 * Fingerprints mono PCM through Chromaprint and compares the results as sequences of 32-bit items.
 * Samples pass through a builder that is fed in chunks and then finished once, giving both the raw
 * items and the library's text; stored text goes back to raw items through a plausibility check
 * and the library's decoder. Comparison slides one sequence over the other, keeps the alignment
 * with the lowest share of differing bits, and accepts it only if enough items overlap. Sequences
 * that hardly change are rejected before that search.
 */
#include "generator/analysis/fingerprint.h"

#include <chromaprint.h>

#include <QByteArray>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <memory>

namespace sonvale::generator {

namespace {

struct ContextDeleter {
  void operator()(ChromaprintContext* ctx) const { chromaprint_free(ctx); }
};
using Context = std::unique_ptr<ChromaprintContext, ContextDeleter>;

}  // namespace

// `ok` starts false and turns true only once the library has started, so after a failed
// construction `feed` does nothing and `finish` returns nothing.
struct FingerprintBuilder::State {
  Context ctx{chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT)};
  bool ok = false;
  std::size_t remaining = 0;
  std::size_t fed = 0;
};

FingerprintBuilder::FingerprintBuilder(int sample_rate) : state_(std::make_unique<State>()) {
  if (sample_rate <= 0 || !state_->ctx) return;
  state_->ok = chromaprint_start(state_->ctx.get(), sample_rate, 1) != 0;
  // A sample budget, not a time: 120 s at 22 050 Hz gives 2 646 000 samples.
  state_->remaining = std::size_t(kFingerprintSeconds * sample_rate);
}

FingerprintBuilder::~FingerprintBuilder() = default;

void FingerprintBuilder::feed(const int16_t* samples, std::size_t count) {
  // Clamping to the budget makes the result cover the same stretch however the caller splits the
  // samples, and keeps the int cast below in range.
  count = std::min(count, state_->remaining);
  if (!state_->ok || count == 0) return;
  state_->ok = chromaprint_feed(state_->ctx.get(), samples, int(count)) != 0;
  state_->remaining -= count;
  state_->fed += count;
}

std::optional<Fingerprint> FingerprintBuilder::finish() {
  ChromaprintContext* ctx = state_->ctx.get();
  // The library must be finished before either form is read, since this flushes the samples it
  // still buffers.
  if (!state_->ok || state_->fed == 0 || !chromaprint_finish(ctx)) return std::nullopt;
  Fingerprint fp;
  uint32_t* raw = nullptr;
  int size = 0;
  if (!chromaprint_get_raw_fingerprint(ctx, &raw, &size) || raw == nullptr) return std::nullopt;
  fp.raw.assign(raw, raw + size);
  // The library allocated this array, so it is released with the library's own call, before the
  // empty check can return.
  chromaprint_dealloc(raw);
  if (fp.raw.empty()) return std::nullopt;
  char* text = nullptr;
  if (!chromaprint_get_fingerprint(ctx, &text) || text == nullptr) return std::nullopt;
  fp.encoded = text;
  chromaprint_dealloc(text);
  return fp;
}

std::optional<Fingerprint> compute_fingerprint(const std::vector<int16_t>& samples,
                                               int sample_rate) {
  FingerprintBuilder builder(sample_rate);
  builder.feed(samples.data(), samples.size());
  return builder.finish();
}

QString fingerprint_method() {
  return QStringLiteral("chromaprint %1, algorithm %2, mono 22050 Hz, first %3 s")
      .arg(QString::fromLatin1(chromaprint_get_version()))
      .arg(int(CHROMAPRINT_ALGORITHM_DEFAULT) + 1)
      .arg(int(kFingerprintSeconds));
}

namespace {

// The compressed form starts with the algorithm and the number of items, and holds at least
// three bits per item. Text that cannot be one is refused here, before the library complains
// about it on standard error.
bool plausible_fingerprint(std::string_view encoded) {
  if (encoded.size() < 8 || encoded.size() > 1'000'000) return false;
  for (const char c : encoded)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  const QByteArray bytes =
      QByteArray::fromBase64(QByteArray(encoded.data(), qsizetype(encoded.size())),
                             QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  if (bytes.size() < 5 || static_cast<unsigned char>(bytes[0]) > 8) return false;
  const auto byte = [&](int i) { return std::size_t(static_cast<unsigned char>(bytes[i])); };
  // The item count is 24 bits, high byte first: bytes 0, 3, 200 give 968. At three bits each those
  // need 363 bytes after the four-byte header.
  const std::size_t items = byte(1) << 16 | byte(2) << 8 | byte(3);
  return items > 0 && 4 + (items * 3 + 7) / 8 <= std::size_t(bytes.size());
}

}  // namespace

std::optional<RawFingerprint> decode_fingerprint(std::string_view encoded) {
  if (!plausible_fingerprint(encoded)) return std::nullopt;
  uint32_t* raw = nullptr;
  int size = 0;
  int algorithm = 0;
  // The last argument, 1, says the text is base64.
  if (!chromaprint_decode_fingerprint(encoded.data(), int(encoded.size()), &raw, &size, &algorithm,
                                      1) ||
      raw == nullptr)
    return std::nullopt;
  RawFingerprint out(raw, raw + std::max(0, size));
  chromaprint_dealloc(raw);
  if (out.empty()) return std::nullopt;
  return out;
}

double fingerprint_item_seconds() {
  // The default algorithm: 4096-sample frames at 11 025 Hz with a hop of a third of a frame.
  return 4096.0 / 3.0 / 11025.0;
}

FingerprintMatch compare_fingerprints(const RawFingerprint& a, const RawFingerprint& b,
                                      int first_offset, int last_offset) {
  FingerprintMatch best;
  const int na = int(a.size());
  const int nb = int(b.size());
  for (int offset = first_offset; offset <= last_offset; ++offset) {
    // Item i of `a` meets item i - offset of `b`.
    const int begin = std::max(0, offset);
    // With 10 items in `a`, 8 in `b` and offset 3, items 3 to 9 of `a` meet 0 to 6 of `b`. A
    // negative offset skips the start of `b` instead.
    const int end = std::min(na, nb + offset);
    if (end <= begin) continue;
    long long differing = 0;
    for (int i = begin; i < end; ++i)
      differing += std::popcount(a[std::size_t(i)] ^ b[std::size_t(i - offset)]);
    const int overlap = end - begin;
    const double rate = double(differing) / (32.0 * overlap);
    // On equal rates the longer overlap wins, and if that ties too, the lowest offset stays.
    if (rate < best.bit_error_rate || (rate == best.bit_error_rate && overlap > best.overlap))
      best = {rate, offset, overlap};
  }
  return best;
}

FingerprintMatch compare_fingerprints(const RawFingerprint& a, const RawFingerprint& b) {
  // 15 s at about 0.124 s per item is 121 items either way.
  const int reach = int(std::lround(kMaxOffsetSeconds / fingerprint_item_seconds()));
  return compare_fingerprints(a, b, -reach, reach);
}

bool is_match(const FingerprintMatch& match, std::size_t a_items, std::size_t b_items) {
  // Measured against the longer input, so a short excerpt does not match a whole track: 900 items
  // need an overlap of 450.
  const double needed = kMinOverlapShare * double(std::max(a_items, b_items));
  return match.overlap > 0 && double(match.overlap) >= needed &&
         match.bit_error_rate <= kMatchBitErrorRate;
}

double fingerprint_activity(const RawFingerprint& raw) {
  // Also keeps the divisor below from being zero or wrapping around.
  if (raw.size() < 2) return 0.0;
  long long changes = 0;
  for (std::size_t i = 1; i < raw.size(); ++i) changes += std::popcount(raw[i] ^ raw[i - 1]);
  return double(changes) / double(raw.size() - 1);
}

bool identifies_music(const RawFingerprint& raw) {
  return fingerprint_activity(raw) >= kMinFingerprintActivity;
}

bool same_music(const RawFingerprint& a, const RawFingerprint& b) {
  // The cheap linear activity tests run first and spare the alignment search.
  return identifies_music(a) && identifies_music(b) &&
         is_match(compare_fingerprints(a, b), a.size(), b.size());
}

}  // namespace sonvale::generator
