#include "shell/Web_Form.h"

#include "htmlview/BodySearch.h"
#include "htmlview/HtmlView.h"
#include "platform/EndProgram.h"
#include "platform/Failure.h"
#include "platform/ui/Guard.h"
#include "shell/WindowFrame.h"
#include "shell/Wizard.h"
#include "store/SiteCode.h"
#include "store/Store.h"

#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

Web_Form::Web_Form(Wizard &wizard)
    : SiteStepWindow(u"Web_Form"_s, u"第一步，填写商品信息"_s, 12735), m_wizard(wizard)
{
    Command3 = addButton(u"OK,提交修改!"_s, 120, 1575);
    Command1 = addButton(u"跳过>"_s, 10080, 1575);
    Command2 = addButton(u"退出"_s, 11760, 855);

    Timer1 = new QTimer(this);
    Timer1->setInterval(300);

    connect(Command3, &QPushButton::clicked, this, [this] { submit(); });
    connect(Command1, &QPushButton::clicked, this,
            [this] { Platform::runGuarded([this] { moveToStep2(); }); });
    connect(Command2, &QPushButton::clicked, this, [] { Platform::endProgramNow(); });
    connect(Timer1, &QTimer::timeout, this, [this] { poll(); });
    // a look at a document that is gone may never be answered
    connect(WebBrowser1, &HtmlView::loadFinished, this, [this] { m_looking = false; });
}

QString Web_Form::successText()
{
    return u"OK！将进入下一步！"_s;
}

void Web_Form::load()
{
    if (!runPrologue())
        return;
    WindowFrame::placeClientArea(this, 855, 1035, 12705, 8655);

    OpenStore();
    // From here on every failing step is skipped silently.
    QString code;
    Platform::tolerant([&code] { code = getSiteCode(); });
    if (!isSiteCodeSet(code))
        m_wizard.settingsFromStep1();
    Platform::tolerant(
        [this] { WebBrowser1->navigate(m_wizard.sitePageAddress(u"Goods_All_A.asp"_s)); });
}

void Web_Form::submit()
{
    // Each step is tolerant: without the frame the field stays as it is, and the
    // form is submitted all the same; without the form, polling still starts.
    QPointer<HtmlView> view = WebBrowser1;
    WebBrowser1->copyFrameBodyToValue(u"message"_s, u"productcontent"_s, [view](bool) {
        if (view)
            view->submitForm(u"myform"_s);
    });
    Timer1->start();
}

void Web_Form::poll()
{
    // Only the body of the main document counts; a tick that finds no body to
    // read finds no success text. The page searches its body once per change,
    // not at every tick: answer pages can be large.
    // A page that keeps its renderer busy answers late: one look at a time.
    if (m_looking)
        return;
    m_looking = true;
    WebBrowser1->evaluate(BodySearch::script(successText()), [this](const QVariant &found) {
        m_looking = false;
        if (m_leaving || found.typeId() != QMetaType::Bool || !found.toBool())
            return;
        Platform::runGuarded([this] { moveToStep2(); });
    });
}

void Web_Form::moveToStep2()
{
    m_leaving = true;
    Wizard &wizard = m_wizard;
    wizard.step1ToStep2();
}
