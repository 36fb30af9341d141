/*
 * Sets up the product data step on top of the shared site page window. The constructor adds the
 * buttons and connects them to the wizard's moves or to the program's end; load() then opens the
 * store and sends the view to the shop's page.
 */
#include "shell/Web2_Form.h"

#include "htmlview/HtmlView.h"
#include "platform/EndProgram.h"
#include "platform/ui/Guard.h"
#include "shell/Wizard.h"
#include "store/Store.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

Web2_Form::Web2_Form(Wizard &wizard)
    : SiteStepWindow(u"Web2_Form"_s, u"第三步，建立商品数据"_s, 12615), m_wizard(wizard)
{
    Command1 = addButton(u"<上一步"_s, 120, 1215);
    Command2 = addButton(u"开始新操作"_s, 10200, 1455);
    Command3 = addButton(u"退出"_s, 11760, 855);

    // this window may be gone before a move ends: the moves hold the wizard only
    connect(Command1, &QPushButton::clicked, this, [this] {
        Wizard &wizard = m_wizard;
        Platform::runGuarded([&wizard] { wizard.step3BackToStep2(); });
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        Wizard &wizard = m_wizard;
        Platform::runGuarded([&wizard] { wizard.step3ToNewStep1(); });
    });
    connect(Command3, &QPushButton::clicked, this, [] { Platform::endProgramNow(); });
}

void Web2_Form::load()
{
    // On false the program is ending, so neither the store nor the page is opened.
    if (!runPrologue())
        return;
    OpenStore();
    WebBrowser1->navigate(m_wizard.sitePageAddress(u"Goods_All_B.asp"_s));
}
