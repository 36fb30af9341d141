// Kestro: the shop owner's batch upload of goods. The program starts with the
// step-2 window; everything else happens in the windows' handlers.

#include "ProjectVersion.h"
#include "htmlview/HtmlView.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"
#include "platform/ui/MessageBox.h"
#include "shell/Wizard.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    HtmlView::prepareProcess();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    // An installed copy's own folder is read-only: the user then works in a
    // program folder of their own.
    Platform::chooseProgramFolder();
    // The program ends only through its exit commands, never by a closed window.
    app.setQuitOnLastWindowClosed(false);
    // One store, one running copy; a folder that others could change, or a
    // store another user's copy has, is refused before anything is read.
    if (Platform::claimProgramFolder(Platform::programFolder())
        == Platform::StartVerdict::Refused) {
        Platform::showMessage(nullptr, Platform::startRefusal());
        return 1;
    }

    Wizard wizard;
    wizard.start();
    return app.exec();
}
