#pragma once
// The demo shop: a small HTTP/1.1 server on 127.0.0.1 that stands in for the
// shop's site. Pages are found by name under the site path; any other GET is
// served from the static folder. Each connection carries one request and is
// closed after its answer.

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ShopContext.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <functional>

class DemoShop : public QObject
{
    Q_OBJECT

public:
    using Page = std::function<HttpResponse(const HttpRequest &, ShopContext &)>;

    explicit DemoShop(ShopOptions options, QObject *parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return m_server.errorString(); }

    // A page under the site path, by name; names compare without case, as on
    // the shop's own server.
    void addPage(const QString &name, Page page);

    ShopContext &context() { return m_context; }
    const QList<ReceivedPicture> &received() const { return m_context.received(); }

Q_SIGNALS:
    // a whole request was read (before it is answered)
    void requestReceived(const QByteArray &method, const QByteArray &path);
    // a picture was saved
    void pictureReceived(const ReceivedPicture &picture);
    // an answer was written whole and handed to the kernel, before the close
    void answerWritten(const QByteArray &path);

private:
    friend class ShopConnection;
    const Page *pageFor(const QByteArray &path) const;
    bool isUploadPage(const QByteArray &path) const;
    HttpResponse answer(const HttpRequest &request);
    void acceptConnections();

    ShopContext m_context;
    QTcpServer m_server;
    QHash<QString, Page> m_pages;
};

// The pages every demo shop offers; other pages are added here too.
void addStandardPages(DemoShop &shop);
