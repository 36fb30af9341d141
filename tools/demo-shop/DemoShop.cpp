/*
 * Listens on loopback, wraps each accepted socket in a ShopConnection and answers requests, trying
 * registered pages before static files. Pages share one context with the shop; answer() compares
 * its list of received pictures before and after a page runs to learn what to signal.
 */
#include "DemoShop.h"

#include "ShopConnection.h"
#include "StaticFiles.h"

#include <QHostAddress>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

DemoShop::DemoShop(ShopOptions options, QObject *parent)
    : QObject(parent), m_context(std::move(options))
{
    connect(&m_server, &QTcpServer::newConnection, this, &DemoShop::acceptConnections);
}

bool DemoShop::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // The two options switch off differently: a rate of 0 means no throttling, while a limit of 0
    // bytes still counts as a limit.
    if (m_context.options().readBytesPerSecond > 0 || m_context.options().readLimitBytes >= 0) {
        // Accepted connections inherit the listener's settings. A small receive
        // buffer lets the slow reading reach the sender instead of the kernel
        // taking the whole request at once, and segments of a real line's
        // size (loopback's are 64 KiB) let the window open as the shop reads.
        const int fd = int(m_server.socketDescriptor());
        const int receiveBuffer = 4096;
        const int segment = 1460;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    return true;
}

quint16 DemoShop::port() const
{
    return m_server.serverPort();
}

void DemoShop::addPage(const QString &name, Page page)
{
    // Lower-cased to match the lookup in pageFor(); adding a name again replaces its page.
    m_pages.insert(name.toLower(), std::move(page));
}

// Null means no page matches. The pointer leads into m_pages, so use it before the map changes.
const DemoShop::Page *DemoShop::pageFor(const QByteArray &path) const
{
    const QString text = QString::fromUtf8(path);
    const QString &sitePath = m_context.options().sitePath;
    if (!text.startsWith(sitePath, Qt::CaseInsensitive))
        return nullptr;
    // With a site path of "/shop/", "/Shop/Add.asp" is looked up as "add.asp".
    const auto it = m_pages.constFind(text.mid(sitePath.size()).toLower());
    return it == m_pages.constEnd() ? nullptr : &it.value();
}

bool DemoShop::isUploadPage(const QByteArray &path) const
{
    const QString text = QString::fromUtf8(path);
    const QString &sitePath = m_context.options().sitePath;
    return text.compare(sitePath + QStringLiteral("zep_vb_upload.asp"), Qt::CaseInsensitive) == 0;
}

HttpResponse DemoShop::answer(const HttpRequest &request)
{
    if (const Page *page = pageFor(request.path)) {
        const int before = m_context.received().size();
        HttpResponse response = (*page)(request, m_context);
        // One page call may add no picture or several. Each is signalled before the response is
        // returned, so listeners hear of a picture before the client can get its answer.
        for (int i = before; i < m_context.received().size(); ++i)
            Q_EMIT pictureReceived(m_context.received().at(i));
        return response;
    }
    // Pages were tried first whatever the method, so here a POST to an unknown path ends as not
    // found.
    if (request.method == "GET" || request.method == "HEAD")
        return staticFile(m_context.options().staticDir, request);
    return HttpResponse::notFound();
}

void DemoShop::acceptConnections()
{
    // Several clients may be waiting by the time this slot runs, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new ShopConnection(socket, *this);
}
