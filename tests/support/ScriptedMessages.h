#pragma once
// Answers the program's message boxes by script and records every box shown.
// Installed for its lifetime; boxes beyond the script are answered OK.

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
    // runs while a box is "open", as a modal box's nested loop would let it
    void whileShown(std::function<void(const Platform::MessageRequest &)> action);

    const QList<Platform::MessageRequest> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    QList<Platform::MessageRequest> m_shown;
    QList<Platform::Answer> m_answers;
    std::function<void(const Platform::MessageRequest &)> m_whileShown;
};
