#pragma once
// How the upload engine shows what it does: the step-2 window implements this
// with its controls (Label1, Bar1, Command2, Command3) and message boxes; a
// benchmark harness implements it without any window.

#include "platform/Messages.h"

#include <QString>

class QObject;

class UploadReport
{
public:
    virtual ~UploadReport() = default;

    virtual void setStatusText(const QString &text) = 0;                  // Label1
    virtual void setProgressMaximum(int maximum) = 0;                     // Bar1
    virtual void setProgressValue(int value) = 0;                         // Bar1
    virtual void setUploadEnabled(bool enabled) = 0;                      // Command2 "上传"
    virtual void setStopButton(const QString &caption, bool enabled) = 0; // Command3

    // Opens a message box, modal to the user, and returns at once: nothing
    // waits inside this call. The answer goes to `answered` once the box is
    // closed, later, from the event loop, and never after `engine` is gone.
    virtual void openMessage(const Platform::MessageRequest &request, QObject *engine,
                             Platform::Reply answered) = 0;

    // Close the step-2 window and show step 3, from the event loop once the
    // calling handler has returned: the engine may be deleted by the move.
    virtual void leaveForStep3() = 0;
};
