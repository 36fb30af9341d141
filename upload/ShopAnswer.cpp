/*
 * Gathers an answer in pieces and tells when it can be judged. append keeps the first 64 KiB,
 * counts all bytes, holds on to the last few and reads the head once; readyToJudge works from that
 * state alone, and answerOutcome maps the decoded text to an outcome through the rule table.
 */
#include "upload/ShopAnswer.h"

#include "platform/Gbk.h"

#include <QList>
#include <iterator>

namespace {
// Must stand before TailBytes, which is computed from its size: 2 + 5 = 7.
const QByteArray LastChunk = "0\r\n\r\n";
// The longest end looked for: the last chunk behind the CR LF of the chunk before it.
const qsizetype TailBytes = 2 + LastChunk.size();

bool holdsDecidingText(const QString &text)
{
    for (const OutcomeRule &rule : OutcomeRules) {
        // Every text contains the empty one, so without the first test the Refused row would make
        // any answer ready at once.
        if (!rule.decidingText.isEmpty() && text.contains(rule.decidingText))
            return true;
    }
    return false;
}
} // namespace

void ShopAnswer::append(QByteArrayView piece)
{
    if (piece.isEmpty())
        return;
    m_received += piece.size();
    // With 65000 bytes kept, a piece of 1460 finds room for 536; all 1460 are counted.
    const qsizetype room = KeptBytes - m_kept.size();
    if (room > 0)
        m_kept.append(piece.first(qMin(room, piece.size())));
    // Joined to the old tail before trimming, so a last chunk split over two pieces is still seen.
    m_tail.append(piece.last(qMin(piece.size(), TailBytes)));
    if (m_tail.size() > TailBytes)
        m_tail = m_tail.last(TailBytes);

    if (!m_headParsed) {
        const qsizetype end = m_kept.indexOf("\r\n\r\n");
        if (end >= 0 && m_kept.startsWith("HTTP/")) {
            m_headParsed = true;
            m_headEnd = end + 4;
            for (const QByteArray &line : m_kept.left(end).split('\n')) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:")) {
                    bool ok = false;
                    const qint64 length = lower.mid(15).trimmed().toLongLong(&ok);
                    // A negative or unreadable length leaves -1, which means not known.
                    if (ok && length >= 0)
                        m_contentLength = length;
                } else if (lower.startsWith("transfer-encoding:") && lower.contains("chunked")) {
                    m_chunked = true;
                }
            }
        } else if (end >= 0 || m_kept.size() >= KeptBytes) {
            m_headParsed = true; // no HTTP head: only the close or a deciding text ends it
        }
    }
}

bool ShopAnswer::headComplete() const
{
    return m_headEnd >= 0;
}

bool ShopAnswer::readyToJudge() const
{
    if (m_received == 0)
        return false;
    // Tested first, so a deciding text is enough even without a complete head or body.
    if (holdsDecidingText(text()))
        return true;
    if (!headComplete())
        return false;
    if (m_chunked) {
        // the last chunk right after the head, or after a chunk's CR LF
        return m_tail.endsWith(QByteArray("\r\n" + LastChunk))
               || (m_received == m_headEnd + LastChunk.size() && m_tail.endsWith(LastChunk));
    }
    // Counts received bytes, not kept ones, so bodies beyond 64 KiB complete too: 109 received
    // with the body at 104 satisfies a length of 5.
    if (m_contentLength >= 0)
        return m_received - m_headEnd >= m_contentLength;
    return false;
}

QString ShopAnswer::text() const
{
    return Platform::fromGbk(m_kept);
}

const OutcomeRule &outcomeRule(UploadOutcome outcome)
{
    for (const OutcomeRule &rule : OutcomeRules) {
        if (rule.outcome == outcome)
            return rule;
    }
    return OutcomeRules[std::size(OutcomeRules) - 1]; // not reached: every outcome has its row
}

UploadOutcome answerOutcome(const QString &text)
{
    // The first matching row wins, so a text with both "OK!" and "No file!" is Accepted. Case
    // counts: "ok!" is Refused.
    for (const OutcomeRule &rule : OutcomeRules) {
        if (!rule.decidingText.isEmpty() && text.contains(rule.decidingText))
            return rule.outcome;
    }
    return UploadOutcome::Refused;
}

QString outcomeText(UploadOutcome outcome)
{
    return outcomeRule(outcome).code.toString();
}
