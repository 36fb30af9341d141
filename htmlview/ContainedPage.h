#pragma once
// The page every view of the program shows its documents in: the shop's own
// pages come over plain HTTP, so whatever they hold stays inside the view.
// - Navigations stay in the engine: schemes it does not know are never handed
//   to the desktop's opener, and only web, local and inline documents load.
// - The page's dialogs are the program's own boxes (see PageDialog); from the
//   third of one page load on, a box offers to stop them until the next load.
//   While the program itself leaves the page, the page's "leave this page?"
//   is answered unseen, so that it never stands in the way of a submit.
// - Console messages go to PageConsole, which drops them unless switched on.
// - A renderer that dies leaves the program's own page in the view, with a
//   link that loads the shop's page again.

#include <QWebEnginePage>

class QTimer;

class ContainedPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit ContainedPage(QObject *parent = nullptr);

    // the page of a view, when it is one of ours
    static ContainedPage *of(QWebEnginePage *page);

    // The program is about to leave the document (a load, a submit, a written
    // page): until the next navigation is under way, the page's leave question
    // is answered unseen.
    void leaveQuietly();

    // whether the navigation is one the view carries out itself
    static bool staysInside(const QUrl &url);

    // the page shown after the renderer ended
    static QString endedPageHtml(const QUrl &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    struct Answer
    {
        bool shown = false;
        bool accepted = false;
        QString value;
    };
    Answer ask(int kind, const QUrl &origin, const QString &text, const QString &value);
    void rendererEnded();

    int m_dialogs = 0;      // shown since the last new document
    bool m_stopped = false; // the user stopped this load's dialogs
    bool m_leaving = false;
    int m_open = 0; // boxes waiting at the moment
    QTimer *m_leaveEnd = nullptr;
};
