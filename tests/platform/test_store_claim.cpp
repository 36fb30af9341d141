// One store, one running copy: the lock beside the store, what a start finds
// planted at the lock paths, program folders that others could change, and
// another user's copy on the same store. Real files, real processes.

#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"

#include "OtherUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Platform::StartVerdict;
using Platform::StoreClaim;

namespace {

QByteArray pathOf(const QString &path)
{
    return QFile::encodeName(path);
}

void writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(::chmod(pathOf(path).constData(), mode), 0);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(pathOf(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// a program folder with a store, its rights as given
QString makeProgramFolder(const QString &folder, mode_t mode = 0700)
{
    QDir().mkpath(folder);
    writeFile(folder + u"/ZEP_Data.mdb"_s, "the user's store");
    ::chmod(pathOf(folder).constData(), mode);
    return folder;
}

// the real program in a program folder of its own
QString copyProgram(const QString &folder)
{
    QDir().mkpath(folder);
    ::chmod(pathOf(folder).constData(), 0700);
    for (const char *name : {"Kestro", "ZEP_Data.mdb", "file.jpg"})
        QFile::copy(QStringLiteral(KESTRO_DIST_DIR "/") + QString::fromLatin1(name),
                    folder + u'/' + QString::fromLatin1(name));
    return folder;
}

// whether some process holds the flock of `path`
bool isLocked(const QString &path)
{
    const int fd = ::open(pathOf(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

QString verdictName(StartVerdict verdict)
{
    switch (verdict) {
    case StartVerdict::Run:
        return u"run"_s;
    case StartVerdict::AnotherInstance:
        return u"another instance"_s;
    case StartVerdict::Refused:
        return u"refused"_s;
    }
    return {};
}

} // namespace

class TestStoreClaim : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_private;

    QString path(const QString &name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ::chmod(pathOf(m_dir->path()).constData(), 0755); // others may pass, not write
        QDir().mkpath(path(u"home/.cache"_s));
        ::chmod(pathOf(path(u"home/.cache"_s)).constData(), 0700);
        m_private = path(u"home/.cache/kestro"_s);
    }

    void firstStartHoldsTheLockBesideTheStore()
    {
        const QString folder = makeProgramFolder(path(u"program"_s));
        auto first = std::make_unique<StoreClaim>(folder, m_private);
        QCOMPARE(verdictName(first->verdict()), u"run"_s);
        QCOMPARE(first->lockFile(), folder + u"/ZEP_Data.mdb.lock"_s);
        QCOMPARE(modeOf(first->lockFile()), mode_t(0600));
        QCOMPARE(readFile(folder + u"/ZEP_Data.mdb"_s), QByteArray("the user's store"));

        // the same folder reached by a link is the same store
        QVERIFY(QFile::link(folder, path(u"by-link"_s)));
        for (const QString &start : {folder, path(u"by-link"_s)}) {
            const StoreClaim second(start, m_private);
            QCOMPARE(verdictName(second.verdict()), u"another instance"_s);
        }
        // the kernel lets the lock go with its holder
        first.reset();
        const StoreClaim third(folder, m_private);
        QCOMPARE(verdictName(third.verdict()), u"run"_s);
    }

    // Something put at a lock path before the first start: the first start
    // runs, the second still ends, and what was planted is left as it was.
    void plantedAtALockPathChangesNothing_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a live lock of another folder") << u"link to live lock"_s;
        QTest::newRow("link to a missing file") << u"dangling link"_s;
        QTest::newRow("empty file of the user's") << u"empty file"_s;
        QTest::newRow("second name of another store's lock") << u"hard link"_s;
        QTest::newRow("a folder") << u"folder"_s;
        QTest::newRow("a pipe") << u"fifo"_s;
        QTest::newRow("another user's file, held") << u"other user's file"_s;
        QTest::newRow("link at the private folder") << u"private link"_s;
    }
    void plantedAtALockPathChangesNothing()
    {
        QFETCH(QString, planted);
        const QString folder = makeProgramFolder(path(u"program"_s));
        const QString elsewhere = makeProgramFolder(path(u"elsewhere"_s));
        QVERIFY(QDir().mkdir(path(u"someone-elses"_s)));
        if (planted == u"private link"_s)
            QVERIFY(QFile::link(path(u"someone-elses"_s), m_private));
        const StoreClaim other(elsewhere, m_private); // the user's copy on another store
        QCOMPARE(verdictName(other.verdict()), u"run"_s);
        const QString lock = folder + u"/ZEP_Data.mdb.lock"_s;
        const QByteArray at = pathOf(lock);
        int held = -1;
        auto release = qScopeGuard([&held] {
            if (held >= 0)
                ::close(held);
        });
        if (planted == u"link to live lock"_s) {
            QVERIFY(QFile::link(other.lockFile(), lock));
        } else if (planted == u"dangling link"_s) {
            QVERIFY(QFile::link(path(u"nothing-here"_s), lock));
        } else if (planted == u"empty file"_s) {
            writeFile(lock, {}, 0644);
        } else if (planted == u"hard link"_s) {
            QCOMPARE(::link(pathOf(other.lockFile()).constData(), at.constData()), 0);
        } else if (planted == u"folder"_s) {
            QVERIFY(QDir().mkdir(lock));
        } else if (planted == u"fifo"_s) {
            QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        } else if (planted == u"other user's file"_s) {
            if (!canActAsOtherUser())
                QSKIP("a file of another user needs root");
            writeFile(lock, {}, 0600);
            QCOMPARE(::chown(at.constData(), OtherUid, OtherGid), 0);
            held = ::open(at.constData(), O_RDONLY | O_CLOEXEC);
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }

        const StoreClaim first(folder, m_private);
        QCOMPARE(verdictName(first.verdict()), u"run"_s);
        QVERIFY(!first.lockFile().isEmpty());
        const StoreClaim second(folder, m_private);
        QCOMPARE(verdictName(second.verdict()), u"another instance"_s);
        // the other store's copy still holds its own lock alone
        QVERIFY(isLocked(other.lockFile()));
        QCOMPARE(verdictName(StoreClaim(elsewhere, m_private).verdict()), u"another instance"_s);
        if (planted == u"link to live lock"_s)
            QCOMPARE(QFile::symLinkTarget(lock), other.lockFile());
        if (planted == u"empty file"_s) {
            // a lock others may open is one they may hold: it is closed to them
            struct stat st;
            QCOMPARE(::stat(at.constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        QVERIFY(QDir(path(u"someone-elses"_s)).isEmpty());
    }

    // Where neither the program folder nor the private folder can hold a lock,
    // the program starts, as it always did; a link in the private folder's
    // place is not followed.
    void noLockAnywhereLetsTheProgramStart()
    {
        const QString folder = makeProgramFolder(path(u"program"_s));
        QVERIFY(QFile::link(path(u"nothing-here"_s), folder + u"/ZEP_Data.mdb.lock"_s));
        QVERIFY(QDir().mkdir(path(u"someone-elses"_s)));
        QVERIFY(QFile::link(path(u"someone-elses"_s), m_private));
        const StoreClaim first(folder, m_private);
        QCOMPARE(verdictName(first.verdict()), u"run"_s);
        QVERIFY(first.lockFile().isEmpty());
        QVERIFY(QDir(path(u"someone-elses"_s)).isEmpty());
    }

    void foldersOthersCouldChangeAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text"); // empty: the start runs
        const QString at = u"，程序不能运行："_s;
        QTest::newRow("the user's own") << u"own"_s << QString();
        QTest::newRow("link to the user's own") << u"link to own"_s << QString();
        QTest::newRow("writable by all") << u"0777"_s << u"程序文件夹可被其他用户修改"_s + at;
        QTest::newRow("writable by the group") << u"0770"_s << u"程序文件夹可被其他用户修改"_s + at;
        QTest::newRow("link to another user's folder")
            << u"link to other"_s << u"程序文件夹是指向其他用户文件夹的链接"_s + at;
        QTest::newRow("another user's folder") << u"other"_s << u"程序文件夹不属于当前用户"_s + at;
    }
    void foldersOthersCouldChangeAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        if (kind.contains(u"other"_s) && !canActAsOtherUser())
            QSKIP("a folder of another user needs root");
        const QString target =
            makeProgramFolder(path(u"target"_s), kind == u"0770"_s           ? 0770
                                                 : kind == u"0777"_s         ? 0777
                                                 : kind.contains(u"other"_s) ? 0777
                                                                             : 0700);
        if (kind.contains(u"other"_s))
            QCOMPARE(::chown(pathOf(target).constData(), OtherUid, OtherGid), 0);
        QString folder = target;
        if (kind.startsWith(u"link"_s)) {
            folder = path(u"kestro"_s);
            QVERIFY(QFile::link(target, folder));
        }
        // the per-user folder is chosen as it is, and nothing is put into it
        const QStringList before = QDir(target).entryList(QDir::AllEntries | QDir::Hidden);
        const bool refused = !text.isEmpty();
        if (refused)
            QCOMPARE(Platform::prepareProgramFolder(path(u"no-own-folder"_s), folder), folder);

        const StoreClaim claim(folder, m_private);
        QCOMPARE(verdictName(claim.verdict()), refused ? u"refused"_s : u"run"_s);
        QCOMPARE(claim.message(), refused ? text + folder : QString());
        if (refused) {
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden), before);
            QCOMPARE(modeOf(target + u"/ZEP_Data.mdb"_s), mode_t(0644));
        }
    }

    // Another user's start on a store that a copy runs on gets one box saying
    // the store is in use.
    void anotherUsersCopyHoldsTheStore()
    {
        if (!canActAsOtherUser())
            QSKIP("acting as another user needs root");
        const QString folder = makeProgramFolder(path(u"theirs"_s), 0700);
        QCOMPARE(::chown(pathOf(folder).constData(), OtherUid, OtherGid), 0);
        QCOMPARE(::chown(pathOf(folder + u"/ZEP_Data.mdb"_s).constData(), OtherUid, OtherGid), 0);
        const QString theirPrivate = path(u"their-cache/kestro"_s);
        QVERIFY(QDir().mkpath(path(u"their-cache"_s)));
        QCOMPARE(::chown(pathOf(path(u"their-cache"_s)).constData(), OtherUid, OtherGid), 0);

        {
            const OtherUserHolding theirs([&] {
                static StoreClaim *claim = new StoreClaim(folder, theirPrivate);
                return claim->verdict() == StartVerdict::Run;
            });
            QVERIFY(theirs.ready());
            QVERIFY(isLocked(folder + u"/ZEP_Data.mdb.lock"_s));
            const StoreClaim mine(folder, m_private);
            QCOMPARE(verdictName(mine.verdict()), u"refused"_s);
            QCOMPARE(mine.message(), u"数据库正被其他用户使用，程序不能运行："_s + folder);
        }
        // once it has ended, the folder is still not this user's
        const StoreClaim later(folder, m_private);
        QCOMPARE(later.message(), u"程序文件夹不属于当前用户，程序不能运行："_s + folder);

        // and the other way round: the other user on this user's running store
        const QString mine = makeProgramFolder(path(u"mine"_s), 0755);
        const StoreClaim running(mine, m_private);
        QCOMPARE(verdictName(running.verdict()), u"run"_s);
        const int theirVerdict =
            runAsOtherUser([&] { return int(StoreClaim(mine, theirPrivate).verdict()); });
        QCOMPARE(theirVerdict, int(StartVerdict::Refused));
        QVERIFY(isLocked(running.lockFile()));
    }

    // A folder others cannot write in is no program folder of theirs: the
    // file system has the last word, found by making a file.
    void writableMeansAFileCanBeMade()
    {
        const QString folder = path(u"read-only"_s);
        QVERIFY(QDir().mkdir(folder));
        ::chmod(pathOf(folder).constData(), 0555);
        if (canActAsOtherUser()) {
            QCOMPARE(runAsOtherUser([&] { return int(Platform::isWritableFolder(folder)); }), 0);
            ::chmod(pathOf(folder).constData(), 0777);
            QCOMPARE(runAsOtherUser([&] { return int(Platform::isWritableFolder(folder)); }), 1);
        } else {
            QVERIFY(!Platform::isWritableFolder(folder));
            ::chmod(pathOf(folder).constData(), 0700);
            QVERIFY(Platform::isWritableFolder(folder));
        }
        QVERIFY(QDir(folder).isEmpty()); // the probe is gone
        ::chmod(pathOf(folder).constData(), 0700);
    }

    // The name an earlier version gave its lock in the runtime folder is
    // predictable; whatever lies there now changes nothing: here a link to a
    // live lock of another folder, which made that version end at once.
    void oldLockNameInTheRuntimeFolderChangesNothing()
    {
        const QString folder = copyProgram(path(u"program"_s));
        const QString runtime = path(u"run"_s);
        QVERIFY(QDir().mkpath(runtime));
        ::chmod(pathOf(runtime).constData(), 0700);
        const QByteArray owner = QFile::encodeName(QDir::cleanPath(folder)) + '\n'
                                 + QByteArray::number(qulonglong(::getuid()));
        const QString oldName =
            u"/Kestro-"_s
            + QString::fromLatin1(
                QCryptographicHash::hash(owner, QCryptographicHash::Sha1).toHex().left(16))
            + u".lock"_s;
        QLockFile live(path(u"live.lock"_s)); // this process's: its pid is alive
        QVERIFY(live.tryLock(0));
        for (const QString &place : {runtime, QDir::tempPath()})
            QFile::link(path(u"live.lock"_s), place + oldName);
        auto unplant = qScopeGuard([&] { QFile::remove(QDir::tempPath() + oldName); });

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(folder + u"/Kestro"_s);
        QVERIFY(program.waitForStarted());
        auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(isLocked(folder + u"/ZEP_Data.mdb.lock"_s)
                                     || program.state() != QProcess::Running,
                                 20000);
        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(live.isLocked());
    }

    // The real program: a second start on the same store ends at once, and
    // leaves the first undisturbed, whatever runtime folder it is given.
    void secondProgramEndsWhateverItsEnvironment_data()
    {
        QTest::addColumn<QByteArray>("runtime"); // of the second start; "-": none
        QTest::newRow("another runtime folder") << QByteArray("other");
        QTest::newRow("no runtime folder") << QByteArray("-");
        QTest::newRow("relative runtime folder") << QByteArray("relative");
    }
    void secondProgramEndsWhateverItsEnvironment()
    {
        QFETCH(QByteArray, runtime);
        const QString folder = copyProgram(path(u"program"_s));
        for (const QString &run : {u"run-first"_s, u"run-other"_s}) {
            QVERIFY(QDir().mkpath(path(run)));
            ::chmod(pathOf(path(run)).constData(), 0700);
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, path(u"run-first"_s));
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(folder + u"/Kestro"_s);
        QVERIFY(first.waitForStarted());
        auto stopFirst = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(isLocked(folder + u"/ZEP_Data.mdb.lock"_s), 20000);

        if (runtime == "-")
            env.remove(u"XDG_RUNTIME_DIR"_s);
        else if (runtime == "other")
            env.insert(u"XDG_RUNTIME_DIR"_s, path(u"run-other"_s));
        else
            env.insert(u"XDG_RUNTIME_DIR"_s, u"run-relative"_s);
        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(m_dir->path());
        second.start(folder + u"/Kestro"_s);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(isLocked(folder + u"/ZEP_Data.mdb.lock"_s));
    }
};

QTEST_GUILESS_MAIN(TestStoreClaim)
#include "test_store_claim.moc"
