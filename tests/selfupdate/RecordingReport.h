#pragma once
// An update report without a window: keeps what the session last showed, every
// bar value in order, and the hand-overs it asked for.

#include "selfupdate/UpdateReport.h"

#include <QList>
#include <functional>

class RecordingReport : public UpdateReport
{
public:
    // the controls' state before the session's first report
    QString text;
    int maximum = 100;
    int value = 0;
    bool downloadEnabled = true;

    QList<int> values; // every bar value reported
    int handOvers = 0;
    int calls = 0; // reports of any kind
    // runs after each bar value, as a handler of the window's bar would
    std::function<void(int)> onValue;

    void setStatusText(const QString &t) override
    {
        ++calls;
        text = t;
    }
    void setProgressMaximum(int m) override
    {
        ++calls;
        maximum = m;
    }
    void setProgressValue(int v) override
    {
        ++calls;
        value = v;
        values << v;
        if (onValue)
            onValue(v);
    }
    void setDownloadEnabled(bool enabled) override
    {
        ++calls;
        downloadEnabled = enabled;
    }
    void endForHandOver() override
    {
        ++calls;
        ++handOvers;
    }
};
