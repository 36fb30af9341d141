/*
 * Logs page console messages when an environment variable is 1, with control characters replaced
 * and the count per minute capped; print() logs whatever take() lets through.
 */
#include "htmlview/PageConsole.h"

#include <QDebug>
#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {

// A page's text must not steer the terminal it is printed on.
QString printable(const QString &text)
{
    QString out = text.left(PageConsole::lineLength);
    // Line breaks and tabs are replaced too, so a message stays on one line.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            c = u'\uFFFD';
    }
    if (text.size() > PageConsole::lineLength)
        out += u'…';
    return out;
}

} // namespace

PageConsole::PageConsole(bool enabled, Clock clock) : m_enabled(enabled), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

bool PageConsole::switchedOn()
{
    return qEnvironmentVariable("KESTRO_PAGE_CONSOLE") == "1"_L1;
}

PageConsole &PageConsole::instance()
{
    // The environment is read at the first call only; later changes have no effect.
    static PageConsole console(switchedOn());
    return console;
}

QStringList PageConsole::take(const QString &source, int line, const QString &message)
{
    if (!m_enabled)
        return {};
    const qint64 now = m_clock();
    // A message opens the window: one opened at 5000 ms still covers 64999, and a message at 65000
    // opens the next.
    if (m_windowStart < 0 || now - m_windowStart >= 60 * 1000) {
        m_windowStart = now;
        m_printed = 0;
    }
    if (m_printed >= linesPerMinute) {
        ++m_dropped;
        return {};
    }
    QStringList lines;
    // The count outlasts its window, so this notice comes with the next message let through,
    // without using up the allowance.
    if (m_dropped > 0) {
        lines << u"page console: %1 messages left out"_s.arg(m_dropped);
        m_dropped = 0;
    }
    ++m_printed;
    lines << u"page console: %1:%2: %3"_s.arg(printable(source)).arg(line).arg(printable(message));
    return lines;
}

void PageConsole::print(const QString &source, int line, const QString &message)
{
    for (const QString &text : take(source, line, message))
        qInfo().noquote() << text;
}
