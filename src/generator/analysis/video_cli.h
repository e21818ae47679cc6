#pragma once
// The ready command that lays a track under a video, repeating it for the video's whole length.

#include <QString>

namespace sonvale::generator {

// `audio_path` is the track's absolute path; the video and result names are placeholders the
// person replaces.
QString video_cli_for(const QString& audio_path);

}  // namespace sonvale::generator
