#pragma once
// How the update session shows what it does: the update window implements this
// with its controls (Label1, ProgressBar1, Command1); the tests implement it
// with a recorder and no window.

#include <QString>

class UpdateReport
{
public:
    virtual ~UpdateReport() = default;

    virtual void setStatusText(const QString &text) = 0; // Label1; lines separated by CR
    virtual void setProgressMaximum(int maximum) = 0;    // ProgressBar1
    virtual void setProgressValue(int value) = 0;        // ProgressBar1
    virtual void setDownloadEnabled(bool enabled) = 0;   // Command1 "下载更新"

    // The launcher has been started with a verified installer beside it: end
    // the program now. The session calls it as the very last thing it does.
    virtual void endForHandOver() = 0;
};
