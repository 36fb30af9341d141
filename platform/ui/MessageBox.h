#pragma once
// Message boxes: a text, shown as plain text whatever it holds, OK or OK and
// Cancel, an optional information icon and a title, the program's own when none
// is given. Tests answer them by script.

#include "platform/Messages.h"

class QObject;

class QWidget;

namespace Platform {

// Shows a modal box and returns the user's answer; closing the box by its frame
// answers Cancel. An empty title shows the program's title.
Answer showMessage(QWidget *parent, const QString &text, const QString &title = {},
                   Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Opens a box modal to its parent window and returns at once. The answer goes to
// `answered` once the box is closed, from the event loop, and never after
// `receiver` is gone; a box whose parent goes first is gone with it, unanswered.
void openMessage(QWidget *parent, const MessageRequest &request, QObject *receiver, Reply answered);

} // namespace Platform
