/*
 * Keeps the two scripted answerers, one for boxes that wait and one for those that do not; while
 * either is empty, its lookup reports that nothing was answered.
 */
#include "platform/Messages.h"

using namespace Qt::StringLiterals;

namespace Platform {

namespace {
Answerer &answerer()
{
    static Answerer a;
    return a;
}
LaterAnswerer &laterAnswerer()
{
    static LaterAnswerer a;
    return a;
}
} // namespace

QString programTitle()
{
    return u"ZEP管理系统"_s;
}

void setMessageAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

std::optional<Answer> scriptedAnswer(const MessageRequest &request)
{
    if (!answerer())
        return std::nullopt;
    return answerer()(request);
}

void setLaterAnswerer(LaterAnswerer a)
{
    laterAnswerer() = std::move(a);
}

// On false the reply has not been called, and a caller that moved its own in no longer has it.
bool answerLater(const MessageRequest &request, Reply reply)
{
    if (!laterAnswerer())
        return false;
    laterAnswerer()(request, std::move(reply));
    return true;
}

} // namespace Platform
