#pragma once
// Answers the program's message boxes by script and records every box shown.
// Installed for its lifetime; boxes beyond the script are answered OK. A box
// that does not wait (Platform::openMessage) is answered later, on the next
// turn of the event loop, or held open until the test closes it.

#include "platform/Messages.h"

#include <QList>
#include <functional>

class ScriptedMessages
{
public:
    ScriptedMessages();
    ~ScriptedMessages();
    ScriptedMessages(const ScriptedMessages &) = delete;
    ScriptedMessages &operator=(const ScriptedMessages &) = delete;

    // the answers of the next boxes, in order
    void answer(std::initializer_list<Platform::Answer> answers);

    // runs while a waiting box is "open", as a modal box's nested loop would let it
    void whileShown(std::function<void(const Platform::MessageRequest &)> action);

    // Boxes that do not wait stay open from now on, until closeBox().
    void holdOpen(bool hold = true) { m_hold = hold; }
    // the boxes held open, oldest first
    int openBoxes() const { return int(m_open.size()); }
    // Closes the oldest box held open with this answer; false when none is open.
    bool closeBox(Platform::Answer answer = Platform::Answer::Ok);

    const QList<Platform::MessageRequest> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    Platform::Answer nextAnswer();

    QList<Platform::MessageRequest> m_shown;
    QList<Platform::Answer> m_answers;
    QList<Platform::Reply> m_open;
    std::function<void(const Platform::MessageRequest &)> m_whileShown;
    bool m_hold = false;
};
