#pragma once
// The step-2 window "第二步，批量上传图片", the one the program starts with: the
// folder tree beside the thumbnail page, the upload buttons and the menu bar.
// It shows the upload engine's progress in its controls.

#include "upload/UploadReport.h"

#include <QMainWindow>
#include <QString>

class FolderTree;
class HtmlView;
class QLabel;
class QProgressBar;
class QPushButton;
class UploadEngine;
class Wizard;

class Form1 : public QMainWindow, public UploadReport
{
    Q_OBJECT

public:
    explicit Form1(Wizard &wizard);
    ~Form1() override;

    void load();
    void prepareClose();

    UploadEngine *engine() const { return m_engine; }
    QString Host() const { return m_host; }

    FolderTree *TreeView1 = nullptr;
    HtmlView *WebBrowser1 = nullptr;
    QPushButton *Command4 = nullptr; // <上一步
    QPushButton *Command1 = nullptr; // 反选
    QPushButton *Command2 = nullptr; // 上传
    QPushButton *Command3 = nullptr; // 停止■ / 继续>
    QProgressBar *Bar1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command5 = nullptr; // 退出

    // UploadReport
    void setStatusText(const QString &text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void setUploadEnabled(bool enabled) override;
    void setStopButton(const QString &caption, bool enabled) override;
    void openMessage(const Platform::MessageRequest &request, QObject *engine,
                     Platform::Reply answered) override;
    void leaveForStep3() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void makeMenu();
    QPushButton *button(const QString &caption, int left, int width);

    Wizard &m_wizard;
    UploadEngine *m_engine = nullptr;
    QString m_host;
};
