// setup: stands between the main program and the installer of a new version.
// Its one argument, given by the main program, names the installer it checked;
// it keeps no data.

#include "ProjectVersion.h"
#include "launcher/LauncherWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    Launcher::Form1 window({}, app.arguments().value(1));
    window.show();
    return app.exec();
}
