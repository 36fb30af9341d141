// setup: stands between the main program and the installer of a new version.
// It reads no arguments and keeps no data.

#include "ProjectVersion.h"
#include "launcher/LauncherWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    Launcher::Form1 window;
    window.show();
    return app.exec();
}
