#pragma once
// The shop's answer to one upload, gathered piece by piece until it can be
// judged: a shop may send its head and its body in separate packets, and
// judging the first piece alone would record an accepted picture as failed.

#include <QByteArray>
#include <QString>

class ShopAnswer
{
public:
    // Only this much of an answer is kept for judging; the rest is counted.
    static constexpr qsizetype KeptBytes = 64 * 1024;

    void append(QByteArrayView piece);
    void clear() { *this = ShopAnswer(); }

    // The answer holds one of the texts that decide it, or is complete as an
    // HTTP response (the head and its Content-Length body, or a chunked body's
    // last chunk). An answer without either is complete when the shop closes.
    bool readyToJudge() const;

    QString text() const; // the kept bytes, decoded from GBK
    qint64 receivedBytes() const { return m_received; }

private:
    bool headComplete() const;

    QByteArray m_kept;
    QByteArray m_tail; // the last bytes received, for the chunked end
    qint64 m_received = 0;
    qsizetype m_headEnd = -1; // offset of the body, once known
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_headParsed = false;
};

// The outcome of an answer text, the tests in their order: "OK!", or the reason
// code "nothing" (No file!), "no path" (No path!) or "false" (anything else).
QString answerOutcome(const QString &text);
