#pragma once
// Acting on the page dialogs of the program while they wait: a box runs a
// loop of its own inside the engine's call, so the test acts from timers that
// run inside that loop.

#include "htmlview/PageDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

// the page dialog on the screen, if any
inline PageDialog *shownPageDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<PageDialog *>(w);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

inline QStringList buttonTexts(QWidget *box)
{
    QStringList texts;
    for (QAbstractButton *b : box->findChild<QDialogButtonBox *>()->buttons())
        texts << b->text();
    return texts;
}

inline void clickButton(QWidget *box, const QString &text)
{
    for (QAbstractButton *b : box->findChild<QDialogButtonBox *>()->buttons()) {
        if (b->text() == text) {
            b->click();
            return;
        }
    }
}

// Calls action with each box that comes up, once per box.
inline std::unique_ptr<QTimer> onEachPageDialog(std::function<void(PageDialog *)> action)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QTimer *t = timer.get();
    auto last = std::make_shared<QPointer<PageDialog>>();
    QObject::connect(t, &QTimer::timeout, t, [action, last] {
        PageDialog *box = shownPageDialog();
        if (!box || *last == box)
            return;
        *last = box;
        action(box);
    });
    t->start();
    return timer;
}
