/*
 * Shows the update window and drives an update through three downloads, one after the other: the
 * version file as the window is built, then on request the installer and its signature. m_fetching
 * says which of them the transfer is for, and Inet1_StateChanged picks the next step from it when
 * a transfer ends. The version accepted from the first file is kept, because the installer's
 * signature must cover it. Only after that check does the window start the launcher and end the
 * program.
 */
#include "selfupdate/Update_Form.h"

#include "platform/EndProgram.h"
#include "platform/OpenUrl.h"
#include "platform/StartProgram.h"
#include "platform/Twips.h"
#include "selfupdate/MakerFiles.h"
#include "selfupdate/UpdateFolder.h"
#include "selfupdate/UpdateSignature.h"
#include "selfupdate/Version.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A version file is one line and a signature 129 bytes: anything near this
// size is no such file.
constexpr qint64 SmallFileLimit = 64 * 1024;

int barValue(qint64 n)
{
    // A progress bar counts in int: a body of 3 GiB, 3221225472 bytes, is shown as 2147483647
    // instead of wrapping to a negative value.
    return static_cast<int>(qBound<qint64>(0, n, qint64(std::numeric_limits<int>::max())));
}

} // namespace

Update_Form::Update_Form(QWidget *parent, UpdateFormSettings settings)
    : QDialog(parent), m_settings(std::move(settings))
{
    setWindowTitle(u"程序升级"_s);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    setGeometry(Platform::twipsRect(3795, 2040, 5055, 2205));
    setFixedSize(Platform::twipsSize(5055, 2205));

    Label1 = new CrLabel(this);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Platform::placeInTwips(Label1, 120, 120, 4335, 1095);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Platform::placeInTwips(ProgressBar1, 120, 1320, 4815, 255);

    Command1 = new QPushButton(u"下载更新"_s, this);
    Platform::placeInTwips(Command1, 1200, 1680, 1095, 375);
    Command3 = new QPushButton(u"访问官方网站"_s, this);
    Platform::placeInTwips(Command3, 2400, 1680, 1455, 375);
    Command2 = new QPushButton(u"取消"_s, this);
    Platform::placeInTwips(Command2, 3960, 1680, 975, 375);

    Inet1 = new UpdateTransfer(this);
    Inet1->setTimeout(m_settings.transferTimeoutMs);
    connect(Inet1, &UpdateTransfer::finished, this,
            [this](UpdateTransfer::Outcome outcome, const QString &) { Inet1_StateChanged(outcome); });
    // A body without a declared length reports a maximum of 0, and a bar with the range 0 to 0
    // shows a busy indicator until the real length is known.
    connect(Inet1, &UpdateTransfer::progressMaximumChanged, this,
            [this](qint64 maximum) { ProgressBar1->setMaximum(barValue(maximum)); });
    connect(Inet1, &UpdateTransfer::progressChanged, this,
            [this](qint64 written) { ProgressBar1->setValue(barValue(written)); });

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // On a visible dialog close() leads to done(), where a running transfer is dropped.
    connect(Command2, &QPushButton::clicked, this, [this] { close(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    Form_Load();
}

void Update_Form::done(int result)
{
    // an installer whose signature has not arrived yet is not left behind
    if (Inet1->isRunning() && m_fetching == Fetching::Signature)
        QFile::remove(UpdateFile(MakerFiles::Installer));
    // Stays below the check, which reads the running flag this clears. A dropped transfer sends no
    // finished signal, so the button is enabled here.
    Inet1->abandon();
    Command1->setEnabled(true);
    QDialog::done(result);
}

void Update_Form::Form_Load()
{
    Label1->setText(VersionLabelText());
    m_fetching = Fetching::VersionFile;
    StartDownload(VersionFileAddress(m_settings.makerHost), SmallFileLimit);
}

void Update_Form::StartDownload(const QString &address, qint64 limit)
{
    if (!EnsureUpdateFolder()) {
        Label1->setText(u"无法创建升级文件夹："_s + UpdateFolder());
        return;
    }
    TargetFile = UpdateFile(address.mid(address.lastIndexOf(u'/') + 1));
    // one transfer at a time: the button waits until this one has ended
    if (Inet1->start(address, TargetFile, limit))
        Command1->setEnabled(false);
}

void Update_Form::Inet1_StateChanged(UpdateTransfer::Outcome outcome)
{
    // The transfer has already stopped running when it reports, so a StartDownload below can start
    // the next one; that disables the button again.
    Command1->setEnabled(true);
    switch (outcome) {
    case UpdateTransfer::Outcome::CannotWrite:
        // An installer without its signature cannot be checked, so it is deleted. For the other
        // files a message is enough: the save file left an earlier one as it was.
        if (m_fetching == Fetching::Signature)
            refuseUpdate(u"无法写入文件："_s + TargetFile);
        else
            Label1->setText(u"无法写入文件："_s + TargetFile);
        return;
    case UpdateTransfer::Outcome::Failed:
    case UpdateTransfer::Outcome::ErrorPage:
    case UpdateTransfer::Outcome::TooLarge:
        // A version check that could not reach the host leaves the window as it
        // was; an error page, a body over its limit, or a failed installer
        // download, says so.
        if (m_fetching == Fetching::Signature)
            refuseUpdate(u"升级文件无法验证，已删除，未进行升级！"_s);
        else if (m_fetching == Fetching::Installer || outcome != UpdateTransfer::Outcome::Failed)
            Label1->setText(u"下载失败，请稍后再试！"_s);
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
        QFile::setPermissions(TargetFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                              | QFile::ReadOther);
        // Set before the start, so that the end of the next transfer is handled as the
        // signature's.
        m_fetching = Fetching::Signature;
        StartDownload(InstallerSignatureAddress(m_settings.makerHost), SmallFileLimit);
        break;
    case Fetching::Signature:
        verifyAndHandOver();
        break;
    }
}

void Update_Form::compareVersionFile()
{
    ProgressBar1->setValue(0);
    QFile file(UpdateFile(MakerFiles::VersionFile));
    if (!file.open(QIODevice::ReadOnly)) {
        Label1->setText(u"无法读取文件："_s + file.fileName());
        return;
    }
    const QString published = VersionFileFirstLine(file.readAll());
    // m_publishedVersion then stays empty, and verifyAndHandOver refuses the installer.
    if (!ComparePublishedVersion(published, ProgramMajorVersion, ProgramMinorVersion))
        return; // not a version number: nothing to announce
    // Kept also when it is not newer, since the program's own version may be installed again.
    m_publishedVersion = published;
    if (IsNewerVersion(published))
        Label1->setText(UpgradeNoticeText(published));
}

void Update_Form::verifyAndHandOver()
{
    const QString installerPath = UpdateFile(MakerFiles::Installer);
    QFile installer(installerPath);
    QFile signature(UpdateFile(MakerFiles::Signature));
    // The conditions run from left to right: nothing is opened without an accepted version, and
    // the signature is checked only with both files open.
    const bool verified = !m_publishedVersion.isEmpty() && IsNotOlderVersion(m_publishedVersion)
                       && installer.open(QIODevice::ReadOnly)
                       && signature.open(QIODevice::ReadOnly)
                       && VerifyUpdateSignature(installer, m_publishedVersion,
                                                signature.read(4096), m_settings.publicKey);
    // Closed before refuseUpdate, since Windows does not delete a file that QFile holds open.
    installer.close();
    signature.close();
    if (!verified) {
        refuseUpdate(u"升级文件无法验证，已删除，未进行升级！"_s);
        return;
    }

    QFile::setPermissions(installerPath, QFile::permissions(installerPath) | QFile::ExeOwner
                                             | QFile::ExeGroup | QFile::ExeOther);
    const QString launcher = UpdateFile(LauncherFileName());
    // When the launcher does not start, the program keeps running and the checked installer stays
    // in the folder.
    if (!Platform::startProgram(launcher)) {
        Label1->setText(u"无法启动升级程序："_s + launcher);
        return;
    }
    Platform::endProgramNow();
}

void Update_Form::refuseUpdate(const QString &reason)
{
    QFile::remove(UpdateFile(MakerFiles::Installer));
    QFile::remove(UpdateFile(MakerFiles::Signature));
    Label1->setText(reason);
}

void Update_Form::Command1_Click()
{
    // Must come before m_fetching changes: with the version file still arriving, its end would be
    // taken for the installer's and a signature fetched for it.
    if (Inet1->isRunning())
        return;
    // A program built without the maker's key can verify no installer: it is
    // refused before anything is downloaded.
    if (m_settings.publicKey.size() != UpdatePublicKeySize) {
        refuseUpdate(u"升级文件无法验证，已删除，未进行升级！"_s);
        return;
    }
    m_fetching = Fetching::Installer;
    StartDownload(InstallerAddress(m_settings.makerHost), m_settings.installerLimit);
}

void Update_Form::Command3_Click()
{
    Platform::openInBrowser(ProductPageAddress(m_settings.makerHost));
}
