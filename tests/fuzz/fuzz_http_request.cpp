// The demo shop's request parser on any bytes. A frame it accepts is accepted
// again on its own with the same parts, its body is its Content-Length, and
// every proper prefix of it is Incomplete: a request that arrives in pieces is
// neither refused nor taken early.

#include "FuzzInput.h"

#include "HttpRequest.h"

using Status = HttpRequestParser::Status;

namespace {
const char *name(Status s)
{
    return s == Status::Ok ? "Ok" : s == Status::Incomplete ? "Incomplete" : "Bad";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    QByteArray bytes;
    if (in.byte() & 1) {
        // a well-formed start, so that most inputs reach the head and body rules
        bytes = "POST /shop/up.asp?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const QByteArray tail = in.rest();
        bytes += "Content-Length: " + QByteArray::number(tail.size() % 97) + "\r\n\r\n" + tail;
    } else {
        bytes = in.rest();
    }

    const auto result = HttpRequestParser::parse(bytes);
    if (result.status != Status::Ok)
        return 0;
    const qsizetype frame = result.frameSize;
    FUZZ_CHECK(frame > 0 && frame <= bytes.size(), "frame %lld of %lld bytes", (long long)frame,
               (long long)bytes.size());
    const HttpRequest &request = result.request;
    FUZZ_CHECK(request.raw == bytes.first(frame), "raw is not the frame");
    FUZZ_CHECK(request.bodyOffset <= frame, "body offset %lld", (long long)request.bodyOffset);
    const QByteArray length = request.header("content-length");
    FUZZ_CHECK(request.body().size() == (length.isEmpty() ? 0 : length.toLongLong()),
               "body %lld, length %s", (long long)request.body().size(), length.constData());

    const auto again = HttpRequestParser::parse(bytes.first(frame));
    FUZZ_CHECK(again.status == Status::Ok && again.frameSize == frame
                   && again.request.target == request.target
                   && again.request.headers == request.headers,
               "the frame alone: %s", name(again.status));

    for (qsizetype cut = 0; cut < frame; ++cut) {
        const auto part = HttpRequestParser::parse(bytes.first(cut));
        FUZZ_CHECK(part.status == Status::Incomplete, "prefix %lld of a %lld-byte frame: %s",
                   (long long)cut, (long long)frame, name(part.status));
    }
    return 0;
}
