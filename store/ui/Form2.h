#pragma once
// The settings window "设置中心": the site code, the program address and the
// site path of the settings row. Always shown modally.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class Form2 : public QDialog
{
    Q_OBJECT

public:
    // afterSave runs once a save has closed the window: it loads and shows the
    // step-1 window.
    explicit Form2(std::function<void()> afterSave, QWidget *parent = nullptr);

    // Fills the boxes from the store; every failing step is skipped silently.
    void load();

    QLineEdit *Text1 = nullptr;      // site code
    QLineEdit *Text2 = nullptr;      // program address
    QLineEdit *Text3 = nullptr;      // site path
    QPushButton *Command1 = nullptr; // 确定
    QPushButton *Command2 = nullptr; // 关闭

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void save();

    std::function<void()> m_afterSave;
};
