#pragma once
// What the update tests put on the maker's host and in the program folder, and
// the texts they expect to see.

#include "platform/ProgramFolder.h"
#include "selfupdate/MakerFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace UpdateTest {

// the files' paths on the maker's host
inline const QByteArray VersionPath = MakerFiles::hostPath(MakerFiles::VersionFile).toLatin1();
inline const QByteArray InstallerPath = MakerFiles::hostPath(MakerFiles::Installer).toLatin1();
inline const QByteArray SignaturePath = MakerFiles::hostPath(MakerFiles::Signature).toLatin1();

// the files' names in the program folder
inline QString updateFile(QLatin1StringView name)
{
    return QStringLiteral("update/") + name;
}

inline QString loadText()
{
    return QStringLiteral("ZEP批量上传商品系统 v1.0");
}

inline QString noticeFor(const QString &latest)
{
    return QStringLiteral("当前版本：ZEP批量上传商品系统 v1.0\r最新版本：ZEP批量上传商品系统 v")
           + latest + QStringLiteral("\r\r请立即升级新版本！");
}

inline QString refusedText()
{
    return QStringLiteral("升级文件无法验证，已删除，未进行升级！");
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// An installer that leaves a mark if anything runs it; padded so its copy
// takes many chunks.
inline QByteArray demoInstaller()
{
    return "#!/bin/sh\ntouch \"$(dirname \"$0\")/installer-ran\"\n#" + QByteArray(5000, 'x') + '\n';
}

// the launcher stand-in records its start, its argument count and its first
// argument, "count:argument"
inline void putTestLauncher(const QString &programFolder)
{
    QDir(programFolder).mkdir(QStringLiteral("update"));
    writeFile(programFolder + QStringLiteral("/update/setup"),
              "#!/bin/sh\necho \"$#:$1\" > \"$(dirname \"$0\")/launcher-started\"\n", true);
}

// What the launcher stand-in was handed: one argument, naming the installer as
// it lies in the update folder now.
inline bool handedTheInstaller(const QString &programFolder)
{
    const QByteArray started = readFile(programFolder + QStringLiteral("/update/launcher-started"));
    return started.startsWith("1:")
           && Platform::isStillUsersFile(
               programFolder + QStringLiteral("/update/") + MakerFiles::Installer,
               Platform::FileIdentity::fromArgument(QString::fromLatin1(started.mid(2).trimmed())));
}

} // namespace UpdateTest
