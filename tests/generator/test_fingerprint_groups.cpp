// Fingerprint groups: real encodings of the same music match and other sound does not, and
// group names stay put across reruns, new members and reordering.
#include <chromaprint.h>

#include <QtTest>
#include <random>

#include "generator/analysis/fingerprint.h"
#include "generator/analysis/fingerprint_groups.h"
#include "generator/analysis/track_analysis.h"
#include "generator_fixtures.h"

using namespace sonvale;
using namespace sonvale::generator;

namespace {

// A random fingerprint with lively items, as music gives.
RawFingerprint random_raw(unsigned seed, std::size_t items = 600) {
  std::mt19937 rng(seed);
  RawFingerprint raw(items);
  for (auto& item : raw) item = uint32_t(rng());
  return raw;
}

// `raw` with `share` of its bits flipped at random.
RawFingerprint noisy(RawFingerprint raw, double share, unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution flip(share);
  for (auto& item : raw)
    for (int b = 0; b < 32; ++b)
      if (flip(rng)) item ^= 1u << b;
  return raw;
}

std::string encode(const RawFingerprint& raw) {
  char* text = nullptr;
  int size = 0;
  chromaprint_encode_fingerprint(raw.data(), int(raw.size()), CHROMAPRINT_ALGORITHM_DEFAULT, &text,
                                 &size, 1);
  std::string out(text, std::size_t(size));
  chromaprint_dealloc(text);
  return out;
}

}  // namespace

class TestFingerprintGroups : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void real_encodings_match_and_other_sound_does_not();
  void stored_text_decodes_to_the_raw_items();
  void groups_and_names();
  void names_survive_reruns_new_members_and_order();
  void a_split_group_keeps_its_name_once();
  void texts_that_are_no_fingerprint_are_left_alone();

 private:
  test::AudioFixtures fixtures_;
  std::map<QString, Fingerprint> real_;
  std::string a_, a_variant_, a_shifted_, b_, steady_;
};

void TestFingerprintGroups::initTestCase() {
  QVERIFY(fixtures_.make());
  AnalysisSettings settings;
  settings.ffmpeg = find_ffmpeg({});
  for (const char* name :
       {"music_192.mp3", "music_64.mp3", "other_music.mp3", "tone.flac", "noise.flac"}) {
    const AnalysisResult r = analyze_track(fixtures_.path(name), settings);
    QVERIFY2(r.fingerprint, name);
    real_[name] = *r.fingerprint;
  }
  const RawFingerprint a = random_raw(1);
  a_ = encode(a);
  a_variant_ = encode(noisy(a, 0.08, 2));
  RawFingerprint shifted(a.begin() + 40, a.end());  // the same music starting 5 s later
  a_shifted_ = encode(noisy(shifted, 0.05, 3));
  b_ = encode(random_raw(4));
  steady_ = encode(RawFingerprint(600, 0x5555aaaau));
}

void TestFingerprintGroups::real_encodings_match_and_other_sound_does_not() {
  const auto& m192 = real_["music_192.mp3"].raw;
  const auto& m64 = real_["music_64.mp3"].raw;
  const FingerprintMatch same = compare_fingerprints(m192, m64);
  QVERIFY2(same.bit_error_rate < kMatchBitErrorRate / 2,
           qPrintable(QString::number(same.bit_error_rate)));
  QVERIFY(is_match(same, m192.size(), m64.size()));
  for (const QString other : {"other_music.mp3", "noise.flac"}) {
    const FingerprintMatch m = compare_fingerprints(m192, real_[other].raw);
    QVERIFY2(m.bit_error_rate > 0.3, qPrintable(other + " " + QString::number(m.bit_error_rate)));
  }
  // A held tone carries no identity and joins nothing.
  QVERIFY(fingerprint_activity(real_["tone.flac"].raw) < kMinFingerprintActivity);
  QVERIFY(fingerprint_activity(m192) >= kMinFingerprintActivity);

  const std::vector<GroupInput> inputs = {{"m192", "", real_["music_192.mp3"].encoded},
                                          {"tone", "", real_["tone.flac"].encoded},
                                          {"m64", "", real_["music_64.mp3"].encoded},
                                          {"other", "", real_["other_music.mp3"].encoded},
                                          {"tone2", "", real_["tone.flac"].encoded}};
  const GroupResult r = assign_fingerprint_groups(inputs);
  QVERIFY(!r.groups[0].empty());
  QCOMPARE(r.groups[2], r.groups[0]);
  QCOMPARE(r.groups[1], std::string());
  QCOMPARE(r.groups[3], std::string());
  QCOMPARE(r.groups[4], std::string());  // even two identical tones
  QCOMPARE(r.group_count, 1);
}

void TestFingerprintGroups::stored_text_decodes_to_the_raw_items() {
  const Fingerprint& fp = real_["music_192.mp3"];
  QCOMPARE(decode_fingerprint(fp.encoded).value(), fp.raw);
  QVERIFY(!decode_fingerprint("not a fingerprint at all"));
  QVERIFY(!decode_fingerprint(""));
}

void TestFingerprintGroups::groups_and_names() {
  const GroupResult r = assign_fingerprint_groups({{"id-a", "", a_},
                                                   {"id-b", "", b_},
                                                   {"id-a2", "", a_variant_},
                                                   {"id-a3", "", a_shifted_},
                                                   {"id-s1", "", steady_},
                                                   {"id-s2", "", steady_},
                                                   {"id-b2", "", b_}});
  const std::string group_a = "fp-" + sha1_prefix16("id-a").substr(0, 8);
  const std::string group_b = "fp-" + sha1_prefix16("id-b").substr(0, 8);
  const std::vector<std::string> expected = {group_a, group_b, group_a, group_a, "", "", group_b};
  QCOMPARE(r.groups, expected);
  QCOMPARE(r.group_count, 2);
  QCOMPARE(r.grouped_records, 5);
}

void TestFingerprintGroups::names_survive_reruns_new_members_and_order() {
  // An earlier run named the group after a member that is now gone; the name stays.
  const std::vector<GroupInput> first = {
      {"id-b", "", b_}, {"id-a2", "old-name", a_variant_}, {"id-a", "old-name", a_}};
  GroupResult r = assign_fingerprint_groups(first);
  QCOMPARE(r.groups[1], std::string("old-name"));
  QCOMPARE(r.groups[2], std::string("old-name"));
  QCOMPARE(r.groups[0], std::string());
  // A new member in front, and the order changed: still the same name for all three.
  r = assign_fingerprint_groups(
      {{"id-new", "", a_shifted_}, {"id-a", "old-name", a_}, {"id-a2", "old-name", a_variant_}});
  QCOMPARE(r.groups, (std::vector<std::string>{"old-name", "old-name", "old-name"}));
  // The only match gone: the record keeps no group.
  r = assign_fingerprint_groups({{"id-a", "old-name", a_}, {"id-b", "", b_}});
  QCOMPARE(r.groups, (std::vector<std::string>{"", ""}));
  QVERIFY(r.judged[0] && r.judged[1]);
}

void TestFingerprintGroups::a_split_group_keeps_its_name_once() {
  // Two sets that both carry "g": the one with more holders keeps it, the other gets a new one.
  const GroupResult r = assign_fingerprint_groups(
      {{"id-b", "g", b_}, {"id-a", "g", a_}, {"id-a2", "g", a_variant_}, {"id-b2", "x", b_}});
  QCOMPARE(r.groups[1], std::string("g"));
  QCOMPARE(r.groups[2], std::string("g"));
  QCOMPARE(r.groups[0], std::string("x"));
  QCOMPARE(r.groups[3], std::string("x"));
}

void TestFingerprintGroups::texts_that_are_no_fingerprint_are_left_alone() {
  const std::string clash = "fp-" + sha1_prefix16("id-a").substr(0, 8);
  const GroupResult r = assign_fingerprint_groups(
      {{"id-x", clash, "0123456789abcdef"}, {"id-a", "", a_}, {"id-a2", "", a_variant_}});
  QVERIFY(!r.judged[0]);
  QCOMPARE(r.groups[0], std::string());  // not judged: the caller keeps the record's own group
  // The name the unreadable record holds is not handed to a new group.
  QVERIFY(!r.groups[1].empty());
  QVERIFY(r.groups[1] != clash);
}

QTEST_GUILESS_MAIN(TestFingerprintGroups)
#include "test_fingerprint_groups.moc"
