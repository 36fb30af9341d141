#pragma once
// The shop's answer to one upload, gathered piece by piece until it can be
// judged: a shop may send its head and its body in separate packets, and
// judging the first piece alone would record an accepted picture as failed.

#include <QByteArray>
#include <QString>
#include <QStringView>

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
    QByteArray m_tail; // the last bytes received, just enough for the chunked end
    qint64 m_received = 0;
    qsizetype m_headEnd = -1; // offset of the body, once known
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_headParsed = false;
};

// What an upload came to. The shop's answer is tested for the deciding texts
// in the order of the table below; an answer with none of them is refused.
enum class UploadOutcome { Accepted, NoFile, NoPath, Refused };

// One outcome and what the run does with it. This table is the one place where
// the shop's answer rules and their effects on the queue and the window stand.
struct OutcomeRule
{
    UploadOutcome outcome;
    QStringView decidingText; // the text in the answer that decides it; none: any other answer
    QStringView code;         // the outcome's text: "OK!" or the reason code kept on the row
    bool deletesRow;          // the row goes; otherwise the code is recorded as its reason
    QStringView box;          // the message box shown before the run goes on, if any
    QStringView label;        // the status text shown at once, if any
};

inline constexpr OutcomeRule OutcomeRules[] = {
    {UploadOutcome::Accepted, u"OK!", u"OK!", true, {}, u"OK，成功！"},
    {UploadOutcome::NoFile, u"No file!", u"nothing", false, u"您还未选择文件！", {}},
    {UploadOutcome::NoPath, u"No path!", u"no path", false, {}, {}},
    {UploadOutcome::Refused, {}, u"false", false, {}, {}},
};

const OutcomeRule &outcomeRule(UploadOutcome outcome);
UploadOutcome answerOutcome(const QString &text);
QString outcomeText(UploadOutcome outcome); // "OK!" or the reason code
