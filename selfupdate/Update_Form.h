#pragma once
// The update window "程序升级": shows the program's version, fetches the
// published version file at once and, when the published version is newer,
// an upgrade notice. "下载更新" downloads the installer and its signature and,
// when the signature is good, hands over to the launcher and ends the program.
// Opened modally from the menu item "检查更新"; made anew at every opening.

#include "selfupdate/CrLabel.h"
#include "selfupdate/MakerSite.h"
#include "selfupdate/UpdateTransfer.h"

#include <QDialog>

class QProgressBar;
class QPushButton;

struct UpdateFormSettings
{
    QString makerHost = MakerHost();       // may carry ":port"
    QByteArray publicKey = MakerPublicKey(); // 32 bytes; empty: no installer is taken
    int transferTimeoutMs = 60000; // silence after which a transfer fails
    qint64 installerLimit = InstallerSizeLimit(); // bytes; a larger installer is refused
};

class Update_Form : public QDialog
{
    Q_OBJECT

public:
    explicit Update_Form(QWidget *parent = nullptr, UpdateFormSettings settings = {});

    // Closing the window in any state abandons a running transfer.
    void done(int result) override;

    CrLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Command1 = nullptr; // 下载更新
    QPushButton *Command3 = nullptr; // 访问官方网站
    QPushButton *Command2 = nullptr; // 取消

private:
    enum class Fetching { VersionFile, Installer, Signature };

    void Form_Load();
    // a body of more than `limit` bytes is refused and not written
    void StartDownload(const QString &address, qint64 limit);
    void Inet1_StateChanged(UpdateTransfer::Outcome outcome);
    void Command1_Click();
    void Command3_Click();

    void compareVersionFile();
    void verifyAndHandOver();
    // removes what was downloaded for this update and says why on the label
    void refuseUpdate(const QString &reason);

    UpdateFormSettings m_settings;
    UpdateTransfer *Inet1 = nullptr;
    QString TargetFile;
    // what the running or last transfer fetches: the version file until
    // "下载更新", then the installer followed by its signature
    Fetching m_fetching = Fetching::VersionFile;
    // the first line of the version file fetched at this opening; the installer's
    // signature must cover it
    QString m_publishedVersion;
};
