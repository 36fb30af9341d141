#include "shell/Wizard.h"

#include "platform/Failure.h"
#include "platform/ui/Guard.h"
#include "selfupdate/MakerSite.h"
#include "selfupdate/ui/Update_Form.h"
#include "shell/Form1.h"
#include "shell/Web2_Form.h"
#include "shell/Web_Form.h"
#include "shell/WindowFrame.h"
#include "store/Store.h"
#include "store/ui/Form2.h"

#include <QUrl>

namespace {

template<typename Window>
void loadWindow(QPointer<Window> &slot, Wizard &wizard)
{
    if (slot)
        return;
    slot = new Window(wizard);
    slot->load();
}

template<typename Window>
void closeWindow(QPointer<Window> &slot)
{
    Window *window = slot;
    slot = nullptr;
    if (!window)
        return;
    window->prepareClose();
    window->hide();
    window->deleteLater();
}

} // namespace

Wizard::Wizard(ShellSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{}

Wizard::~Wizard()
{
    delete m_form1.data();
    delete m_webForm.data();
    delete m_web2Form.data();
}

void Wizard::start()
{
    Platform::runGuarded([this] {
        loadForm1();
        showForm1();
    });
}

Form1 *Wizard::form1() const
{
    return m_form1;
}
Web_Form *Wizard::webForm() const
{
    return m_webForm;
}
Web2_Form *Wizard::web2Form() const
{
    return m_web2Form;
}

void Wizard::loadForm1()
{
    loadWindow(m_form1, *this);
}
void Wizard::loadWebForm()
{
    loadWindow(m_webForm, *this);
}
void Wizard::loadWeb2Form()
{
    loadWindow(m_web2Form, *this);
}

void Wizard::showForm1()
{
    if (m_form1)
        m_form1->show();
}

void Wizard::showWebForm()
{
    if (m_webForm)
        m_webForm->show();
}

void Wizard::showWeb2Form()
{
    if (m_web2Form)
        m_web2Form->show();
}

void Wizard::closeForm1()
{
    closeWindow(m_form1);
}
void Wizard::closeWebForm()
{
    closeWindow(m_webForm);
}
void Wizard::closeWeb2Form()
{
    closeWindow(m_web2Form);
}

// Closing the current window first and then opening the next one is the order
// of every move out of Form1, Web2_Form and Form2; the moves out of Web_Form open
// Form1 first. Once closed, the window a move started in may be deleted by any
// event loop that runs before the move ends (a settings window in step 1's load),
// so the moves use nothing of it.

void Wizard::step2BackToStep1()
{
    closeForm1();
    loadWebForm();
    showWebForm();
}

void Wizard::settingsFromStep2()
{
    showSettings();
}

void Wizard::updateFromStep2()
{
    showUpdate();
}

void Wizard::step2ToStep3ByMenu()
{
    closeForm1();
    loadWeb2Form(); // the menu command has no tolerance: a failing load ends the program
    showWeb2Form();
}

void Wizard::step2ToStep3AfterRun()
{
    closeForm1();
    // the answer handler skips a failing load: step 3 then stands with an empty
    // view rather than leaving no window at all
    Platform::tolerant([this] { loadWeb2Form(); });
    showWeb2Form();
}

void Wizard::step1ToStep2()
{
    loadForm1();
    showForm1();
    closeWebForm();
}

void Wizard::settingsFromStep1()
{
    showSettings();
}

void Wizard::step3BackToStep2()
{
    closeWeb2Form();
    loadForm1();
    showForm1();
}

void Wizard::step3ToNewStep1()
{
    closeWeb2Form();
    loadWebForm();
    showWebForm();
}

void Wizard::showSettings()
{
    // No parent: a move may close the window it was opened from while it is up.
    // A successful save closes the settings window, then opens step 1.
    Form2 form([this] {
        loadWebForm();
        showWebForm();
    });
    form.setWindowIcon(WindowFrame::icon(WindowFrame::IconKind::Settings));
    form.setWindowModality(Qt::ApplicationModal);
    form.load();
    form.exec();
}

void Wizard::showUpdate()
{
    UpdateSettings settings;
    settings.makerHost = makerHost();
    Update_Form form(nullptr, settings);
    form.setWindowIcon(WindowFrame::icon(WindowFrame::IconKind::Update));
    form.setWindowModality(Qt::ApplicationModal);
    form.exec();
}

QString Wizard::sitePageAddress(const QString &page) const
{
    const QString address = SiteUrl(page);
    if (m_settings.sitePort == 80)
        return address;
    QUrl url(address);
    url.setPort(m_settings.sitePort);
    return url.toString();
}

QString Wizard::makerHost() const
{
    return m_settings.makerHost.isEmpty() ? MakerHost() : m_settings.makerHost;
}
