#pragma once
// Real audio made by ffmpeg for the generator's tests, and a way to run the generator itself.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sonvale::test {

// The audio files every analysis test uses, made once per test executable (in parallel).
struct AudioFixtures {
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.filePath(name); }
  // tone.flac, noise.flac, pink_noise.flac, brown_noise.flac, loop.flac, tone_noise.flac,
  // music_192.mp3, music_64.mp3, other_music.mp3, silence.flac, not_audio.mp3, truncated.mp3
  bool make();
};

// Runs `ffmpeg -v error -y <arguments> <target>`; false when it fails.
bool make_audio(const QString& target, const QStringList& arguments);

QString generator_path();

struct GeneratorRun {
  int exit_code = -1;
  QString out;
  QString err;
};
GeneratorRun run_generator(const QString& working_folder, const QStringList& arguments,
                           int timeout_ms = 120000);

}  // namespace sonvale::test
