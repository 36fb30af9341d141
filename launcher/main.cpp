// setup: stands between the main program and the installer of a new version.
// It reads no arguments and keeps no data.

#include "launcher/LauncherWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    Launcher::Form1 window;
    window.show();
    return app.exec();
}
