/*
 * Walks the records of the catalog about to be written and looks each one up by identity in two
 * maps of the run, one for analysis results and one for groups. A record found in neither keeps
 * its values, except that its video command may be refreshed. The members of the document itself
 * are set after the walk.
 */
#include "generator/reuse/catalog_merge.h"

#include <QFileInfo>

#include "core/catalog/catalog_store.h"
#include "generator/analysis/video_cli.h"

namespace sonvale::generator {

namespace {

// The return value feeds the regrouped count, so setting a group equal to the current one gives
// false and writes nothing.
bool apply_group(Record& record, const std::string& group, json::Allocator& a) {
  const std::string_view current = json::text_member(record, "fingerprint_group");
  if (group.empty()) return json::remove_member(record, "fingerprint_group");
  if (current == group) return false;
  json::set_member(record, "fingerprint_group", json::make_string(group, a), a);
  return true;
}

// The command follows the file: after a compression or a repair the track has a new path.
void refresh_video_cli(Record& record, const QString& root, json::Allocator& a) {
  const QString path = audio_path_of(record, root);
  // Without a local file the stored command stays as it is.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  const std::string cli = video_cli_for(path).toStdString();
  if (json::text_member(record, "video_cli") != cli)
    json::set_member(record, "video_cli", json::make_string(cli, a), a);
}

}  // namespace

MergeCounts merge_findings(json::Document& doc, const RunFindings& findings, const QString& root,
                           const std::string& refresh_time) {
  MergeCounts counts;
  auto& a = doc.GetAllocator();
  for (Record* record : catalog_records(doc)) {
    ++counts.records;
    const std::string identity = record_identity(*record);
    if (const auto it = findings.result_of.find(identity); it != findings.result_of.end()) {
      // Several identities may lead to the same index, because records that share a file share one
      // analysis.
      apply_analysis(*record, findings.results[it->second], findings.settings, a,
                     findings.reanalyze);
      ++counts.analysed;
    }
    if (const auto it = findings.groups.find(identity); it != findings.groups.end())
      counts.regrouped += apply_group(*record, it->second, a) ? 1 : 0;
    if (json::member(*record, "video_cli") || json::member(*record, "analysis_status"))
      refresh_video_cli(*record, root, a);
  }
  // This is the plain length of the array, or 0 when `records` is absent or not an array.
  const json::Value* list = json::member(doc, "records");
  const int64_t entries = list && list->IsArray() ? int64_t(list->Size()) : 0;
  json::set_member(doc, "tracks", json::Value(entries), a);
  if (!findings.groups_digest.empty())
    json::set_member(doc, kGroupsDigestMember, json::make_string(findings.groups_digest, a), a);
  json::set_member(doc, "last_output_refresh", json::make_string(refresh_time, a), a);
  return counts;
}

}  // namespace sonvale::generator
