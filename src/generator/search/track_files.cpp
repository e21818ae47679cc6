/*
 * Works out what a downloaded track is called and where it goes, and clears away abandoned partial
 * downloads. A hint such as a MIME type, address or file name is reduced to an extension, which
 * goes into a name with a readable part and a hash; the name is then placed in the tracks folder
 * and gets a temporary variant for the download. An empty string means refusal and passes through
 * track_file_name and path_in_folder, so test the path before partial_name, which adds its suffix
 * to whatever it is given.
 */
#include "generator/search/track_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace sonvale::search {

namespace {

// Type labels and MIME types the sources use, mapped to the extension the file gets.
const QHash<QString, QString>& type_map() {
  // Keys must be lower case, because the lookup lowers its text first. Values must be on the list
  // in is_allowed_extension, or track_file_name refuses them.
  static const QHash<QString, QString> map = {
      {QStringLiteral("mp3"), QStringLiteral("mp3")},
      {QStringLiteral("mp31"), QStringLiteral("mp3")},
      {QStringLiteral("mp32"), QStringLiteral("mp3")},
      {QStringLiteral("ogg"), QStringLiteral("ogg")},
      {QStringLiteral("oga"), QStringLiteral("ogg")},
      {QStringLiteral("opus"), QStringLiteral("opus")},
      {QStringLiteral("flac"), QStringLiteral("flac")},
      {QStringLiteral("wav"), QStringLiteral("wav")},
      {QStringLiteral("wave"), QStringLiteral("wav")},
      {QStringLiteral("m4a"), QStringLiteral("m4a")},
      {QStringLiteral("aac"), QStringLiteral("aac")},
      {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
      {QStringLiteral("audio/mp3"), QStringLiteral("mp3")},
      {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
      {QStringLiteral("application/ogg"), QStringLiteral("ogg")},
      {QStringLiteral("audio/opus"), QStringLiteral("opus")},
      {QStringLiteral("audio/flac"), QStringLiteral("flac")},
      {QStringLiteral("audio/x-flac"), QStringLiteral("flac")},
      {QStringLiteral("audio/wav"), QStringLiteral("wav")},
      {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
      {QStringLiteral("audio/wave"), QStringLiteral("wav")},
      {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
      {QStringLiteral("audio/aac"), QStringLiteral("aac")},
      {QStringLiteral("vbr mp3"), QStringLiteral("mp3")},
      {QStringLiteral("128kbps mp3"), QStringLiteral("mp3")},
      {QStringLiteral("64kbps mp3"), QStringLiteral("mp3")},
      {QStringLiteral("ogg vorbis"), QStringLiteral("ogg")},
      {QStringLiteral("24bit flac"), QStringLiteral("flac")},
  };
  return map;
}

// Each run of other characters becomes one underscore, and an underscore counts as such a
// character: "Mozart: K. 545/1" gives "Mozart_K._545_1". The result can be empty.
QString sanitise(const QString& id) {
  QString out;
  out.reserve(id.size());
  bool last_underscore = false;
  for (QChar c : id) {
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (keep) {
      out += c;
      last_underscore = false;
    } else if (!last_underscore) {
      out += u'_';
      last_underscore = true;
    }
  }
  // No leading dots or separators, no ".." runs that look like a parent folder.
  while (out.contains(QStringLiteral(".."))) out.replace(QStringLiteral(".."), QStringLiteral("."));
  while (!out.isEmpty() && (out.front() == u'.' || out.front() == u'_' || out.front() == u'-'))
    out.remove(0, 1);
  while (!out.isEmpty() && (out.back() == u'.' || out.back() == u'_')) out.chop(1);
  // The cut comes last, so a text of full length may still end in a dot or underscore. With a stem
  // of 72 the whole name is the prefix plus at most 87 characters (1 + 72 + 1 + 8 + 1 + 4).
  return out.left(72);
}

}  // namespace

QString audio_extension_for(const QString& name_or_type) {
  QString t = name_or_type.trimmed().toLower();
  if (t.isEmpty()) return {};
  // Whole labels come first: "audio/mpeg" and "vbr mp3" have no dot for the suffix search below to
  // find.
  if (const auto it = type_map().find(t); it != type_map().end()) return it.value();
  const qsizetype semicolon = t.indexOf(u';');  // "audio/ogg; codecs=vorbis"
  if (semicolon > 0) {
    if (const auto it = type_map().find(t.left(semicolon).trimmed()); it != type_map().end())
      return it.value();
  }
  // Taking the path drops the query: in "song.ogg?v=1.2" the last dot would otherwise give "2".
  if (t.contains(QStringLiteral("://"))) t = QUrl(t).path();
  const qsizetype dot = t.lastIndexOf(u'.');
  const qsizetype slash = t.lastIndexOf(u'/');
  // A dot before the last slash belongs to a folder, as in "v1.0/track".
  if (dot < 0 || dot < slash) return {};
  const QString ext = t.mid(dot + 1);
  // The test is narrower than the map, whose keys also hold labels: "mp31" is known as a label,
  // but "song.mp31" gives nothing, while "song.oga" gives "ogg".
  return is_allowed_extension(ext) || ext == u"oga" || ext == u"wave" ? type_map().value(ext)
                                                                      : QString();
}

QString audio_extension_for(const QStringList& hints) {
  for (const QString& h : hints)
    if (QString ext = audio_extension_for(h); !ext.isEmpty()) return ext;
  return {};
}

bool is_allowed_extension(const QString& extension) {
  // The comparison is exact, so "MP3" and ".mp3" are both refused.
  static const QStringList allowed = {
      QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("opus"), QStringLiteral("flac"),
      QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac")};
  return allowed.contains(extension);
}

QString track_file_name(const QString& prefix, const QString& source_id, const QString& extension,
                        const QString& readable) {
  if (!is_allowed_extension(extension)) return {};
  // The hash covers the raw id, before sanitising: "a/b" and "a b" both read "a_b" but get
  // different digits. The readable text is not hashed.
  const QByteArray digest =
      QCryptographicHash::hash((prefix + u':' + source_id).toUtf8(), QCryptographicHash::Sha1);
  QString stem = sanitise(readable.isEmpty() ? source_id : readable);
  if (stem.isEmpty()) stem = QStringLiteral("track");
  return sanitise(prefix) + u'_' + stem + u'_' + QString::fromLatin1(digest.toHex().left(8)) +
         u'.' + extension;
}

QString path_in_folder(const QString& tracks_dir, const QString& name) {
  if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
    return {};
  // Made absolute and clean so that the plain text comparison with the parent folder below can
  // match.
  const QString folder = QDir::cleanPath(QDir(tracks_dir).absolutePath());
  const QString path = QDir::cleanPath(folder + u'/' + name);
  if (QFileInfo(path).absolutePath() != folder) return {};
  return path;
}

// "a.mp3" in process 4321 becomes "a.mp3.4321.part", in the same folder as the final file.
QString partial_name(const QString& final_path) {
  // The process id keeps two runs that fetch the same track from writing into one file.
  return final_path + u'.' + QString::number(QCoreApplication::applicationPid()) +
         QLatin1String(kPartialSuffix);
}

int remove_stale_partials(const QString& tracks_dir, int idle_seconds) {
  int removed = 0;
  const QDateTime limit = QDateTime::currentDateTime().addSecs(-idle_seconds);
  // The pattern also matches partials of other processes that are still running; only their age
  // protects them, so the idle time must exceed any pause in a live download.
  const QFileInfoList files =
      QDir(tracks_dir)
          .entryInfoList({QStringLiteral("*") + QLatin1String(kPartialSuffix)},
                         QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  // A file that cannot be removed is not counted and does not stop the loop.
  for (const QFileInfo& info : files)
    if (info.lastModified() <= limit && QFile::remove(info.absoluteFilePath())) ++removed;
  return removed;
}

}  // namespace sonvale::search
