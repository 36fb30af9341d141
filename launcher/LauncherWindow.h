#pragma once
// The launcher's one window "ZEP软件升级": asks the user to close the main
// program, then starts the installer that lies beside the launcher.

#include <QString>
#include <QWidget>

class QCloseEvent;
class QLabel;
class QPushButton;

namespace Launcher {

class Form1 : public QWidget
{
    Q_OBJECT

public:
    // `folder` holds the installer: the launcher's own folder unless a test
    // gives another. `verified` is the installer the main program checked and
    // handed over (see Platform::FileIdentity); nothing else is run.
    explicit Form1(const QString &folder = {}, const QString &verified = {},
                   QWidget *parent = nullptr);

    // full path of the installer that "继续" starts
    QString installerPath() const;

    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr; // 继续
    QPushButton *Command2 = nullptr; // 取消

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void command1Clicked();

    QString m_folder;
    QString m_verified;
};

} // namespace Launcher
