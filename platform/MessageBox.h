#pragma once
// Message boxes: a text, OK or OK and Cancel, an optional information icon and a
// title, the program's own when none is given. Tests answer them by script.

#include <QString>
#include <functional>

class QWidget;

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

QString programTitle(); // "ZEP管理系统"

// Shows a modal box and returns the user's answer; closing the box by its frame
// answers Cancel. An empty title shows the program's title.
Answer showMessage(QWidget *parent, const QString &text, const QString &title = {},
                   Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Replaces the real boxes; the answerer sees each request with its final title.
// An empty answerer restores the real boxes.
using Answerer = std::function<Answer(const MessageRequest &)>;
void setMessageAnswerer(Answerer answerer);

} // namespace Platform
