#pragma once
// An HTTP/1.1 request as the demo shop reads it off a connection, and the parser
// that decides whether a buffer holds a whole one yet: OK, Incomplete or Bad,
// with the size of the frame it found.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent, query included
    QByteArray path;   // target up to '?', percent-encoding kept
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray raw;                               // the whole frame, head and body
    qsizetype bodyOffset = 0;

    QByteArray header(QByteArrayView name) const; // first of that name, or empty
    QByteArrayView body() const { return QByteArrayView(raw).sliced(bodyOffset); }
};

class HttpRequestParser
{
public:
    enum class Status { Ok, Incomplete, Bad };
    struct Result
    {
        Status status = Status::Incomplete;
        // Ok: the frame's size; Incomplete: the size needed once the head is
        // known (0 before); Bad: 0
        qsizetype frameSize = 0;
        HttpRequest request; // filled on Ok, head only on Incomplete
    };

    static constexpr qsizetype MaxHeadSize = 64 * 1024;
    static constexpr qint64 MaxBodySize = qint64(1) << 31;

    // Parses the head and, once it is all there, the Content-Length body.
    static Result parse(const QByteArray &data);
};
