#pragma once
// Internet Archive: advanced search for audio items under a Creative Commons or public-domain
// address, then each item's metadata for its audio files, then their download addresses.

#include <deque>

#include "generator/search/source_client.h"

namespace sonvale::search {

class ArchiveClient : public SourceClient {
 public:
  using SourceClient::SourceClient;
  static QString real_base() { return QStringLiteral("https://archive.org"); }

  QString name() const override { return QStringLiteral("Internet Archive"); }
  // The hits of one item (fetching the next search page when no item is left).
  std::vector<Hit> next_hits() override;

  // The advanced-search query for a text, and the text's words as the query holds them.
  static QString search_query(const QString& text);
  static QString search_text(const QString& text);

 private:
  struct Doc {
    QString identifier;
    QString title;
    QString creator;
    QString license_url;  // empty when the item has none
    QStringList subjects;
  };
  bool fetch_search_page();
  std::vector<Hit> item_hits(const Doc& doc);
  Hit item_level_hit(const Doc& doc, const QString& skip) const;

  std::deque<Doc> docs_;
  int page_ = 0;
  qint64 found_ = -1;
};

}  // namespace sonvale::search
