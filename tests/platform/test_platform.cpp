// The program folder an installed copy works in.

#include "platform/ProgramFolder.h"
#include "selfupdate/MakerFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An installed program folder: the delivered store, the placeholder picture
// and the update launcher.
void makeInstalledFolder(const QString &own, bool withStore = true)
{
    if (withStore)
        writeFile(own + u"/ZEP_Data.mdb"_s, "delivered store");
    writeFile(own + u"/file.jpg"_s, "placeholder");
    writeFile(own + u"/update/setup"_s, "launcher");
    QFile::setPermissions(own + u"/update/setup"_s, QFile::ReadOwner | QFile::WriteOwner
                                                        | QFile::ExeOwner | QFile::ReadOther
                                                        | QFile::ExeOther);
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A user's program folder is made from the installed one on first start.
    void userFolderIsMadeFromTheInstalledOne()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(u"opt/kestro"_s);
        const QString user = dir.filePath(u"home/.local/share/kestro"_s);
        makeInstalledFolder(own);

        QVERIFY(Platform::makeUserProgramFolder(own, user));
        QCOMPARE(readFile(user + u"/ZEP_Data.mdb"_s), QByteArray("delivered store"));
        QCOMPARE(readFile(user + u"/file.jpg"_s), QByteArray("placeholder"));
        QCOMPARE(readFile(user + u"/update/setup"_s), QByteArray("launcher"));
        QVERIFY(QFileInfo(user + u"/update/setup"_s).isExecutable());
        // the user's copy is theirs to write, whatever the installed file allowed
        QFile::setPermissions(own + u"/ZEP_Data.mdb"_s, QFile::ReadOwner | QFile::ReadOther);
        QVERIFY(Platform::makeUserProgramFolder(own, dir.filePath(u"second"_s)));
        QVERIFY(QFileInfo(dir.filePath(u"second/ZEP_Data.mdb"_s)).permissions()
                & QFile::WriteOwner);
    }

    // Only the user may read the store or change the folder: made so on the
    // first start, and a folder an earlier version made is made so too.
    void userFolderIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("madeBefore");
        QTest::newRow("first start") << false;
        QTest::newRow("folder of an earlier version") << true;
    }
    void userFolderIsTheUsersAlone()
    {
        QFETCH(bool, madeBefore);
        QTemporaryDir dir;
        const QString own = dir.filePath(u"own"_s);
        const QString user = dir.filePath(u"user"_s);
        makeInstalledFolder(own);
        QFile::setPermissions(own + u"/ZEP_Data.mdb"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                          | QFile::ExeOther;
        if (madeBefore) {
            QVERIFY(QDir().mkpath(user + u"/update"_s));
            writeFile(user + u"/ZEP_Data.mdb"_s, "the user's settings and queue");
            QFile::setPermissions(user + u"/ZEP_Data.mdb"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            QFile::setPermissions(user, open);
            QFile::setPermissions(user + u"/update"_s, open);
        }
        QVERIFY(Platform::makeUserProgramFolder(own, user));
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                           | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFile::permissions(user), owner);
        QCOMPARE(QFile::permissions(user + u"/update"_s), owner);
        QCOMPARE(QFile::permissions(user + u"/ZEP_Data.mdb"_s),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(readFile(user + u"/ZEP_Data.mdb"_s),
                 madeBefore ? QByteArray("the user's settings and queue")
                            : QByteArray("delivered store"));
        // the installed template stays readable by every user
        QVERIFY(QFile::permissions(own + u"/ZEP_Data.mdb"_s) & QFile::ReadOther);
    }

    // Afterwards the user's store (settings and queue) is kept, across an
    // upgrade that brings a new template, while the program's own files follow
    // the installed ones.
    void userStoreIsKeptAcrossUpgrades()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(u"own"_s);
        const QString user = dir.filePath(u"user"_s);
        makeInstalledFolder(own);
        QVERIFY(Platform::makeUserProgramFolder(own, user));
        writeFile(user + u"/ZEP_Data.mdb"_s, "the user's settings and queue");
        writeFile(user + u"/update/"_s + MakerFiles::VersionFile, "1.1");

        writeFile(own + u"/ZEP_Data.mdb"_s, "next version's store");
        writeFile(own + u"/update/setup"_s, "next version's launcher");
        QVERIFY(Platform::makeUserProgramFolder(own, user));

        QCOMPARE(readFile(user + u"/ZEP_Data.mdb"_s), QByteArray("the user's settings and queue"));
        QCOMPARE(readFile(user + u"/update/setup"_s), QByteArray("next version's launcher"));
        QCOMPARE(readFile(user + u"/update/"_s + MakerFiles::VersionFile), QByteArray("1.1"));
    }

    // Without a delivered store none is made: the program then says the store
    // is missing, as beside the program file.
    void noTemplateMakesNoStore()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(u"own"_s);
        const QString user = dir.filePath(u"user"_s);
        makeInstalledFolder(own, false);
        QVERIFY(Platform::makeUserProgramFolder(own, user));
        QVERIFY(!QFileInfo::exists(user + u"/ZEP_Data.mdb"_s));
        QVERIFY(QFileInfo::exists(user + u"/file.jpg"_s));
    }

    // A copy in a writable folder works there, as it always did; a user
    // folder that cannot be made leaves the program in its own.
    void ownFolderWhenWritable()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(u"own"_s);
        const QString user = dir.filePath(u"user"_s);
        makeInstalledFolder(own);
        QCOMPARE(Platform::prepareProgramFolder(own, user), own);
        QVERIFY(!QFileInfo::exists(user));
        QCOMPARE(QDir(own).entryList(QDir::Files | QDir::Hidden).size(), 2); // no probe left

        writeFile(dir.filePath(u"a-file"_s), "x");
        QVERIFY(!Platform::makeUserProgramFolder(own, dir.filePath(u"a-file/kestro"_s)));
    }

    void userFolderWhenOwnIsReadOnly()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath(u"own"_s);
        const QString user = dir.filePath(u"user"_s);
        makeInstalledFolder(own);
        QFile::setPermissions(own, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                       | QFile::ExeOther);
        const bool writable = Platform::isWritableFolder(own);
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (writable)
            QSKIP("root writes into a read-only folder: this case needs a normal user");
        QFile::setPermissions(own, QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(Platform::prepareProgramFolder(own, user), user);
        QCOMPARE(readFile(user + u"/ZEP_Data.mdb"_s), QByteArray("delivered store"));
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void userFolderFollowsXdgDataHome()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        QCOMPARE(QDir::fromNativeSeparators(Platform::userProgramFolder()),
                 dir.path() + u"/kestro"_s);
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(QDir::fromNativeSeparators(Platform::userProgramFolder()),
                 QDir::homePath() + u"/.local/share/kestro"_s);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
