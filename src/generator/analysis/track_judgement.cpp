/*
 * Turns measured features and the record's own texts into verdicts: silence, noise, loop
 * candidate, fitness for playback, a quality score and a music direction. judge_track sets the
 * flags first, because judge_fit and score_track read them from the same Judgement and then write
 * the texts that explain the result. music_direction_of takes the finished Judgement and looks for
 * genre words before it falls back on the sound. A track without measurements gets only its loop
 * flag, a reason why it does not fit and perhaps a direction from its texts.
 */
#include "generator/analysis/track_judgement.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/foundation/text_fold.h"

namespace sonvale::generator {

namespace {

// The record's descriptive texts (keywords, tags, genre, title), case-folded.
std::string descriptive_text(const Record& record, bool with_title) {
  std::string text;
  for (const char* key : {"keywords", "tags", "genre"}) {
    const json::Value* value = json::member(record, key);
    if (!value) continue;
    if (value->IsArray()) {
      // The blank after each item keeps the last word of one and the first of the next apart.
      for (const auto& item : value->GetArray()) text += python_str(&item) + ' ';
    } else if (value->IsString()) {
      text += std::string(json::text(*value)) + ' ';
    }
  }
  if (with_title) text += python_str(json::member(record, "title"));
  return fold_case(text);
}

// Lower-case letters and digits with single blanks between words and at both ends, so that
// " lo fi " is found as a whole phrase.
std::string words_of(const std::string& folded) {
  // Starting with a blank makes out.back() valid from the first character and avoids a double
  // blank when the text begins with punctuation. Bytes from 0x80 up count as letters, so UTF-8
  // characters stay whole. "lo-fi, beats!" becomes " lo fi beats ".
  std::string out = " ";
  for (const unsigned char c : folded) {
    const bool word = std::isalnum(c) || c >= 0x80;
    if (word)
      out += char(c);
    else if (out.back() != ' ')
      out += ' ';
  }
  if (out.back() != ' ') out += ' ';
  return out;
}

// Unused places in `phrases` are null, and music_direction_of stops at the first one. Nine is the
// full capacity, which the longest rules use up, so a tenth phrase needs a larger array.
struct GenreRule {
  const char* label;
  std::array<const char*, 9> phrases;
};

// First match wins; phrases are whole words after punctuation became blanks.
const std::array<GenreRule, 16>& genre_rules() {
  // The order decides between genres: "ambient house" is Electronic because that rule stands above
  // Ambient. Phrases must be written the way words_of leaves a text, in lower case and with blanks
  // for punctuation: "hip hop" also finds "Hip-Hop", while a phrase with a hyphen would never
  // match.
  static const std::array<GenreRule, 16> rules = {{
      {"Lo-fi", {"lofi", "lo fi"}},
      {"Chiptune", {"chiptune", "8 bit", "8bit", "chipmusic"}},
      {"Hip-Hop", {"hip hop", "hiphop", "rap", "boom bap"}},
      {"Electronic",
       {"electronic", "electronica", "techno", "house", "trance", "edm", "synthwave", "dubstep",
        "idm"}},
      {"Ambient",
       {"ambient", "drone", "atmospheric", "meditation", "chillout", "chill out", "new age"}},
      {"Classical",
       {"classical", "symphony", "sonata", "concerto", "baroque", "orchestral", "orchestra",
        "opera", "fugue"}},
      {"Jazz", {"jazz", "swing", "bebop", "big band"}},
      {"Blues", {"blues"}},
      {"Metal", {"metal", "heavy metal"}},
      {"Rock", {"rock", "punk", "grunge", "indie rock"}},
      {"Folk", {"folk", "bluegrass", "celtic"}},
      {"Country", {"country"}},
      {"Reggae", {"reggae", "ska", "dub"}},
      {"Soundtrack", {"soundtrack", "cinematic", "film score", "trailer", "epic"}},
      {"Pop", {"pop"}},
      {"Field recording", {"field recording", "nature sounds", "soundscape"}},
  }};
  return rules;
}

QString seconds_text(double seconds) {
  return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}
QString db_text(double db) { return QString::number(db, 'f', 1) + QStringLiteral(" dB"); }

// Goes by the file suffix alone, so an m4a file is scored by its bit rate whatever codec it holds.
bool is_lossless(const QString& path) {
  static const QStringList lossless = {
      QStringLiteral("flac"), QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("aif"),
      QStringLiteral("aiff"), QStringLiteral("alac"), QStringLiteral("ape"),  QStringLiteral("wv")};
  return lossless.contains(QFileInfo(path).suffix().toLower());
}

// Opus and Vorbis reach the quality of MP3 at about two thirds of its bit rate.
double effective_kbps(const AnalysisResult& r) {
  // A 128 kbit/s Opus file counts as 192. Only the score uses this figure; the texts show the real
  // bit rate.
  const double kbps = double(r.bit_rate.value_or(0)) / 1000.0;
  static const QStringList efficient = {QStringLiteral("opus"), QStringLiteral("ogg"),
                                        QStringLiteral("oga"), QStringLiteral("webm")};
  return efficient.contains(QFileInfo(r.audio_path).suffix().toLower()) ? kbps * 1.5 : kbps;
}

// Score and explanation grow together in add(), so every change to the score leaves its line in
// the text, such as "duration 45.0 s +5". Negative points bring their own minus sign.
struct ScoreParts {
  double score = 50.0;
  QStringList explanation{QStringLiteral("base 50")};
  void add(double points, const QString& what) {
    score += points;
    explanation << QStringLiteral("%1 %2%3")
                       .arg(what, points >= 0 ? QStringLiteral("+") : QString())
                       .arg(points, 0, 'f', 0);
  }
};

// Lossless files earn the top step without a look at the bit rate; a lossy file whose rate is
// unknown neither gains nor loses.
void score_bit_rate(ScoreParts& parts, const AnalysisResult& r) {
  if (is_lossless(r.audio_path)) return parts.add(15, QStringLiteral("lossless"));
  if (!r.bit_rate) return;
  const double kbps = effective_kbps(r);
  const QString what =
      QStringLiteral("bit rate %1 kbit/s").arg(double(*r.bit_rate) / 1000.0, 0, 'f', 0);
  parts.add(kbps >= 192 ? 15 : kbps >= 128 ? 10 : kbps >= 96 ? 5 : kbps >= 64 ? 0 : -10, what);
}

void score_duration(ScoreParts& parts, double duration, double min_duration) {
  const QString what = QStringLiteral("duration ") + seconds_text(duration);
  // The first test that holds wins. With a minimum of 10 s, 120 s gives +10, 45 s gives +5, 12 s
  // gives 0 and 8 s gives -15.
  parts.add(duration >= 90 ? 10 : duration >= 30 ? 5 : duration >= min_duration ? 0 : -15, what);
}

// Silent and very quiet tracks return early with one penalty. Otherwise levels up to -6 dB earn 10
// points and louder ones none, and the clipping test comes on top: -10 dB RMS with a peak at 0 dB
// ends at 10 - 5 = +5.
void score_level(ScoreParts& parts, const AudioFeatures& f, bool silent) {
  const QString what = QStringLiteral("level ") + db_text(f.rms_db) + QStringLiteral(" RMS");
  if (silent) return parts.add(-40, what + QStringLiteral(" (silent)"));
  if (f.rms_db < -35) return parts.add(-10, what + QStringLiteral(" (very quiet)"));
  parts.add(f.rms_db <= -6 ? 10 : 0, what);
  if (f.peak_db >= -0.1 && f.rms_db > -12)
    parts.add(-5, QStringLiteral("peaks at full scale (likely clipped)"));
}

// Reads the flags in `j` and dereferences the features, so judge_track calls it only for a
// measured track and after setting the flags. An MP3 of 200 s at 192 kbit/s and -14 dB RMS without
// any flag gets 50 + 15 + 10 + 10 = 85.
void score_track(Judgement& j, const AnalysisResult& r, double min_duration) {
  ScoreParts parts;
  score_bit_rate(parts, r);
  score_duration(parts, r.duration.value_or(0.0), min_duration);
  score_level(parts, *r.features, j.silent);
  if (j.broadband_noise) parts.add(-15, QStringLiteral("noise-like spectrum"));
  if (j.technical_loop_candidate) parts.add(5, QStringLiteral("loop candidate"));
  if (r.outcome == AnalysisOutcome::Damaged)
    parts.add(-15, QStringLiteral("decoder reported damage"));
  if (r.outcome == AnalysisOutcome::Truncated) parts.add(-25, QStringLiteral("file ends early"));
  // Penalties can add up to less than zero: a silent, short, truncated file of low bit rate comes
  // to 50 - 10 - 15 - 40 - 25 = -40 and is stored as 0.
  j.quality_score = std::clamp(parts.score, 0.0, 100.0);
  j.quality_explanation = parts.explanation.join(QStringLiteral("; ")) +
                          QStringLiteral(" = %1").arg(j.quality_score, 0, 'f', 0);
  // The short form lists the bare facts without points; the explanation above holds the sum.
  QStringList reason;
  if (is_lossless(r.audio_path))
    reason << QStringLiteral("lossless");
  else if (r.bit_rate)
    reason << QStringLiteral("%1 kbit/s").arg(double(*r.bit_rate) / 1000.0, 0, 'f', 0);
  reason << seconds_text(r.duration.value_or(0.0))
         << db_text(r.features->rms_db) + QStringLiteral(" RMS");
  if (j.broadband_noise) reason << QStringLiteral("noise-like");
  if (j.silent) reason << QStringLiteral("silent");
  if (j.technical_loop_candidate) reason << QStringLiteral("loop candidate");
  j.quality_reason = reason.join(QStringLiteral(", "));
}

// Only silence and too short a length refuse a track. Silence is tested first, so a track that is
// both is reported as silent. Noise, damage and an early end just add a sentence to the reason.
void judge_fit(Judgement& j, const AnalysisResult& r, double min_duration) {
  const double duration = r.duration.value_or(0.0);
  if (j.silent) {
    j.playback_fit_reason =
        QStringLiteral("Not fit: almost silent (%1 RMS).").arg(db_text(r.features->rms_db));
    return;
  }
  if (!j.long_enough) {
    j.playback_fit_reason = QStringLiteral("Not fit: shorter than %1 (%2).")
                                .arg(seconds_text(min_duration), seconds_text(duration));
    return;
  }
  j.playback_fit = true;
  QString reason = QStringLiteral("Fits background playback: %1, %2 RMS.")
                       .arg(seconds_text(duration), db_text(r.features->rms_db));
  if (j.broadband_noise)
    reason += QStringLiteral(" Noise-like (flatness %1 without its overall shape).")
                  .arg(r.features->shape_free_flatness, 0, 'f', 2);
  if (j.technical_loop_candidate)
    reason += QStringLiteral(" Loops well (repeatability %1).")
                  .arg(r.features->repeatability_score, 0, 'f', 0);
  if (r.outcome == AnalysisOutcome::Truncated) reason += QStringLiteral(" The file ends early.");
  if (r.outcome == AnalysisOutcome::Damaged)
    reason += QStringLiteral(" The decoder reported damage.");
  j.playback_fit_reason = reason;
}

}  // namespace

bool explicit_loop_of(const Record& record) {
  // A plain substring search, so "loops", "looping" and "loopable" count too, unlike the
  // whole-word genre phrases.
  return descriptive_text(record, true).find("loop") != std::string::npos;
}

Judgement judge_track(const Record& record, const AnalysisResult& r,
                      const AnalysisSettings& settings) {
  Judgement j;
  j.explicit_loop = explicit_loop_of(record);
  // Has to return before the features are dereferenced below. The status becomes part of the
  // reason, so the record says why nothing was judged.
  if (!r.measured()) {
    j.playback_fit_reason =
        QStringLiteral("Not fit: the file cannot be decoded (%1).").arg(r.status);
    return j;
  }
  const AudioFeatures& f = *r.features;
  const double duration = r.duration.value_or(0.0);
  // Either a low overall level or too many silent frames is enough. This comes before the next
  // flags, because a silent track is neither noise nor a loop candidate, however its features
  // look.
  j.silent = f.rms_db < kSilentRmsDb || f.silent_fraction > kSilentFrameShare;
  // The shape-free flatness: pink, brown and filtered noise (rain, noise beds) count as white
  // noise does.
  j.broadband_noise = !j.silent && f.shape_free_flatness > kNoiseFlatness;
  j.long_enough = duration >= settings.min_duration;
  // The two minimum lengths are independent: with 10 s for `long_enough` and 30 s here, a 20 s
  // track can fit playback and still be no loop candidate.
  j.technical_loop_candidate = !j.silent && f.repeatability_score >= kLoopRepeatability &&
                               duration >= settings.loopable_min_duration;
  judge_fit(j, r, settings.min_duration);
  score_track(j, r, settings.min_duration);
  return j;
}

MusicDirection music_direction_of(const Record& record, const AnalysisResult& r,
                                  const Judgement& j) {
  // Texts come first because they apply to undecodable files too, and a genre named there
  // outweighs anything measured.
  const std::string words = words_of(descriptive_text(record, true));
  for (const GenreRule& rule : genre_rules()) {
    for (const char* phrase : rule.phrases) {
      if (!phrase) break;
      // The blanks on both sides make it a whole-word match: "rap" is not found in "trap", nor
      // "pop" in "popular".
      if (words.find(' ' + std::string(phrase) + ' ') != std::string::npos)
        return {QString::fromUtf8(rule.label),
                QStringLiteral("Tags/keywords/title: \"%1\".").arg(QString::fromUtf8(phrase))};
    }
  }
  // The empty label tells analysis_values to write no direction at all.
  if (!r.measured()) return {};
  const AudioFeatures& f = *r.features;
  if (j.silent) return {QStringLiteral("Silence"), QStringLiteral("Analysis: almost silent.")};
  if (j.broadband_noise)
    return {QStringLiteral("Noise"),
            QStringLiteral("Analysis: noise-like spectrum (flatness %1 without its overall shape).")
                .arg(f.shape_free_flatness, 0, 'f', 2)};
  // The low repeatability belongs to the picture: a steady tone matches itself at every lag, so
  // repeatability_score finds hardly any dip. A high score would point to a repeating pattern
  // instead.
  if (f.spectral_flatness < 0.02 && f.energy_variation < 0.1 && f.repeatability_score < 40.0)
    return {QStringLiteral("Drone"),
            QStringLiteral("Analysis: one steady tone (flatness %1, energy variation %2).")
                .arg(f.spectral_flatness, 0, 'f', 3)
                .arg(f.energy_variation, 0, 'f', 2)};
  // Reached only by tracks that are neither noise nor a drone, so the wider limit on energy
  // variation does not take those labels away.
  if (f.spectral_centroid_hz < 1500 && f.energy_variation < 0.35)
    return {QStringLiteral("Ambient"),
            QStringLiteral("Analysis: calm and dark (centroid %1 Hz, energy variation %2).")
                .arg(f.spectral_centroid_hz, 0, 'f', 0)
                .arg(f.energy_variation, 0, 'f', 2)};
  // A measured track therefore always gets a label, and the figures in the reason show why the
  // tests above did not apply.
  return {
      QStringLiteral("Unclassified"),
      QStringLiteral("No genre in tags or keywords; the analysis points to none (centroid %1 Hz, "
                     "energy variation %2).")
          .arg(f.spectral_centroid_hz, 0, 'f', 0)
          .arg(f.energy_variation, 0, 'f', 2)};
}

}  // namespace sonvale::generator
