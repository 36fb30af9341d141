#pragma once
// The wizard's windows and the moves between them. A window is loaded (made in
// its design state, its load run) once and only shown while it is loaded; a
// closed window is destroyed, and the next load makes it afresh. The store keeps
// all that outlives a window.

#include "upload/UploadEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Form1;
class Web_Form;
class Web2_Form;

struct ShellSettings
{
    UploadSettings upload; // port and timeouts of the picture upload
    quint16 sitePort = 80; // port of the shop's pages
    QString makerHost;     // empty: the build setting
};

class Wizard : public QObject
{
    Q_OBJECT

public:
    explicit Wizard(ShellSettings settings = {}, QObject *parent = nullptr);
    ~Wizard() override;

    // Start-up: loads and shows the step-2 window; a failure of its load is
    // shown with its description and ends the program.
    void start();

    Form1 *form1() const;
    Web_Form *webForm() const;
    Web2_Form *web2Form() const;

    // The moves between the windows, one for each row of the table of moves and
    // in its order (the exits end the program at once and need none). Each is
    // the whole sequence, so a caller does nothing after it: the window it was
    // called from may be closed. A failing load throws to the caller's guard,
    // but where a move says it skips the load.
    void step2BackToStep1();     // Form1 "<上一步"
    void settingsFromStep2();    // Form1 "设置中心"
    void updateFromStep2();      // Form1 "检查更新"
    void step2ToStep3ByMenu();   // Form1 "写入数据", after the engine has stopped
    void step2ToStep3AfterRun(); // Form1, the last file of a run decided: skips a failing load
    void step1ToStep2();         // Web_Form "跳过>", or the shop's success text
    void settingsFromStep1();    // Web_Form's load with no site code set
    void step3BackToStep2();     // Web2_Form "<上一步"
    void step3ToNewStep1();      // Web2_Form "开始新操作"

    // The single steps the moves are made of, for start-up and the tests. Loads
    // throw what the window's load throws; the window stays loaded.
    void loadForm1();
    void showForm1();
    void closeForm1();
    void loadWebForm();
    void showWebForm();
    void closeWebForm();
    void loadWeb2Form();
    void showWeb2Form();
    void closeWeb2Form();

    // The address of a shop page, on the shop's port.
    QString sitePageAddress(const QString &page) const;
    QString makerHost() const;
    const ShellSettings &settings() const { return m_settings; }

private:
    // The two modal windows; they return when closed.
    void showSettings();
    void showUpdate();

    ShellSettings m_settings;
    QPointer<Form1> m_form1;
    QPointer<Web_Form> m_webForm;
    QPointer<Web2_Form> m_web2Form;
};
