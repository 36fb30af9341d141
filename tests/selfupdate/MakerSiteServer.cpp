/*
 * Answers HTTP requests on a loopback port with canned bytes looked up by path. Each accepted
 * socket is wired to answer(), which gathers the request, records its path and then writes the
 * stored response, a 404 or, for a held path, nothing. It all runs on the test's own event loop,
 * so a response must be stored before its request is read.
 */
#include "MakerSiteServer.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

MakerSiteServer::MakerSiteServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString MakerSiteServer::host() const
{
    return u"127.0.0.1:"_s + QString::number(m_server.serverPort());
}

void MakerSiteServer::serve(const QByteArray &path, const QByteArray &body)
{
    serveRaw(path, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void MakerSiteServer::serveRaw(const QByteArray &path, const QByteArray &response)
{
    m_responses.insert(path, response);
}

void MakerSiteServer::answer(QTcpSocket *socket)
{
    // A request may arrive in pieces, so what came so far waits in a property of the socket until
    // the blank line.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("request", QByteArray());
    // "GET /a HTTP/1.1" gives "/a".
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    m_requested << QString::fromLatin1(path);
    if (m_held.contains(path))
        return;
    socket->write(m_responses.value(
        path, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 48\r\n"
              "Connection: close\r\n\r\n<html><body><h1>404 Not Found</h1></body></html>"));
    if (!m_keptOpen.contains(path))
        socket->disconnectFromHost();
}
