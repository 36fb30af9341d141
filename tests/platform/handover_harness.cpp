// Stands in for the program at the hand-over: a web page is open (so the web
// engine's helper processes run), then a program is started and this one ends
// at once. Prints the helpers' process ids, one a line, before it hands over.
//   handover_harness PROGRAM [ARGUMENT...]

#include "platform/EndProgram.h"
#include "platform/Root.h"
#include "platform/StartProgram.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

qint64 parentOf(const QString &pid)
{
    QFile stat(u"/proc/"_s + pid + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // pid (comm) state ppid ...: the name may hold blanks, so read after its ')'
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

QList<qint64> descendants(qint64 root)
{
    QList<qint64> found{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (numeric && !found.contains(pid) && found.contains(parentOf(entry))) {
                found << pid;
                grew = true;
            }
        }
    }
    found.removeFirst();
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    Platform::allowWebEngineAsRoot();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;

    QWebEnginePage page;
    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page.setHtml(u"<html><body><p>hand-over</p></body></html>"_s);
    loop.exec();

    for (qint64 pid : descendants(getpid()))
        std::printf("%lld\n", pid);
    std::fflush(stdout);
    if (!Platform::startProgram(args.first(), args.mid(1)))
        return 1;
    Platform::endProgramNow();
    return 0;
}
