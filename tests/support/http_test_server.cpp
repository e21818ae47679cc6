/*
 * Answers HTTP requests on loopback from a table of paths. Each socket gathers its bytes in
 * serve() until the header is complete, then gets one answer and is closed, unless the answer is
 * to stay silent. The counters and the last user agent are updated before the answer is sent.
 */
#include "http_test_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace sonvale::test {

HttpTestServer::HttpTestServer() {
  // Port 0 lets the system pick a free one, which url() reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QString HttpTestServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void HttpTestServer::serve(QTcpSocket* socket) {
  QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  const qsizetype end = request.indexOf("\r\n\r\n");
  // The header may come in several reads, and "served" stops later bytes from triggering a second
  // answer.
  if (end < 0 || socket->property("served").toBool()) return;
  socket->setProperty("served", true);
  const QList<QByteArray> lines = request.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  // The query stays in the key: "GET /a?x=1 HTTP/1.1" looks up "/a?x=1", not "/a".
  const QString path = QString::fromUtf8(first.value(1));
  for (const QByteArray& line : lines) {
    if (line.toLower().startsWith("user-agent:")) last_user_agent_ = line.mid(11).trimmed();
  }
  counts_[path] += 1;
  const HttpAnswer answer = answers_.value(path, HttpAnswer{404, "not found", "text/plain"});
  if (answer.never_answer) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) +
                    " X\r\nContent-Type: " + answer.content_type +
                    "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                    "\r\nConnection: close\r\n\r\n";
  socket->write(head);
  socket->write(answer.cut_after >= 0 ? answer.body.left(answer.cut_after) : answer.body);
  socket->disconnectFromHost();
}

}  // namespace sonvale::test
