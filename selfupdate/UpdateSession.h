#pragma once
// One opening of the update window, without the window: fetches the published
// version file and, when asked, the installer followed by its signature; checks
// the signature and hands over to the launcher. What it does is shown through
// an UpdateReport.
//
// The policy: no installer is taken by a program built without the maker's
// key; an installer may not be run before its signature is checked; the
// signature must be good for the version published at this opening, and that
// version must be the program's own or a later one. An installer that fails
// any of it is deleted with its signature, and so is one in a folder that
// others could change. The launcher is handed the identity of the file that was
// checked and runs nothing else.

#include "selfupdate/MakerSite.h"
#include "selfupdate/UpdateTransfer.h"

#include <QObject>
#include <QString>

class UpdateReport;

struct UpdateSettings
{
    QString makerHost = MakerHost();              // may carry ":port"
    QByteArray publicKey = makerPublicKey();      // 32 bytes; empty: no installer is taken
    int transferTimeoutMs = 60000;                // silence after which a transfer fails
    qint64 installerLimit = installerSizeLimit(); // bytes; a larger installer is refused
};

class UpdateSession : public QObject
{
    Q_OBJECT

public:
    // `report` must outlive the session.
    UpdateSession(UpdateReport &report, UpdateSettings settings, QObject *parent = nullptr);

    const UpdateSettings &settings() const { return m_settings; }

    // Shows the program's version and starts the version check.
    void start();
    // "下载更新": the installer, then its signature, then the hand-over.
    // Nothing happens while a transfer runs.
    void download();
    // The window closes: a running transfer is dropped and nothing more is
    // reported for it; an installer whose signature has not arrived is deleted.
    void abandon();

private:
    enum class Fetching { VersionFile, Installer, Signature };

    // a body of more than `limit` bytes is refused and not written
    void StartDownload(const QString &address, qint64 limit);
    void onFinished(UpdateTransfer::Outcome outcome);
    void compareVersionFile();
    // what keeps the hand-over from being safe, in the words of the label
    QString handOverProblem() const;
    void verifyAndHandOver();
    // removes what was downloaded for this update and says why
    void refuseUpdate(const QString &reason);

    UpdateReport &m_report;
    UpdateSettings m_settings;
    UpdateTransfer *m_transfer;
    QString m_targetFile;
    // what the running or last transfer fetches: the version file until
    // "下载更新", then the installer followed by its signature
    Fetching m_fetching = Fetching::VersionFile;
    // the first line of the version file fetched at this opening; the installer's
    // signature must cover it
    QString m_publishedVersion;
};
