#include "selfupdate/UpdateSession.h"

#include "platform/ProgramFolder.h"
#include "platform/StartProgram.h"
#include "selfupdate/MakerFiles.h"
#include "selfupdate/UpdateFolder.h"
#include "selfupdate/UpdateReport.h"
#include "selfupdate/UpdateSignature.h"
#include "selfupdate/Version.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A version file is one line and a signature 129 bytes: anything near this
// size is no such file.
constexpr qint64 SmallFileLimit = 64 * 1024;

int barValue(qint64 n)
{
    return static_cast<int>(qBound<qint64>(0, n, qint64(std::numeric_limits<int>::max())));
}

QString refusedText()
{
    return u"升级文件无法验证，已删除，未进行升级！"_s;
}

} // namespace

UpdateSession::UpdateSession(UpdateReport &report, UpdateSettings settings, QObject *parent)
    : QObject(parent), m_report(report), m_settings(std::move(settings)),
      m_transfer(new UpdateTransfer(this))
{
    m_transfer->setTimeout(m_settings.transferTimeoutMs);
    connect(m_transfer, &UpdateTransfer::finished, this,
            [this](UpdateTransfer::Outcome outcome, const QString &) { onFinished(outcome); });
    connect(m_transfer, &UpdateTransfer::progressMaximumChanged, this,
            [this](qint64 maximum) { m_report.setProgressMaximum(barValue(maximum)); });
    connect(m_transfer, &UpdateTransfer::progressChanged, this,
            [this](qint64 written) { m_report.setProgressValue(barValue(written)); });
}

void UpdateSession::start()
{
    m_report.setStatusText(versionLabelText());
    m_fetching = Fetching::VersionFile;
    StartDownload(versionFileAddress(m_settings.makerHost), SmallFileLimit);
}

void UpdateSession::download()
{
    if (m_transfer->isRunning())
        return;
    // A program built without the maker's key can verify no installer: it is
    // refused before anything is downloaded.
    if (m_settings.publicKey.size() != UpdatePublicKeySize) {
        refuseUpdate(refusedText());
        return;
    }
    m_fetching = Fetching::Installer;
    StartDownload(installerAddress(m_settings.makerHost), m_settings.installerLimit);
}

void UpdateSession::abandon()
{
    // an installer whose signature has not arrived yet is not left behind
    if (m_transfer->isRunning() && m_fetching == Fetching::Signature)
        QFile::remove(updateFolderFile(MakerFiles::Installer));
    m_transfer->abandon();
    m_report.setDownloadEnabled(true);
}

void UpdateSession::StartDownload(const QString &address, qint64 limit)
{
    if (!ensureUpdateFolder()) {
        m_report.setStatusText(u"无法创建升级文件夹："_s + updateFolder());
        return;
    }
    m_targetFile = updateFolderFile(address.mid(address.lastIndexOf(u'/') + 1));
    // one transfer at a time: the button waits until this one has ended
    if (m_transfer->start(address, m_targetFile, limit))
        m_report.setDownloadEnabled(false);
}

void UpdateSession::onFinished(UpdateTransfer::Outcome outcome)
{
    m_report.setDownloadEnabled(true);
    switch (outcome) {
    case UpdateTransfer::Outcome::CannotWrite:
        if (m_fetching == Fetching::Signature)
            refuseUpdate(u"无法写入文件："_s + m_targetFile);
        else
            m_report.setStatusText(u"无法写入文件："_s + m_targetFile);
        return;
    case UpdateTransfer::Outcome::Failed:
    case UpdateTransfer::Outcome::ErrorPage:
    case UpdateTransfer::Outcome::TooLarge:
        // A version check that could not reach the host leaves the window as it
        // was; an error page, a body over its limit, or a failed installer
        // download, says so.
        if (m_fetching == Fetching::Signature)
            refuseUpdate(refusedText());
        else if (m_fetching == Fetching::Installer || outcome != UpdateTransfer::Outcome::Failed)
            m_report.setStatusText(u"下载失败，请稍后再试！"_s);
        return;
    case UpdateTransfer::Outcome::Complete:
        break;
    }

    switch (m_fetching) {
    case Fetching::VersionFile:
        compareVersionFile();
        break;
    case Fetching::Installer:
        // Nothing may run the installer before its signature has been checked.
        QFile::setPermissions(m_targetFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther);
        m_fetching = Fetching::Signature;
        StartDownload(installerSignatureAddress(m_settings.makerHost), SmallFileLimit);
        break;
    case Fetching::Signature:
        verifyAndHandOver();
        break;
    }
}

void UpdateSession::compareVersionFile()
{
    m_report.setProgressValue(0);
    QFile file(updateFolderFile(MakerFiles::VersionFile));
    if (!file.open(QIODevice::ReadOnly)) {
        m_report.setStatusText(u"无法读取文件："_s + file.fileName());
        return;
    }
    const QString published = versionFileFirstLine(file.readAll());
    if (!comparePublishedVersion(published, ProgramMajorVersion, ProgramMinorVersion))
        return; // not a version number: nothing to announce
    m_publishedVersion = published;
    if (isNewerVersion(published))
        m_report.setStatusText(upgradeNoticeText(published));
}

QString UpdateSession::handOverProblem() const
{
    // The launcher and the installer are run from the update folder: as at the
    // start, no one else may be able to change what is run.
    const Platform::FolderProblem program = Platform::folderProblem(Platform::programFolder());
    if (program != Platform::FolderProblem::None)
        return Platform::folderProblemWords(program, u"程序文件夹"_s) + u"，未进行升级："_s
               + Platform::programFolder();
    const Platform::FolderProblem update = Platform::folderProblem(updateFolder());
    if (update != Platform::FolderProblem::None)
        return Platform::folderProblemWords(update, u"升级文件夹"_s) + u"，未进行升级："_s
               + updateFolder();
    const QString launcher = updateFolderFile(launcherFileName());
    if (QFileInfo::exists(launcher) && !Platform::isUsersOwnFile(launcher))
        return u"升级程序可被其他用户修改，未进行升级："_s + launcher;
    return {};
}

void UpdateSession::verifyAndHandOver()
{
    if (const QString problem = handOverProblem(); !problem.isEmpty()) {
        refuseUpdate(problem);
        return;
    }
    const QString installerPath = updateFolderFile(MakerFiles::Installer);
    QFile installer(installerPath);
    QFile signature(updateFolderFile(MakerFiles::Signature));
    Platform::FileIdentity identity;
    // the file checked is the one read: the launcher is told which it was
    const bool verified = !m_publishedVersion.isEmpty() && isNotOlderVersion(m_publishedVersion)
                          && installer.open(QIODevice::ReadOnly)
                          && (identity = Platform::identityOf(installer.handle())).isValid()
                          && signature.open(QIODevice::ReadOnly)
                          && verifyUpdateSignature(installer, m_publishedVersion,
                                                   signature.read(4096), m_settings.publicKey);
    installer.close();
    signature.close();
    if (!verified) {
        refuseUpdate(refusedText());
        return;
    }

    QFile::setPermissions(installerPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                             | QFile::ExeOther);
    const QString launcher = updateFolderFile(launcherFileName());
    if (!Platform::startProgram(launcher, {identity.toArgument()})) {
        m_report.setStatusText(u"无法启动升级程序："_s + launcher);
        return;
    }
    m_report.endForHandOver();
}

void UpdateSession::refuseUpdate(const QString &reason)
{
    QFile::remove(updateFolderFile(MakerFiles::Installer));
    QFile::remove(updateFolderFile(MakerFiles::Signature));
    m_report.setStatusText(reason);
}
