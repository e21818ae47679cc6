#pragma once
// A link of a main-table cell: the `local_path` or `page_url` column, its record and the
// address a click opens.

#include <QString>
#include <string>

#include "core/catalog/record.h"

namespace sonvale {

struct TreeLink {
  std::string column;  // "local_path" or "page_url"
  Record* record = nullptr;
  QString address;  // a "file:" address or the trimmed page address
};

}  // namespace sonvale
