#pragma once
// One search run of build_music_library against the fixture server, with what it left behind.

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "fixture_server.h"
#include "test_support.h"

namespace sonvale::test {

struct SearchCase {
  QByteArray scenario;  // empty: no server at all (every source unreachable)
  QString profile;      // empty: the custom profile, no --search-profile
  int new_tracks = 5;   // the target is the catalog's records plus this
  QByteArray catalog;   // empty: no catalog file
  QByteArray curation;  // empty: no curation file
  QStringList env;      // "NAME=value"
  QString max_mb = QStringLiteral("1.0");
  bool append_existing = true;  // as the application sends it
};

struct SearchOutcome {
  GeneratorRun run;
  QJsonArray requests;
  QByteArray catalog_before;
  QByteArray catalog_after;
  QJsonObject catalog;    // parsed after the run (empty when not JSON)
  QStringList track_ids;  // of records that were not in the catalog before
  QStringList files_in_tracks;
  QStringList stray_files;  // files the run made outside tracks/ other than the outputs
};

class SearchCaseRunner {
 public:
  explicit SearchCaseRunner(QString audio_cache) : audio_cache_(std::move(audio_cache)) {}
  SearchOutcome run(const SearchCase& c, WorkingFolder& folder) const;

 private:
  QString audio_cache_;
};

// Every added record names a file in tracks/ whose SHA-256 is its provenance's; nothing else
// lies there. Empty when all holds, else what does not.
QString check_added_files(const SearchOutcome& o, const QString& root);

}  // namespace sonvale::test
