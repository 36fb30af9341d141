#pragma once
// What a message box says and what it can answer, without the box itself: core
// code that asks the user something (the upload engine, through its report)
// speaks this vocabulary; platform/ui/MessageBox.h shows it.

#include <QString>
#include <functional>
#include <optional>

namespace Platform {

enum class Buttons { Ok, OkCancel };
enum class Icon { None, Information };
enum class Answer { Ok, Cancel };

struct MessageRequest
{
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
};

QString programTitle(); // "ZEP管理系统", the title of a box that gives none

// Tests answer boxes by script: the answerer sees each request with its final
// title. An empty answerer restores the real boxes.
using Answerer = std::function<Answer(const MessageRequest &)>;
void setMessageAnswerer(Answerer answerer);

// The scripted answer to a request, or nothing while the real boxes are in force.
std::optional<Answer> scriptedAnswer(const MessageRequest &request);

// A box that does not wait: it is opened, the caller goes on, and the answer
// comes back later through a reply, from the event loop.
using Reply = std::function<void(Answer)>;

// Tests answer such boxes by script too, when they choose: the answerer keeps
// the reply and calls it later, on purpose never from inside the opening call.
using LaterAnswerer = std::function<void(const MessageRequest &, Reply)>;
void setLaterAnswerer(LaterAnswerer answerer);

// Hands the request to the scripted answerer; false while the real boxes are in force.
bool answerLater(const MessageRequest &request, Reply reply);

} // namespace Platform
