/*
 * Builds the answers as plain values: text fills in a body and status and leaves the other fields
 * at their defaults, and the two error pages go through it.
 */
#include "HttpResponse.h"

QByteArray HttpResponse::head() const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Server: demo-shop\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : extraHeaders)
        head += name + ": " + value + "\r\n";
    // The length is counted from body as it stands now, so body must be final before head() is
    // called.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

HttpResponse HttpResponse::text(const QByteArray &body, int status, const QByteArray &reason)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.body = body;
    return response;
}

HttpResponse HttpResponse::notFound()
{
    return text("<html><head><title>404</title></head><body>Not Found</body></html>", 404,
                "Not Found");
}

HttpResponse HttpResponse::badRequest()
{
    return text("<html><head><title>400</title></head><body>Bad Request</body></html>", 400,
                "Bad Request");
}
