#pragma once
// How the upload engine shows what it does: the step-2 window implements this
// with its controls (Label1, Bar1, Command2, Command3) and message boxes; a
// benchmark harness implements it without any window.

#include "platform/Messages.h"

#include <QString>

class UploadReport
{
public:
    virtual ~UploadReport() = default;

    virtual void setStatusText(const QString &text) = 0;                  // Label1
    virtual void setProgressMaximum(int maximum) = 0;                     // Bar1
    virtual void setProgressValue(int value) = 0;                         // Bar1
    virtual void setUploadEnabled(bool enabled) = 0;                      // Command2 "上传"
    virtual void setStopButton(const QString &caption, bool enabled) = 0; // Command3

    // A modal message box; timers and the connection go on while it is open.
    virtual Platform::Answer showMessage(const QString &text, const QString &title = {},
                                         Platform::Buttons buttons = Platform::Buttons::Ok,
                                         Platform::Icon icon = Platform::Icon::None) = 0;

    // Close the step-2 window and show step 3. The engine calls it as the very last
    // thing of a handler: the window may delete the engine (later) in return.
    virtual void leaveForStep3() = 0;
};
