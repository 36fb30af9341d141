// The shop's answer collector fed in random pieces. Whatever the bytes, its
// state after each piece is that of a fresh collector given the whole prefix at
// once; an answer built as a Content-Length or chunked HTTP response is ready to
// judge exactly when its last byte has come, not before.

#include "FuzzInput.h"

#include "upload/ShopAnswer.h"

namespace {

struct State
{
    bool ready;
    qint64 received;
    QString text;
    bool operator==(const State &) const = default;
};

State stateOf(const ShopAnswer &answer)
{
    return {answer.readyToJudge(), answer.receivedBytes(), answer.text()};
}

// bytes that cannot spell a deciding text ("OK!", "No file!", "No path!"),
// so only the HTTP framing can make the answer ready
QByteArray undecided(QByteArray bytes)
{
    for (char &c : bytes) {
        if (c == '!')
            c = '.';
    }
    return bytes;
}

// feeds `answer` in pieces whose sizes come from the input and checks, after
// each piece, the prefix property and (for readyFrom >= 0) readiness
void feed(FuzzInput &in, const QByteArray &answer, qsizetype readyFrom)
{
    ShopAnswer collector;
    qsizetype at = 0;
    while (at < answer.size()) {
        // once the input's own bytes are used up, the rest comes as one piece
        const qsizetype piece =
            in.empty() ? answer.size() - at
                       : qsizetype(1 + in.below(std::min<size_t>(answer.size() - at, 300)));
        collector.append(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)));
        at = std::min(at + piece, answer.size());

        ShopAnswer whole;
        whole.append(QByteArrayView(answer).first(at));
        FUZZ_CHECK(stateOf(collector) == stateOf(whole),
                   "prefix %lld of %s: pieces give ready=%d, whole gives %d", (long long)at,
                   fuzzShow(answer).constData(), collector.readyToJudge(), whole.readyToJudge());
        if (readyFrom >= 0) {
            FUZZ_CHECK(collector.readyToJudge() == (at >= readyFrom),
                       "answer %s of %lld bytes, complete at %lld: ready=%d after %lld",
                       fuzzShow(answer).constData(), (long long)answer.size(), (long long)readyFrom,
                       collector.readyToJudge(), (long long)at);
        }
    }
}

QByteArray head(FuzzInput &in, const QByteArray &framing)
{
    QByteArray text = "HTTP/1.1 200 OK\r\n";
    const int extra = int(in.below(3));
    for (int i = 0; i < extra; ++i) {
        QByteArray value = undecided(in.bytes(12));
        value.replace('\r', ' ').replace('\n', ' ');
        text += "X-" + QByteArray::number(i) + ": " + value + "\r\n";
    }
    if (in.byte() & 1)
        text += "Server: shop\r\n";
    text += framing + "\r\n";
    return text + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    switch (in.byte() % 3) {
    case 0: {
        // any bytes at all
        const QByteArray answer = in.bytes(1500);
        feed(in, answer, -1);
        break;
    }
    case 1: {
        const QByteArray body = undecided(in.bytes(2000));
        const char *names[] = {"Content-Length", "content-length", "CONTENT-LENGTH"};
        const QByteArray framing =
            QByteArray(names[in.byte() % 3]) + ": " + QByteArray::number(body.size());
        const QByteArray answer = head(in, framing) + body;
        feed(in, answer, answer.size());
        break;
    }
    default: {
        QByteArray chunks;
        const int count = int(in.below(5));
        for (int i = 0; i < count; ++i) {
            // chunk data is text of the shop's page: no line ends inside it
            QByteArray piece = undecided(in.bytes(300));
            piece.replace('\r', ' ').replace('\n', ' ');
            if (piece.isEmpty())
                continue;
            chunks += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        chunks += "0\r\n\r\n";
        const QByteArray answer = head(in, "Transfer-Encoding: chunked") + chunks;
        feed(in, answer, answer.size());
        break;
    }
    }
    return 0;
}
