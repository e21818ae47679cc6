/*
 * Makes the sound files for the analysis tests with ffmpeg and runs the generator program as a
 * child process. AudioFixtures::make first writes two WAV sources, then encodes the other files
 * from them or from ffmpeg's own signal sources in parallel, and last derives the broken files
 * from finished ones. Tests may use the fixtures only after it has returned true. The files lie in
 * the temporary folder that the AudioFixtures object owns, so they vanish with it.
 */
#include "generator_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtConcurrent>
#include <atomic>
#include <utility>
#include <vector>

#include "test_support.h"

namespace sonvale::test {

namespace {

// A short "song": a melody over a changing chord with a pulsing level and a little noise, so
// that its fingerprint carries as much detail as real music does.
const char kMusic[] =
    "aevalsrc=exprs='(0.25*sin(2*PI*(220+55*floor(mod(t*2\\,6)))*t)+0.15*sin(2*PI*(330+110*floor("
    "mod(t\\,4)))*t)"
    "+0.1*sin(2*PI*880*t)*lt(mod(t\\,0.5)\\,0.1))*(0.6+0.4*sin(2*PI*0.25*t))':s=44100:d=40";
// The melody falls from 392 to 196 Hz in steps of 49 Hz, three a second, over a slower three-note
// line, so its notes differ from those of kMusic. The doubled backslash reaches ffmpeg as one and
// marks a comma that belongs to the expression.
const char kOtherMusic[] =
    "aevalsrc=exprs='(0.3*sin(2*PI*(392-49*floor(mod(t*3\\,5)))*t)+0.2*sin(2*PI*(147+37*floor(mod("
    "t*0.7\\,3)))*t))"
    "*(0.5+0.5*abs(sin(2*PI*0.6*t)))':s=44100:d=40";
// A phrase of five notes, 2.5 s long, that the loop fixture repeats eight times.
const char kPhrase[] =
    "aevalsrc=exprs='0.4*sin(2*PI*(330+110*floor(mod(t\\,2.5)*2))*t)':s=44100:d=2.5";

}  // namespace

bool make_audio(const QString& target, const QStringList& arguments) {
  QProcess p;
  // ffmpeg reports on standard error; merged channels let the readAll below put that report in the
  // warning.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("ffmpeg"),
          QStringList{"-v", "error", "-nostdin", "-y"} + arguments + QStringList{target});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    qWarning("ffmpeg failed for %s: %s", qPrintable(target), p.readAll().constData());
    return false;
  }
  return true;
}

bool AudioFixtures::make() {
  if (!dir.isValid()) return false;
  const QString phrase = path("phrase.wav");
  const QString music = path("music.wav");
  if (!make_audio(phrase, {"-f", "lavfi", "-i", kPhrase}) ||
      !make_audio(music, {"-f", "lavfi", "-i", kMusic}))
    return false;
  // These jobs run side by side, so none may read another's output; they share only phrase.wav and
  // music.wav, finished above. A -stream_loop of 7 means seven repeats after the first pass: 8
  // times 2.5 s is 20 s.
  const std::vector<std::pair<QString, QStringList>> jobs = {
      {"tone.flac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20"}},
      {"noise.flac",
       {"-f", "lavfi", "-i", "anoisesrc=color=white:amplitude=0.3:sample_rate=44100:duration=20"}},
      {"pink_noise.flac",
       {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=20"}},
      {"brown_noise.flac",
       {"-f", "lavfi", "-i", "anoisesrc=color=brown:amplitude=0.3:sample_rate=44100:duration=20"}},
      {"rain.opus",
       {"-f", "lavfi", "-i",
        "anoisesrc=color=brown:amplitude=0.3:sample_rate=48000:duration=20,lowpass=f=1200"}},
      {"loop.flac", {"-stream_loop", "7", "-i", phrase}},
      {"tone_noise.flac",
       {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=10", "-f", "lavfi",
        "-i", "anoisesrc=color=white:amplitude=0.3:sample_rate=44100:duration=10",
        "-filter_complex", "[0][1]concat=n=2:v=0:a=1"}},
      {"music_192.mp3", {"-i", music, "-b:a", "192k"}},
      {"music_64.mp3", {"-i", music, "-ac", "1", "-b:a", "64k"}},
      {"other_music.mp3", {"-f", "lavfi", "-i", kOtherMusic, "-b:a", "128k"}},
      {"silence.flac", {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "20"}},
  };
  // Several worker threads may store false at once, hence the atomic.
  std::atomic_bool ok{true};
  QtConcurrent::blockingMap(jobs, [&](const std::pair<QString, QStringList>& job) {
    if (!make_audio(path(job.first), job.second)) ok = false;
  });
  write_file(path("not_audio.mp3"), "this is a text file, not audio\n");
  // The first quarter of an MP3: the stream just stops.
  const QByteArray whole = read_file(path("music_192.mp3"));
  // music_192.mp3 lasts 40 s at a constant rate, so a quarter of its bytes decodes to about 10 s.
  write_file(path("truncated.mp3"), whole.left(whole.size() / 4));
  return ok;
}

QString generator_path() {
  return QDir(build_dir()).filePath(QStringLiteral("src/generator/build_music_library"));
}

GeneratorRun run_generator(const QString& working_folder, const QStringList& arguments,
                           int timeout_ms) {
  GeneratorRun run;
  QProcess p;
  p.setWorkingDirectory(working_folder);
  p.start(generator_path(), arguments);
  if (!p.waitForFinished(timeout_ms)) {
    // The second wait lets the killed process end before its QProcess is destroyed; exit_code
    // keeps its -1.
    p.kill();
    p.waitForFinished();
    run.err = QStringLiteral("timed out");
    return run;
  }
  // A crash also gives -1, so it cannot pass for an ordinary exit code.
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromUtf8(p.readAllStandardOutput());
  run.err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

}  // namespace sonvale::test
