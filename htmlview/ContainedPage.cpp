#include "htmlview/ContainedPage.h"

#include "htmlview/PageConsole.h"
#include "htmlview/PageDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// From this dialog of one page load on, the box offers to stop the page's dialogs.
constexpr int offerStopFrom = 3;

// A load that the program started but that never began (no form to submit,
// say) stops holding the dialogs back after this long.
constexpr int leaveMs = 5000;

// the engine asks "leave this page?" through the confirm dialog, in this text
QString leaveQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

} // namespace

ContainedPage::ContainedPage(QObject *parent) : QWebEnginePage(parent)
{
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    m_leaveEnd = new QTimer(this);
    m_leaveEnd->setSingleShot(true);
    m_leaveEnd->setInterval(leaveMs);
    connect(m_leaveEnd, &QTimer::timeout, this, [this] { m_leaving = false; });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] { rendererEnded(); });
}

ContainedPage *ContainedPage::of(QWebEnginePage *page)
{
    return qobject_cast<ContainedPage *>(page);
}

void ContainedPage::leaveQuietly()
{
    m_leaving = true;
    m_leaveEnd->start();
}

bool ContainedPage::staysInside(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == "http"_L1 || scheme == "https"_L1 || scheme == "about"_L1
           || scheme == "data"_L1 || scheme == "file"_L1 || scheme == "blob"_L1;
}

bool ContainedPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!staysInside(url) || !QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame))
        return false;
    if (!isMainFrame)
        return true;
    // The page being left has had its say: this comes after its leave question.
    m_leaving = false;
    m_leaveEnd->stop();
    // A new document counts its dialogs afresh and shows them again (the
    // engine's load signals are no measure: a load begun while one is under
    // way reports no start of its own). A move within the page is none.
    const auto whole = [](const QUrl &u) { return u.adjusted(QUrl::RemoveFragment); };
    const bool withinPage =
        url.hasFragment() && whole(url) == whole(this->url()) && type != NavigationTypeReload;
    if (!withinPage) {
        m_dialogs = 0;
        m_stopped = false;
    }
    return true;
}

ContainedPage::Answer ContainedPage::ask(int kind, const QUrl &origin, const QString &text,
                                         const QString &value)
{
    QWidget *view = QWebEngineView::forPage(this);
    QWidget *window = view ? view->window() : nullptr;
    // Nothing is shown for a page whose window is not on the screen, or whose
    // dialogs the user stopped.
    if (m_stopped || !window || !window->isVisible())
        return {};
    ++m_dialogs;
    // The page cannot be used while its box waits; the window can.
    QPointer<QWidget> disabled = view;
    if (m_open++ == 0)
        view->setEnabled(false);
    const PageDialog::Answer answer = PageDialog::ask(PageDialog::Kind(kind), origin, text, value,
                                                      m_dialogs >= offerStopFrom, window);
    if (--m_open == 0 && disabled)
        disabled->setEnabled(true);
    if (answer.stopped)
        m_stopped = true;
    return {true, answer.accepted, answer.value};
}

void ContainedPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    ask(int(PageDialog::Kind::Alert), securityOrigin, msg, {});
}

bool ContainedPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    // the program's own leaving is never asked about
    const bool leave = msg == leaveQuestion();
    if (leave && m_leaving)
        return true;
    const Answer answer = ask(int(PageDialog::Kind::Confirm), securityOrigin,
                              leave ? u"要离开此页吗？您所做的更改可能不会保存。"_s : msg, {});
    // A "leave?" the user was not asked lets the page go; any other confirm so
    // answered is declined.
    return answer.shown ? answer.accepted : leave;
}

bool ContainedPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                     const QString &defaultValue, QString *result)
{
    const Answer answer = ask(int(PageDialog::Kind::Prompt), securityOrigin, msg, defaultValue);
    if (answer.accepted && result)
        *result = answer.value;
    return answer.accepted;
}

void ContainedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                             int lineNumber, const QString &sourceID)
{
    PageConsole::instance().print(sourceID, lineNumber, message);
}

QString ContainedPage::endedPageHtml(const QUrl &address)
{
    QString html = u"<!DOCTYPE html><html><head><meta charset='utf-8'><title>ZEP</title></head>"
                   "<body style='font-family:sans-serif;margin:2em'><h3>此页已停止运行。</h3>"
                   "<p>网页用尽了内存或出了错误，已被关闭。</p>"_s;
    if (address.isValid())
        html += u"<p><a id='reload' href=\""_s
                + address.toString(QUrl::FullyEncoded).toHtmlEscaped()
                + u"\">重新载入此页</a></p>"_s;
    return html + u"</body></html>"_s;
}

void ContainedPage::rendererEnded()
{
    // Written pages of the program's own are written anew by the window; a
    // shop's page gets a page in its place that can load it again.
    const QUrl address = url();
    if (address.scheme() != "http"_L1 && address.scheme() != "https"_L1)
        return;
    // from the event loop: the engine is still reporting the ended renderer
    QTimer::singleShot(0, this, [this, address] { setHtml(endedPageHtml(address)); });
}
