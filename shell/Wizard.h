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
    UploadSettings upload;  // port and timeouts of the picture upload
    quint16 sitePort = 80;  // port of the shop's pages
    QString makerHost;      // empty: the build setting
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

    // Loads throw what the window's load throws; the window stays loaded.
    void loadForm1();
    void showForm1();
    void closeForm1();
    void loadWebForm();
    void showWebForm();
    void closeWebForm();
    void loadWeb2Form();
    void showWeb2Form();
    void closeWeb2Form();

    // The two modal windows; they return when closed.
    void showSettings();
    void showUpdate();

    // The address of a shop page, on the shop's port.
    QString sitePageAddress(const QString &page) const;
    QString makerHost() const;
    const ShellSettings &settings() const { return m_settings; }

private:
    ShellSettings m_settings;
    QPointer<Form1> m_form1;
    QPointer<Web_Form> m_webForm;
    QPointer<Web2_Form> m_web2Form;
};
