#include "store/ui/Form2.h"

#include "platform/Failure.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "store/SettingsText.h"
#include "store/SiteCode.h"
#include "store/Store.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
QLabel *label(const QString &text, QWidget *parent, int top)
{
    auto *l = new QLabel(text, parent);
    Platform::placeInTwips(l, 120, top, 615, 255);
    return l;
}

QLineEdit *textBox(QWidget *parent, int top)
{
    auto *box = new QLineEdit(parent);
    Platform::placeInTwips(box, 720, top, 4215, 270);
    return box;
}

QPushButton *button(const QString &caption, QWidget *parent, int left)
{
    auto *b = new QPushButton(caption, parent);
    Platform::placeInTwips(b, left, 1200, 735, 375);
    b->setAutoDefault(false); // neither Enter nor Esc answers a button by itself
    b->setDefault(false);
    return b;
}
} // namespace

Form2::Form2(std::function<void()> afterSave, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_afterSave(std::move(afterSave))
{
    setObjectName(u"Form2"_s);
    setWindowTitle(u"设置中心"_s);
    setGeometry(Platform::twipsRect(6135, 4350, 5145, 1725));
    setFixedSize(size());

    label(u"权码："_s, this, 120);
    Text1 = textBox(this, 120);
    label(u"程序："_s, this, 480);
    Text2 = textBox(this, 480);
    label(u"路径："_s, this, 880);
    Text3 = textBox(this, 840);
    Command1 = button(u"确定"_s, this, 2760);
    Command2 = button(u"关闭"_s, this, 3720);

    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Text2);
    setTabOrder(Text2, Text3);
    Text1->setFocus();

    connect(Command1, &QPushButton::clicked, this,
            [this] { Platform::runGuarded([this] { save(); }); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::close);
}

void Form2::load()
{
    Platform::tolerant([] { OpenStore(); });
    // each box on its own: a value that cannot be read leaves its box empty
    const LoadedSiteSettings settings = loadSiteSettings();
    const auto fill = [](QLineEdit *box, const std::optional<QString> &value) {
        if (value)
            box->setText(*value);
    };
    fill(Text1, settings.domain);
    fill(Text2, settings.doUrl);
    fill(Text3, settings.path);
}

void Form2::save()
{
    const QString code = cleanSettingText(Text1->text());
    const QString address = cleanSettingText(Text2->text());
    if (code.isEmpty()) {
        Platform::showMessage(this, u"不能为空！"_s);
        return;
    }
    // A code that names no host would be saved as a success, and every page
    // and upload would then go to "http:///" with no word of why.
    if (!isHostSiteCode(code)) {
        Platform::showMessage(this, u"权码无效！"_s);
        return;
    }
    saveSiteSettings({code, address, Text3->text()});
    Text1->setText(code);
    Platform::showMessage(this, u"修改成功！"_s);
    close();
    if (m_afterSave)
        m_afterSave();
}

void Form2::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the window; only its close box and "关闭" do.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
