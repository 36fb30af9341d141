#pragma once
// What becomes of the console messages of the pages the views show. They are
// dropped: a page writing in a loop wrote gigabytes to the program's error
// output in seconds. For looking into a shop's page, KESTRO_PAGE_CONSOLE=1
// prints them, at most a hundred lines a minute, each cut to a thousand
// characters with control characters made visible, and says how many it left
// out once it prints again.

#include <QString>
#include <QStringList>
#include <functional>

class PageConsole
{
public:
    static constexpr int linesPerMinute = 100;
    static constexpr int lineLength = 1000;

    // milliseconds on a clock that only goes forward
    using Clock = std::function<qint64()>;

    explicit PageConsole(bool enabled, Clock clock = {});

    // whether KESTRO_PAGE_CONSOLE=1 is set
    static bool switchedOn();
    // the one console of the process, shared by every view
    static PageConsole &instance();

    // The lines to print for one message: none, the line, or first the note of
    // how many were left out since the last one printed.
    QStringList take(const QString &source, int line, const QString &message);

    // prints what take() gives
    void print(const QString &source, int line, const QString &message);

private:
    bool m_enabled;
    Clock m_clock;
    qint64 m_windowStart = -1;
    int m_printed = 0;
    qint64 m_dropped = 0;
};
