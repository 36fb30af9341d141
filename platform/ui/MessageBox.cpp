#include "platform/ui/MessageBox.h"

#include <QMessageBox>
#include <QPointer>

namespace Platform {

Answer showMessage(QWidget *parent, const QString &text, const QString &title, Buttons buttons,
                   Icon icon)
{
    const MessageRequest request{text, title.isEmpty() ? programTitle() : title, buttons, icon};
    if (const std::optional<Answer> scripted = scriptedAnswer(request))
        return *scripted;

    // On the heap behind a guard: timers and sockets go on while the box is up,
    // and one of them may close the window that owns it.
    QPointer<QMessageBox> box = new QMessageBox(
        icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon, request.title,
        request.text,
        buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
        parent);
    // A box says what it is given, as the original platform's boxes do: text
    // from outside (a dropped text, a failure's description) is never markup.
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(buttons == Buttons::OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    const int result = box->exec();
    if (!box)
        return Answer::Cancel;
    delete box;
    return result == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void openMessage(QWidget *parent, const MessageRequest &asked, QObject *receiver, Reply answered)
{
    const MessageRequest request{asked.text, asked.title.isEmpty() ? programTitle() : asked.title,
                                 asked.buttons, asked.icon};
    // A scripted answer may come at any time; it is dropped once the receiver is gone.
    QPointer<QObject> alive(receiver);
    if (answerLater(request, [alive, answered](Answer answer) {
            if (alive)
                answered(answer);
        }))
        return;

    auto *box = new QMessageBox(
        request.icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
        request.title, request.text,
        request.buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                             : QMessageBox::Ok,
        parent);
    box->setEscapeButton(request.buttons == Buttons::OkCancel ? QMessageBox::Cancel
                                                              : QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, receiver, [answered](int result) {
        answered(result == QMessageBox::Ok ? Answer::Ok : Answer::Cancel);
    });
    box->open();
}

} // namespace Platform
