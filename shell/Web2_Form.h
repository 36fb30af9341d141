#pragma once
// Step 3, "第三步，建立商品数据": the shop's product-data page, on which the owner
// builds the product records from the pictures just uploaded.

#include "shell/SiteStepWindow.h"

class QPushButton;
class Wizard;

class Web2_Form : public SiteStepWindow
{
    Q_OBJECT

public:
    explicit Web2_Form(Wizard &wizard);

    void load();

    QPushButton *Command1 = nullptr; // <上一步
    QPushButton *Command2 = nullptr; // 开始新操作
    QPushButton *Command3 = nullptr; // 退出

private:
    Wizard &m_wizard;
};
