#pragma once
// Step 1, "第一步，填写商品信息": the shop's product-information page. Its submit
// copies the description frame into the page's form and sends it; the shop's
// success text moves the wizard on to step 2.

#include "shell/SiteStepWindow.h"

class QPushButton;
class QTimer;
class Wizard;

class Web_Form : public SiteStepWindow
{
    Q_OBJECT

public:
    explicit Web_Form(Wizard &wizard);

    void load();

    // The exact text of the shop's answer page that ends step 1.
    static QString successText();

    QPushButton *Command3 = nullptr; // OK,提交修改!
    QPushButton *Command1 = nullptr; // 跳过>
    QPushButton *Command2 = nullptr; // 退出
    QTimer *Timer1 = nullptr;        // the success poll

private:
    void submit();
    void poll();
    void moveToStep2();

    Wizard &m_wizard;
    bool m_leaving = false;
    bool m_looking = false; // a poll's search is on its way
};
