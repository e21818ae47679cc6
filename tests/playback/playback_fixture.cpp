/*
 * Sets up a window over a small catalog of generated tracks and gives the tests handles on it.
 * Track rows become catalog JSON, which the fixture takes at construction; titles then serve as
 * keys to find rows, select them and name what is playing. The timer that sends the tick command
 * stays idle until a test starts it, and the player's process starter is wrapped so that each
 * command line is recorded before it runs.
 */
#include "playback_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "audio_fixtures.h"
#include "core/catalog/record.h"
#include "core/playback/ffplay_processes.h"

namespace sonvale::test {

QByteArray catalog_of(const std::vector<TrackRow>& rows) {
  QJsonArray records;
  for (const TrackRow& r : rows) {
    QJsonObject o{{"track_id", r.id},
                  {"title", r.title},
                  {"creator", "Test"},
                  {"license", "CC0 1.0"},
                  {"local_path", r.path}};
    // An unknown duration leaves the key out altogether instead of writing a null or 0.
    if (r.duration) o["duration"] = *r.duration;
    records.append(o);
  }
  return QJsonDocument(QJsonObject{{"records", records}, {"tracks", int(rows.size())}}).toJson();
}

QByteArray english_settings() { return R"({"ui_schema_version": 4, "language": "en"})"; }

void AudioFiles::make(bool with_long_track) {
  two_seconds = dir.filePath("two.ogg");
  three_seconds = dir.filePath("three.ogg");
  thirty_seconds = dir.filePath("thirty.flac");
  silence = dir.filePath("silence.wav");
  unplayable = dir.filePath("unplayable.ogg");
  make_lavfi_audio(two_seconds, "sine=frequency=440:duration=2", {"-ar", "22050"});
  make_lavfi_audio(three_seconds, "sine=frequency=660:duration=3.1", {"-ar", "22050"});
  make_lavfi_audio(thirty_seconds, "sine=frequency=330:sample_rate=8000:duration=30");
  // anullsrc has no end of its own, so -t sets the length.
  make_lavfi_audio(silence, "anullsrc=r=8000:cl=mono", {"-t", "3"});
  write_file(unplayable, QByteArray(4096, '\x5a'));
  if (with_long_track) {
    long_track = dir.filePath("long.flac");
    make_lavfi_audio(long_track, "sine=frequency=220:sample_rate=8000:duration=1000");
  }
}

// E shares C's 3.1-second file but stores no duration, which keeps an unknown length apart from a
// missing file.
std::vector<TrackRow> standard_rows(const AudioFiles& audio) {
  return {
      {"a", "A two", audio.two_seconds, 2.0},      {"b", "B gone", audio.missing(), 5.0},
      {"c", "C three", audio.three_seconds, 3.1},  {"d", "D thirty", audio.thirty_seconds, 30.0},
      {"e", "E unknown", audio.three_seconds, {}}, {"f", "F gone", audio.missing(), 4.0}};
}

PlaybackFixture::PlaybackFixture(const std::vector<TrackRow>& rows)
    : fixture(catalog_of(rows), english_settings()) {
  ticks.setInterval(250);
  QObject::connect(&ticks, &QTimer::timeout,
                   [this] { fixture.app->run_command(CommandId::_player_tick); });
}

// Playback is stopped while the members still exist; the timer goes quiet first so that no tick
// follows the stop.
PlaybackFixture::~PlaybackFixture() {
  ticks.stop();
  if (fixture.app) fixture.app->run_command(CommandId::stop_audio);
}

FfplayAudioPlayer& PlaybackFixture::player() {
  FfplayAudioPlayer* p = playback().ensure_player();
  // The starter holds its own shared pointer to the list: `commands` is destroyed before
  // `fixture`, so a reference to the member could dangle. Calling player() again sets an equal
  // starter that appends to the same list.
  p->set_process_starter(
      [list = commands](QProcess& process, const QString& program, const QStringList& args) {
        list->append(args);
        process.start(program, args);
      });
  return *p;
}

Record* PlaybackFixture::row(const QString& title) const {
  for (Record* r : fixture.app->table().state().visible_records)
    if (QString::fromStdString(record_value(*r, "title")) == title) return r;
  return nullptr;
}

void PlaybackFixture::select(const QString& title) {
  Record* r = row(title);
  if (!r) qFatal("no row %s", qPrintable(title));
  fixture.app->table().select_record_in_tree(*r);
}

QString PlaybackFixture::playing_title() const {
  const Record* r = fixture.app->playback().playing_record();
  return r ? QString::fromStdString(record_value(*r, "title")) : QString();
}

void PlaybackFixture::start_ticks() { ticks.start(); }

QString argument_after(const QStringList& arguments, const QString& flag) {
  const qsizetype i = arguments.indexOf(flag);
  // A flag at the very end has no value and gives an empty string, like an absent one.
  return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

}  // namespace sonvale::test
