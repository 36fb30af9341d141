#pragma once
// A tiny HTTP server on 127.0.0.1 standing in for the maker's host where a test
// needs answers the demo shop does not give: no "Content-Length", a declared
// length other than the body's, an error page. Each answer is sent whole and
// the connection is closed.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class MakerSiteServer : public QObject
{
    Q_OBJECT

public:
    MakerSiteServer();

    // "127.0.0.1:PORT", the maker host of the window under test
    QString host() const;

    // a 200 answer with a matching Content-Length
    void serve(const QByteArray &path, const QByteArray &body);
    // the answer's bytes exactly as given
    void serveRaw(const QByteArray &path, const QByteArray &response);
    // requests of this path are never answered
    void hold(const QByteArray &path) { m_held.insert(path, true); }
    // the answer's bytes exactly as given, and then the connection is held open
    // without another byte
    void serveAndHold(const QByteArray &path, const QByteArray &response)
    {
        serveRaw(path, response);
        m_keptOpen.insert(path, true);
    }

    // paths of the requests received, in order
    const QStringList &requested() const { return m_requested; }

private:
    void answer(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_responses;
    QHash<QByteArray, bool> m_held;
    QHash<QByteArray, bool> m_keptOpen;
    QStringList m_requested;
};
