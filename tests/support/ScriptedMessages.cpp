#include "ScriptedMessages.h"

#include <QStringList>

ScriptedMessages::ScriptedMessages()
{
    Platform::setMessageAnswerer([this](const Platform::MessageRequest &request) {
        m_shown.append(request);
        if (m_whileShown)
            m_whileShown(request);
        return m_answers.isEmpty() ? Platform::Answer::Ok : m_answers.takeFirst();
    });
}

ScriptedMessages::~ScriptedMessages()
{
    Platform::setMessageAnswerer({});
}

void ScriptedMessages::answer(std::initializer_list<Platform::Answer> answers)
{
    m_answers.append(QList<Platform::Answer>(answers));
}

void ScriptedMessages::whileShown(std::function<void(const Platform::MessageRequest &)> action)
{
    m_whileShown = std::move(action);
}

QStringList ScriptedMessages::texts() const
{
    QStringList result;
    for (const auto &request : m_shown)
        result << request.text;
    return result;
}
