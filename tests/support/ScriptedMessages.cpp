/*
 * Two callbacks share one list of answers: a box that waits gets its answer as the return value,
 * one that does not gets it through a Reply, either from a zero timer or from closeBox(). Both
 * callbacks hold this, hence the destructor clears them.
 */
#include "ScriptedMessages.h"

#include <QStringList>
#include <QTimer>

ScriptedMessages::ScriptedMessages()
{
    Platform::setMessageAnswerer([this](const Platform::MessageRequest &request) {
        m_shown.append(request);
        if (m_whileShown)
            m_whileShown(request);
        // Taken after the action has run, so the action can still script the answer to the box it
        // sees.
        return nextAnswer();
    });
    Platform::setLaterAnswerer([this](const Platform::MessageRequest &request,
                                      Platform::Reply reply) {
        m_shown.append(request);
        // A held box uses up no scripted answer; closeBox() brings its own.
        if (m_hold) {
            m_open.append(std::move(reply));
            return;
        }
        // later, as a user's click is: never from inside the call that opened the box
        QTimer::singleShot(0, [reply = std::move(reply), answer = nextAnswer()] { reply(answer); });
    });
}

ScriptedMessages::~ScriptedMessages()
{
    Platform::setMessageAnswerer({});
    Platform::setLaterAnswerer({});
}

Platform::Answer ScriptedMessages::nextAnswer()
{
    return m_answers.isEmpty() ? Platform::Answer::Ok : m_answers.takeFirst();
}

void ScriptedMessages::answer(std::initializer_list<Platform::Answer> answers)
{
    m_answers.append(QList<Platform::Answer>(answers));
}

void ScriptedMessages::whileShown(std::function<void(const Platform::MessageRequest &)> action)
{
    m_whileShown = std::move(action);
}

bool ScriptedMessages::closeBox(Platform::Answer answer)
{
    if (m_open.isEmpty())
        return false;
    // Out of the list before the call, since the reply may open another box.
    const Platform::Reply reply = m_open.takeFirst();
    reply(answer);
    return true;
}

QStringList ScriptedMessages::texts() const
{
    QStringList result;
    for (const auto &request : m_shown)
        result << request.text;
    return result;
}
