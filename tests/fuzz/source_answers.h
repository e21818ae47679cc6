#pragma once
// A music source's client fed with answers from the fuzz input instead of the network: the
// input is split at lines "----" into the bodies of successive answers; once they are used up
// every request is answered 404, as a source that has nothing more would.

#include <memory>

#include "fuzz_support.h"
#include "generator/progress.h"
#include "generator/search/http_client.h"
#include "generator/search/source_client.h"

namespace sonvale::fuzz {

template <typename Client>
void run_source_on_answers(const uint8_t* data, std::size_t size) {
  working_folder();
  const QList<QByteArray> bodies = bytes(data, size).split('\n');
  QList<QByteArray> answers{QByteArray()};
  for (const QByteArray& line : bodies) {
    if (line == "----")
      answers.append(QByteArray());
    else
      answers.last() += answers.last().isEmpty() ? line : '\n' + line;
  }
  search::HttpClient http;
  qsizetype next = 0;
  http.set_responder([&](const search::HttpRequest& request) {
    search::HttpResponse r;
    r.final_url = request.url;
    if (next < answers.size()) {
      r.outcome = search::HttpOutcome::Ok;
      r.status = 200;
      r.body = answers[next++];
      r.bytes = r.body.size();
    } else {
      r.outcome = search::HttpOutcome::HttpStatus;
      r.status = 404;
      r.error = QStringLiteral("HTTP 404");
    }
    return r;
  });
  const generator::Progress out(false);
  Client client(http, QStringLiteral("http://fuzz.invalid"),
                search::SourceQuery{QStringLiteral("ambient piano"), 0}, out);
  // Every answer is asked for at most once, so the client ends within as many batches.
  for (qsizetype batch = 0; batch <= answers.size() + 1 && !client.done(); ++batch) {
    for (const search::Hit& hit : client.next_hits()) {
      (void)hit.label();
      check(!hit.source_id.isEmpty() || !hit.skip.isEmpty(), "a usable hit without its source id");
    }
  }
}

}  // namespace sonvale::fuzz
