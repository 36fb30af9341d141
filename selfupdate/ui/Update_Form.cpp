/*
 * Builds the update window and ties it to an update session that does the work. The constructor
 * lays out the controls, creates the session with this window as its report, and starts it. From
 * then on clicks go to the session, and its status, progress and button changes come back through
 * the private UpdateReport overrides. Closing the window passes through done(), which stops the
 * session first.
 */
#include "selfupdate/ui/Update_Form.h"

#include "platform/EndProgram.h"
#include "platform/ui/OpenUrl.h"
#include "platform/ui/Twips.h"

#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

Update_Form::Update_Form(QWidget *parent, UpdateSettings settings) : QDialog(parent)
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

    // UpdateReport is a private base, so the conversion has to happen here inside a member;
    // make_unique() has no access to it.
    UpdateReport &report = *this;
    m_session = std::make_unique<UpdateSession>(report, std::move(settings));

    connect(Command1, &QPushButton::clicked, this, [this] { m_session->download(); });
    connect(Command2, &QPushButton::clicked, this, [this] { close(); });
    connect(Command3, &QPushButton::clicked, this, [this] { command3Clicked(); });

    // Comes last: the session may report at once, and the report methods use the controls created
    // above.
    m_session->start();
}

Update_Form::~Update_Form() = default;

void Update_Form::done(int result)
{
    // close(), the title bar button and Escape all end in QDialog::reject(), which calls done(),
    // so this one call covers them.
    m_session->abandon();
    QDialog::done(result);
}

void Update_Form::command3Clicked()
{
    Platform::openInBrowser(productPageAddress(m_session->settings().makerHost));
}

void Update_Form::setStatusText(const QString &text)
{
    Label1->setText(text);
}

void Update_Form::setProgressMaximum(int maximum)
{
    ProgressBar1->setMaximum(maximum);
}

void Update_Form::setProgressValue(int value)
{
    ProgressBar1->setValue(value);
}

void Update_Form::setDownloadEnabled(bool enabled)
{
    Command1->setEnabled(enabled);
}

void Update_Form::endForHandOver()
{
    Platform::endProgramNow();
}
