/*
 * Builds the box for the kind of dialog asked for and turns the user's reply into an Answer. ask()
 * creates the box on the heap, runs a local event loop until the box finishes or is destroyed, and
 * reads its widgets before handing it to deleteLater(). While that loop runs, a WindowHold filters
 * the window's events, so that hiding or deleting the window rejects the box. The icon sits in one
 * static slot, which a box reads as it is built.
 */
#include "htmlview/PageDialog.h"

#include "platform/Messages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QIcon &iconSlot()
{
    static QIcon icon;
    return icon;
}

QString hostOf(const QUrl &origin)
{
    // An address such as a local file's has no host; the label then names the whole address.
    const QString host = origin.host();
    return host.isEmpty() ? origin.toDisplayString() : host;
}

// Keeps the window while a box waits on it: a window closed from the box's
// loop (跳过>, ‹上一步) ends the box, and its deletion waits until the loop is
// over, since the engine's call that the box answers is still on the stack.
class WindowHold : public QObject
{
public:
    WindowHold(QWidget *window, QDialog *box) : m_window(window), m_box(box)
    {
        if (m_window)
            m_window->installEventFilter(this);
    }

    ~WindowHold() override
    {
        // A plain delete sends no DeferredDelete, so the window may be gone already and the
        // pointer null.
        if (!m_window)
            return;
        m_window->removeEventFilter(this);
        if (m_deletionHeld)
            m_window->deleteLater();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        // Returning true swallows the deletion, so the destructor has to ask for it again.
        if (event->type() == QEvent::DeferredDelete) {
            m_deletionHeld = true;
            if (m_box)
                m_box->reject();
            return true;
        }
        // A spontaneous hide comes from the window system, as when minimising, and leaves the box
        // open.
        if (event->type() == QEvent::Hide && !event->spontaneous() && m_box)
            m_box->reject();
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_box;
    bool m_deletionHeld = false;
};

} // namespace

PageDialog::PageDialog(Kind kind, const QUrl &origin, const QString &text, const QString &value,
                       bool offerStop, QWidget *window)
    : QDialog(window)
{
    setObjectName(u"PageDialog"_s);
    setWindowTitle(Platform::programTitle());
    setWindowIcon(programIcon());
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *layout = new QVBoxLayout(this);
    auto *from = new QLabel(u"网页 %1 显示："_s.arg(hostOf(origin)), this);
    from->setTextFormat(Qt::PlainText);
    layout->addWidget(from);
    auto *label = new QLabel(this);
    label->setObjectName(u"text"_s);
    label->setTextFormat(Qt::PlainText); // the page's text is never markup here
    label->setWordWrap(true);
    label->setText(text.left(4000));
    layout->addWidget(label);
    if (kind == Kind::Prompt) {
        m_field = new QLineEdit(value, this);
        layout->addWidget(m_field);
    }
    if (offerStop) {
        m_stop = new QCheckBox(stopText(), this);
        layout->addWidget(m_stop);
    }
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"确定"_s, QDialogButtonBox::AcceptRole);
    if (kind != Kind::Alert)
        buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void PageDialog::setProgramIcon(const QIcon &icon)
{
    iconSlot() = icon;
}

QIcon PageDialog::programIcon()
{
    return iconSlot();
}

QString PageDialog::stopText()
{
    return u"禁止此页再显示对话框"_s;
}

PageDialog::Answer PageDialog::ask(Kind kind, const QUrl &origin, const QString &text,
                                   const QString &value, bool offerStop, QWidget *window)
{
    QPointer<PageDialog> box = new PageDialog(kind, origin, text, value, offerStop, window);
    QEventLoop loop;
    int result = QDialog::Rejected;
    connect(box, &QDialog::finished, &loop, [&loop, &result](int r) {
        result = r;
        loop.quit();
    });
    // The box is a child of the window, so a direct delete of the window takes it along; the loop
    // ends here then, and the null box gives the default Answer, not accepted.
    connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    {
        // The hold ends with this scope, but its deleteLater() only queues the window's deletion,
        // so the box can still be read below.
        WindowHold hold(window, box);
        box->show();
        box->raise();
        box->activateWindow();
        loop.exec();
    }
    Answer answer;
    if (!box)
        return answer;
    answer.accepted = result == QDialog::Accepted;
    // The text is filled in after a cancel too, so accepted decides whether it counts.
    answer.value = box->m_field ? box->m_field->text() : QString();
    answer.stopped = box->m_stop && box->m_stop->isChecked();
    box->hide();
    box->deleteLater();
    return answer;
}
