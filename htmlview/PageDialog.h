#pragma once
// A page's alert, confirm or prompt as a box of the program's own: its title
// and icon, the page's host named above the text, the text shown as plain
// text, buttons 确定 and 取消, and on request a box to stop the page's further
// dialogs. The engine asks for the answer synchronously, so the box waits in
// a loop of its own; but it blocks nothing but the page: the window's own
// buttons stay live, and a window that is closed meanwhile ends the box and
// is deleted only once the box's loop is over.

#include <QDialog>
#include <QIcon>
#include <QUrl>

class QCheckBox;
class QLabel;
class QLineEdit;

class PageDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Kind { Alert, Confirm, Prompt };

    struct Answer
    {
        bool accepted = false;
        QString value;        // the prompt's text
        bool stopped = false; // the user asked for no more dialogs of the page
    };

    // Shows the box over the window and waits for the user, or for the window
    // to close, which cancels it.
    static Answer ask(Kind kind, const QUrl &origin, const QString &text, const QString &value,
                      bool offerStop, QWidget *window);

    // The icon of every page dialog: the program's own, set once by the
    // program's windows.
    static void setProgramIcon(const QIcon &icon);
    static QIcon programIcon();

    // The text that says the page would stop showing dialogs.
    static QString stopText();

private:
    PageDialog(Kind kind, const QUrl &origin, const QString &text, const QString &value,
               bool offerStop, QWidget *window);

    QLineEdit *m_field = nullptr;
    QCheckBox *m_stop = nullptr;
};
