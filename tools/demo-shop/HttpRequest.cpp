/*
 * Decides from the bytes gathered so far whether a whole request has arrived. parse keeps no state
 * and starts at the first byte on each call, so a caller passes its whole buffer again once it has
 * grown. The head is split and checked first; header then finds the Content-Length that fixes
 * where the frame ends.
 */
#include "HttpRequest.h"

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // The stored names are already in lower case, so only the wanted one has to be folded.
    const QByteArray wanted = name.toByteArray().toLower();
    for (const auto &[key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

HttpRequestParser::Result HttpRequestParser::parse(const QByteArray &data)
{
    Result result;
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // a head of MaxHeadSize bytes may still be followed by its CR LF CR LF:
        // only once that could no longer fit is the head too long
        if (data.size() >= MaxHeadSize + 4)
            result.status = Status::Bad;
        return result;
    }
    if (headEnd > MaxHeadSize) {
        result.status = Status::Bad;
        return result;
    }

    // Splitting at LF leaves a CR at the end of the lines; trimmed() takes it off.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        result.status = Status::Bad;
        return result;
    }
    HttpRequest &request = result.request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            result.status = Status::Bad;
            return result;
        }
        request.headers.append(
            {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    if (!request.header("transfer-encoding").isEmpty()) {
        // no client of this shop sends chunked bodies
        result.status = Status::Bad;
        return result;
    }

    qint64 length = 0;
    const QByteArray lengthText = request.header("content-length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > MaxBodySize) {
            result.status = Status::Bad;
            return result;
        }
    }
    // With a blank line found at 40 and Content-Length 10, the body starts at 44 and the frame is
    // 54 bytes.
    request.bodyOffset = headEnd + 4;
    result.frameSize = request.bodyOffset + qsizetype(length);
    if (data.size() < result.frameSize)
        return result;
    result.status = Status::Ok;
    // raw is filled only here, so body() needs an Ok result: before that bodyOffset already points
    // past an empty raw. Bytes after the frame are cut off.
    request.raw = data.size() == result.frameSize ? data : data.left(result.frameSize);
    return result;
}
