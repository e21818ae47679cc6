#pragma once
// Where a downloaded track is stored. Names come from the sanitised source id and an extension
// from a fixed allow-list, so nothing a server sends can choose a path.

#include <QString>
#include <QStringList>

namespace sonvale::search {

// The allow-listed extension (lower case, no dot) that a file name, an address path, a type
// label or a MIME type stands for; empty when none of them is an audio format we keep.
QString audio_extension_for(const QString& name_or_type);
// The first allow-listed extension among several hints, in order.
QString audio_extension_for(const QStringList& hints);
bool is_allowed_extension(const QString& extension);

// "<prefix>_<sanitised id>_<8 hex digits>.<extension>": only ASCII letters, digits, "-", "_"
// and "."; no leading dot; at most about 100 characters; the digits are a hash of the exact
// id, so ids that sanitise alike still get different names. The readable part comes from
// `stem` when given (a file's own name without its folders), else from the id.
QString track_file_name(const QString& prefix, const QString& source_id, const QString& extension,
                        const QString& stem = {});

// `name` inside `tracks_dir`, or empty when it would lie anywhere else.
QString path_in_folder(const QString& tracks_dir, const QString& name);

// The temporary name a download is written to before it is accepted.
QString partial_name(const QString& final_path);
inline constexpr const char* kPartialSuffix = ".part";

// Removes partial downloads in `tracks_dir` left by runs that ended abruptly: files with the
// partial suffix untouched for at least `idle_seconds` (a running download keeps writing).
int remove_stale_partials(const QString& tracks_dir, int idle_seconds);

}  // namespace sonvale::search
