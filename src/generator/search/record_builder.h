#pragma once
// The catalog record of a downloaded hit: its identity, licence with credit line, addresses,
// keywords, file and the provenance of its licence.

#include <QString>

#include "core/catalog/record.h"
#include "generator/search/source_client.h"

namespace sonvale::search {

struct DownloadedFile {
  QString local_path;  // as the catalog stores it, relative to the working folder
  qint64 bytes = 0;
  QByteArray sha256_hex;  // of the file as downloaded
  QString retrieved_at;   // local time, YYYY-MM-DD HH:MM:SS
};

// A full credit line: title, creator, source with its page, licence with its deed link.
QString credit_line(const Hit& hit);

// The record, without the analysis values; `profile_key` joins the source's keywords.
json::Value build_record(const Hit& hit, const DownloadedFile& file, const QString& profile_key,
                         json::Allocator& allocator);

// The `provenance` object: source, source id, API address, licence name and address exactly
// as the source gave them, retrieval time and SHA-256 of the file.
json::Value provenance_object(const Hit& hit, const DownloadedFile& file,
                              json::Allocator& allocator);

}  // namespace sonvale::search
