/*
 * Builds one ffmpeg command as a list of separate arguments and leaves joining and quoting to
 * shell_command, so the audio path goes in unquoted.
 */
#include "generator/analysis/video_cli.h"

#include <QDir>

#include "generator/shell_quote.h"

namespace sonvale::generator {

// Argument order matters: -stream_loop acts on the -i after it, here the audio. The maps take the
// picture from input 0 and the sound from input 1, which drops the video's own sound.
QString video_cli_for(const QString& audio_path) {
  // -stream_loop -1 repeats the audio without end; -shortest cuts it where the video ends.
  return shell_command({QStringLiteral("ffmpeg"), QStringLiteral("-i"),
                        QStringLiteral("input_video.mp4"), QStringLiteral("-stream_loop"),
                        QStringLiteral("-1"), QStringLiteral("-i"),
                        QDir::toNativeSeparators(audio_path), QStringLiteral("-map"),
                        QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("1:a:0"),
                        QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"),
                        QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"),
                        QStringLiteral("-shortest"), QStringLiteral("output_with_music.mp4")});
}

}  // namespace sonvale::generator
