#include "launcher/LauncherWindow.h"

#include "platform/EndProgram.h"
#include "platform/ProgramFolder.h"
#include "platform/StartProgram.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "selfupdate/MakerFiles.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Launcher {

Form1::Form1(const QString &folder, const QString &verified, QWidget *parent)
    : QWidget(parent), m_folder(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder),
      m_verified(verified)
{
    setWindowTitle(u"ZEP软件升级"_s);
    // a sizable tool window: small title bar, no taskbar entry, only a close box
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    resize(Platform::twipsSize(4995, 2100));

    Label1 = new QLabel(u"先将主程序退出然后按“继续”，否则会升级失败！"_s, this);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1->setPalette(palette);
    Platform::placeInTwips(Label1, 120, 240, 4815, 855);

    Command1 = new QPushButton(u"继续"_s, this);
    Platform::placeInTwips(Command1, 2640, 1560, 1095, 375);
    Command2 = new QPushButton(u"取消"_s, this);
    Platform::placeInTwips(Command2, 3960, 1560, 855, 375);

    connect(Command1, &QPushButton::clicked, this, [this] { command1Clicked(); });
    connect(Command2, &QPushButton::clicked, this, [] { Platform::endProgramNow(); });
}

QString Form1::installerPath() const
{
    // By its full path, never by a search: a program of the same name elsewhere
    // (the working directory, the search path) must not run in its place.
    return QDir(m_folder).absoluteFilePath(MakerFiles::Installer);
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    Platform::endProgramNow();
}

void Form1::command1Clicked()
{
    const QString installer = installerPath();
    // Only the file the main program checked, still in a folder that no one
    // else can change: a file put in its place since is not run.
    if (Platform::folderProblem(m_folder) != Platform::FolderProblem::None
        || !Platform::isStillUsersFile(installer,
                                       Platform::FileIdentity::fromArgument(m_verified))) {
        Platform::showMessage(this,
                              u"升级文件未经验证或已被更改，未进行升级："_s
                                  + QDir::toNativeSeparators(installer),
                              windowTitle());
        return;
    }
    if (!Platform::startProgram(installer)) {
        // the window stays, so the user can put the installer back or cancel
        Platform::showMessage(this, u"无法启动升级文件："_s + QDir::toNativeSeparators(installer),
                              windowTitle());
        return;
    }
    Platform::endProgramNow();
}

} // namespace Launcher
