#pragma once
// Wikimedia Commons: the action API with a search generator over File pages with audio, image
// info with extended metadata, formatversion 2, and continuation.

#include <QSet>

#include "generator/search/source_client.h"

namespace sonvale::search {

class CommonsClient : public SourceClient {
 public:
  using SourceClient::SourceClient;
  static QString real_base() { return QStringLiteral("https://commons.wikimedia.org"); }

  QString name() const override { return QStringLiteral("Wikimedia Commons"); }
  // The hits of one result page.
  std::vector<Hit> next_hits() override;

  // The names records may give a File page: "commons:" with the page title with and without
  // "File:", with blanks or underscores, and the page's address on `base` and on the real
  // site, plain and percent-encoded.
  static std::vector<KnownAs> page_names(const QString& title, const QString& base);
  // The page title of a Commons file page address ("File:Bright Tune.flac"); empty for any
  // other address.
  static QString page_title_of(const QString& url);

 private:
  Hit page_hit(const json::Value& page, const QString& api_url) const;
  bool take_continuation(const json::Value* cont);

  QueryItems continuation_;
  QSet<QString> seen_continuations_;
  int pages_ = 0;
};

}  // namespace sonvale::search
