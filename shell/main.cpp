#include "platform/Guard.h"
#include "platform/ProgramFolder.h"
#include "platform/Root.h"
#include "platform/SingleInstance.h"
#include "store/Store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    Platform::allowWebEngineAsRoot();
    QApplication app(argc, argv);
    Platform::takeInstanceLock(Platform::programFolder());

    QWidget form1;
    const bool loaded = Platform::runGuarded([] { OpenStore(); });
    if (!loaded)
        return 0;
    form1.show();
    return app.exec();
}
