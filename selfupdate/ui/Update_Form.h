#pragma once
// The update window "程序升级": its controls show what the update session does
// (the version check at once, then the download and the hand-over that
// "下载更新" starts). Opened modally from the menu item "检查更新"; made anew at
// every opening.

#include "selfupdate/UpdateReport.h"
#include "selfupdate/UpdateSession.h"
#include "selfupdate/ui/CrLabel.h"

#include <QDialog>

#include <memory>

class QProgressBar;
class QPushButton;

class Update_Form : public QDialog, private UpdateReport
{
    Q_OBJECT

public:
    explicit Update_Form(QWidget *parent = nullptr, UpdateSettings settings = {});
    ~Update_Form() override;

    // Closing the window in any state abandons a running transfer.
    void done(int result) override;

    CrLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Command1 = nullptr; // 下载更新
    QPushButton *Command3 = nullptr; // 访问官方网站
    QPushButton *Command2 = nullptr; // 取消

private:
    void command3Clicked();

    void setStatusText(const QString &text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void setDownloadEnabled(bool enabled) override;
    void endForHandOver() override;

    // last, so that it goes before the controls it reports to
    std::unique_ptr<UpdateSession> m_session;
};
