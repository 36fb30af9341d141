/*
 * Checks how a program is started: the descriptors and folder it gets, the paths that are refused,
 * and that it outlives its starter while the web engine's helpers do not. FD_RECORDER and
 * HANDOVER_HARNESS name two small programs that do the observing. The recorder leaves its findings
 * as files in a temporary folder, so the tests poll for those files with a timeout.
 */
#include "platform/StartProgram.h"

#include <QTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty: ended() takes that for a process that is gone.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// a process that is gone, or has ended and waits only to be reaped
bool ended(qint64 pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(pid));
    // The state letter follows the name in brackets, which may itself hold a ')', so the last one
    // counts: "812 (sh) Z 1" gives "Z".
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

QString recorder()
{
    return QStringLiteral(FD_RECORDER);
}

// the started program notes its process id and its open descriptors, then
// stays for `seconds`
QStringList recorderArguments(const QTemporaryDir &dir, int seconds)
{
    return {dir.path(), QString::number(seconds)};
}

void stop(const QTemporaryDir &dir)
{
    const qint64 pid = readFile(dir.filePath(u"pid"_s)).trimmed().toLongLong();
    // Without a pid file the number is 0, and kill(0) would signal the test's own process group.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
}

} // namespace

class TestStartProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startedProgramHoldsOnlyTheStandardDescriptors()
    {
        QTemporaryDir dir;
        // open without close-on-exec, as the web engine's own descriptors are
        const int leaked = ::open("/dev/null", O_RDONLY);
        // Were a standard descriptor closed, open() would take its number, and the leak could not
        // be told from 0, 1 or 2.
        QVERIFY(leaked > 2);
        auto closeLeaked = qScopeGuard([leaked] { ::close(leaked); });

        QVERIFY(Platform::startProgram(recorder(), recorderArguments(dir, 0)));
        // The recorder renames the finished list to this name, so once it exists it is complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"fds"_s)), 5000);
        QCOMPARE(readFile(dir.filePath(u"fds"_s)), QByteArray("0\n1\n2\n"));
    }

    void startedProgramRunsInItsFolder()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(u"where"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "here" is a relative name, so it lands beside the script only if that is the working
        // folder; "1:a b" shows that the blank did not split the argument.
        file.write("#!/bin/sh\npwd > here\necho \"$#:$1\" >> here\n");
        // Closing writes out the buffered text, and Linux may refuse to run a file still open for
        // writing.
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));

        QVERIFY(Platform::startProgram(script, {u"a b"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(dir.filePath(u"here"_s)),
                                  QFile::encodeName(QDir(dir.path()).canonicalPath()) + "\n1:a b\n",
                                  5000);
    }

    void whatCannotStartIsReported_data()
    {
        QTest::addColumn<QString>("program");
        // A shell would find this one through PATH; here it must fail.
        QTest::newRow("relative path") << u"sh"_s;
        QTest::newRow("missing") << u"/nonexistent/setup"_s;
        QTest::newRow("folder") << u"/tmp"_s;
        QTest::newRow("not executable") << u"/etc/hostname"_s;
    }
    void whatCannotStartIsReported()
    {
        QFETCH(QString, program);
        QVERIFY(!Platform::startProgram(program));
    }

    // the web engine's helpers end with the program, while what it started runs on
    void noWebEngineHelperOutlivesTheHandOver()
    {
        QTemporaryDir dir;
        // Declared after dir, so it runs first, while the pid file can still be read, and also
        // when a check fails early.
        auto cleanup = qScopeGuard([&dir] { stop(dir); });
        QProcess harness;
        // The recorder stays 60 seconds so that it can still be found running after the helpers
        // have gone.
        const QStringList args = QStringList{recorder()} + recorderArguments(dir, 60);
        harness.start(QStringLiteral(HANDOVER_HARNESS), args);
        QVERIFY(harness.waitForFinished(60000));
        QCOMPARE(harness.exitStatus(), QProcess::NormalExit);
        QCOMPARE(harness.exitCode(), 0);

        QList<qint64> helpers;
        for (const QByteArray &line : harness.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                helpers << line.trimmed().toLongLong();
        }
        // With an empty list the loop below would pass without checking anything.
        QVERIFY2(!helpers.isEmpty(), "the web engine started no helper process");
        for (qint64 pid : helpers)
            QTRY_VERIFY2_WITH_TIMEOUT(ended(pid), qPrintable(u"helper %1 still runs"_s.arg(pid)),
                                      15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"fds"_s)), 5000);
        QCOMPARE(readFile(dir.filePath(u"fds"_s)), QByteArray("0\n1\n2\n"));
        const qint64 started = readFile(dir.filePath(u"pid"_s)).trimmed().toLongLong();
        QVERIFY(started > 0);
        QVERIFY(!ended(started));
    }
};

QTEST_GUILESS_MAIN(TestStartProgram)
#include "test_start_program.moc"
