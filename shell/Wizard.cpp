#include "shell/Wizard.h"

#include "platform/Guard.h"
#include "selfupdate/MakerSite.h"
#include "selfupdate/Update_Form.h"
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
{
}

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

Form1 *Wizard::form1() const { return m_form1; }
Web_Form *Wizard::webForm() const { return m_webForm; }
Web2_Form *Wizard::web2Form() const { return m_web2Form; }

void Wizard::loadForm1() { loadWindow(m_form1, *this); }
void Wizard::loadWebForm() { loadWindow(m_webForm, *this); }
void Wizard::loadWeb2Form() { loadWindow(m_web2Form, *this); }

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

void Wizard::closeForm1() { closeWindow(m_form1); }
void Wizard::closeWebForm() { closeWindow(m_webForm); }
void Wizard::closeWeb2Form() { closeWindow(m_web2Form); }

void Wizard::showSettings()
{
    // No parent: a move may close the window it was opened from while it is up.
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
    UpdateFormSettings settings;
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
