#pragma once
// Openverse: the audio search endpoint, within the anonymous limits (page size 20, results
// no deeper than 240).

#include "generator/search/source_client.h"

namespace sonvale::search {

class OpenverseClient : public SourceClient {
 public:
  using SourceClient::SourceClient;
  static QString real_base() { return QStringLiteral("https://api.openverse.org"); }

  QString name() const override { return QStringLiteral("Openverse"); }
  // The hits of one result page.
  std::vector<Hit> next_hits() override;

 private:
  Hit result_hit(const json::Value& result, const QString& api_url) const;

  int page_ = 0;
  qint64 page_count_ = -1;
};

}  // namespace sonvale::search
