/*
 * Provides the common base of the two site page steps. The constructor sets up the window and its
 * page view, and derived classes add their buttons and begin load() with runPrologue(). When that
 * returns false they must stop, because the program is ending.
 */
#include "shell/SiteStepWindow.h"

#include "htmlview/HtmlView.h"
#include "htmlview/PageDialog.h"
#include "platform/EndProgram.h"
#include "platform/SingleInstance.h"
#include "platform/ui/Twips.h"
#include "shell/WindowFrame.h"

#include <QCloseEvent>
#include <QPushButton>

using namespace Qt::StringLiterals;

SiteStepWindow::SiteStepWindow(const QString &name, const QString &title, int viewWidth)
{
    setObjectName(name);
    setWindowTitle(title);
    setWindowIcon(WindowFrame::icon(WindowFrame::IconKind::SitePage));
    // the page's dialogs speak for the program, not for this window
    PageDialog::setProgramIcon(WindowFrame::icon(WindowFrame::IconKind::Upload));
    resize(Platform::twipsSize(12705, 8655));

    WebBrowser1 = new HtmlView(this);
    WebBrowser1->setObjectName(u"WebBrowser1"_s);
    Platform::placeInTwips(WebBrowser1, 0, 0, viewWidth, 8055);
}

QPushButton *SiteStepWindow::addButton(const QString &caption, int left, int width)
{
    // The view ends at 8055 twips and the buttons span 8160 to 8535, inside the window's initial
    // height of 8655.
    auto *button = new QPushButton(caption, this);
    Platform::placeInTwips(button, left, 8160, width, 375);
    return button;
}

bool SiteStepWindow::runPrologue()
{
    if (Platform::anotherInstanceWasRunning()) {
        Platform::endProgramNow();
        return false;
    }
    // Changes the window flags, which hides a visible window, so the prologue belongs before
    // show().
    WindowFrame::removeCloseCommand(this, true);
    return true;
}

void SiteStepWindow::closeEvent(QCloseEvent *event)
{
    event->ignore(); // the frame offers no way to close the window
}
