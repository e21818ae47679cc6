#pragma once
// A tiny HTTP/1.1 server on loopback for tests: fixed answers by path, served from the event
// loop of the thread that made it (a blocking client on that thread runs its own loop, which
// serves these sockets too).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTcpServer>

namespace sonvale::test {

struct HttpAnswer {
  int status = 200;
  QByteArray body;
  QByteArray content_type = "application/json";
  bool never_answer = false;  // keep the connection open and silent (time-outs)
  qint64 cut_after =
      -1;  // send a Content-Length for the whole body, then only this many bytes and close
};

class HttpTestServer : public QObject {
 public:
  HttpTestServer();
  bool listening() const { return server_.isListening(); }
  QString url(const QString& path) const;  // http://127.0.0.1:<port><path>
  void answer(const QString& path, HttpAnswer answer) { answers_[path] = std::move(answer); }
  int requests(const QString& path) const { return counts_.value(path); }
  QByteArray last_user_agent() const { return last_user_agent_; }

 private:
  void serve(class QTcpSocket* socket);
  QTcpServer server_;
  QMap<QString, HttpAnswer> answers_;
  QMap<QString, int> counts_;
  QByteArray last_user_agent_;
};

}  // namespace sonvale::test
