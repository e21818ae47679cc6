/*
 * Constructing the fixture points the shared path settings at its own folder and creates the
 * tracks folder in it. A test then makes audio, passes record_json() texts to write_records() and
 * reads the catalog back with load(). The free functions search such a loaded catalog, while
 * append_record() changes the file itself, so a load made earlier does not show the added record.
 */
#pragma once
// A working folder with real ffmpeg-made audio files and a catalog naming them.

#include <QProcess>
#include <QStringList>
#include <QTest>

#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "test_support.h"

namespace sonvale::test {

enum class AudioKind { wav, flac, mp3, tiny_opus };

struct StorageFixture {
  WorkingFolder folder;

  StorageFixture() {
    configure_paths(folder.root());
    QDir().mkpath(tracks());
  }

  QString tracks() const { return folder.cache() + QStringLiteral("/tracks"); }
  QString track(const QString& name) const { return tracks() + QLatin1Char('/') + name; }

  // `seconds` of a tone in `path` (made by ffmpeg); false when ffmpeg failed.
  static bool make_audio(const QString& path, AudioKind kind, double seconds = 2.0,
                         int frequency = 440) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The -y option overwrites an existing file; without it ffmpeg would ask first, and nobody is
    // there to answer.
    QStringList args{"-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds),
                     "-ac",
                     "2",
                     "-ar",
                     "48000"};
    switch (kind) {
      case AudioKind::wav:
        args << "-c:a"
             << "pcm_s16le";
        break;
      case AudioKind::flac:
        args << "-c:a"
             << "flac";
        break;
      case AudioKind::mp3:
        args << "-c:a"
             << "libmp3lame"
             << "-b:a"
             << "320k";
        break;
      // The low bit rate makes a very small file: two seconds at 12k are about 3 kB, against 80 kB
      // for the mp3 at 320k.
      case AudioKind::tiny_opus:
        args << "-c:a"
             << "libopus"
             << "-b:a"
             << "12k";
        break;
    }
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // A program that cannot be started, or one still running after 60 seconds, also gives false.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
  }

  // A catalog of the given record objects (JSON texts).
  void write_records(const QStringList& records) const {
    folder.write_catalog("{\n  \"records\": [" + records.join(QLatin1Char(',')).toUtf8() +
                         "],\n  \"tracks\": " + QByteArray::number(records.size()) + "\n}");
  }

  static QString record_json(const QString& id, const QString& local_path,
                             const QString& extra = {}) {
    // The texts go in unescaped, so a quote or backslash must already be escaped by the caller.
    // The argument extra holds further members, such as "duration": 2, without a leading comma.
    return QStringLiteral(
               "{\"track_id\": \"%1\", \"title\": \"Title %1\", \"local_path\": \"%2\"%3}")
        .arg(id, local_path, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra);
  }

  CatalogLoad load() const { return load_catalog(folder.catalog()); }
};

// The first record of `load` whose track_id is `id`.
inline const Record* find_record(const CatalogLoad& load, std::string_view id) {
  for (const Record* record : load.catalog.records)
    if (json::text_member(*record, "track_id") == id) return record;
  return nullptr;
}

// Another operation's write meanwhile: a record with only `track_id` appended to the catalog.
inline bool append_record(const QString& catalog, const char* id) {
  return bool(CatalogStore(catalog).rewrite([id](json::Document& doc, QString&) {
    // The new record must use the document's own allocator, because it becomes part of that
    // document; the id is copied into it. The catalog's "tracks" number is not changed.
    auto& a = doc.GetAllocator();
    json::Value added(rapidjson::kObjectType);
    added.AddMember("track_id", json::Value(id, a), a);
    json::member(doc, "records")->PushBack(added, a);
    return true;
  }));
}

inline std::vector<const Record*> const_records(const CatalogLoad& load) {
  // Built from iterators because a vector of Record pointers does not convert to one of const
  // pointers.
  return {load.catalog.records.begin(), load.catalog.records.end()};
}

inline QString field(const Record& record, std::string_view name) {
  return QString::fromStdString(python_str(json::member(record, name)));
}

}  // namespace sonvale::test
