#pragma once
// An answer of the demo shop, and how it goes out: the test switches of the
// upload page change only the delivery, never what a normal answer looks like.

#include <QByteArray>
#include <QList>
#include <QPair>

struct HttpResponse
{
    enum class Delivery {
        Normal,  // head and body in one write, then close
        Split,   // head, a pause, then the body: two writes
        Silent,  // never answer, keep the connection open
        Close,   // close without an answer
        Garbage, // bytes that are no HTTP at all, then close
    };

    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/html; charset=gb2312";
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    QByteArray body;
    Delivery delivery = Delivery::Normal;

    QByteArray head() const; // status line and headers, Content-Length included

    static HttpResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &reason = "OK");
    static HttpResponse notFound();
    static HttpResponse badRequest();
};
