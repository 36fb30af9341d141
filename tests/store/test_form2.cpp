/*
 * Checks the settings window: how typed text is cleaned, how the window is laid out, and what
 * reaches the store. A save takes the code through cleaning, then refuses an empty one or one that
 * names no host. After that it stores the row, shows a message, closes the window and runs the
 * callback, and the tests pin down that order. Tests that touch the store first make a program
 * folder, since the form loads from and saves to whatever folder is current. Tests of the bare
 * window need none. Results are read back from the store by SQL, not from the form.
 */
#include "store/SettingsText.h"
#include "store/Store.h"
#include "store/ui/Form2.h"

#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The fields stand in the order of the select in storedRow(), which fills them by position.
struct Row
{
    QString domain, doUrl, path;
};

// Reads the row past the form. A missing row gives three empty strings, the same as a row with
// empty columns.
Row storedRow()
{
    QSqlQuery q = runStatement(u"select domain, do_url, path from web where id='web'"_s);
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}
// The settings window opened on a fresh program folder, its messages answered
// by script and its saves counted.
struct SettingsRig
{
    // Members are destroyed from the last to the first, so the form goes before the messages and
    // the folder it uses.
    ProgramFolderFixture folder;
    ScriptedMessages messages;
    // Counts runs of the callback given to the form. It must stay 0 whenever a save is refused.
    int afterSave = 0;
    std::unique_ptr<Form2> form;

    // Loads before showing, so the boxes hold the stored values when the window appears. The rig
    // keeps the form, and a second call would replace it and leave the earlier reference dangling.
    Form2 &open()
    {
        // The callback holds the address of the rig, so the rig must stay where it was made while
        // the form lives.
        form = std::make_unique<Form2>([this] { ++afterSave; });
        form->load();
        form->show();
        return *form;
    }
};

} // namespace

class TestForm2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleaning_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("spaces only") << u"   "_s << u""_s;
        QTest::newRow("scheme only, any case") << u"HtTp://"_s << u""_s;
        QTest::newRow("blanks at both ends") << u"  12 34  "_s << u"12 34"_s;
        QTest::newRow("upper case") << u"WWW.Shop.CN"_s << u"www.shop.cn"_s;
        QTest::newRow("scheme in the middle") << u"12HTTP://34"_s << u"1234"_s;
        QTest::newRow("every occurrence") << u"http://a http://b"_s << u"a b"_s;
        QTest::newRow("one pass does not rejoin") << u"hthttp://tp://x"_s << u"http://x"_s;
        QTest::newRow("apostrophe") << u"o'neil"_s << u"o'neil"_s;
        // Trimming takes away spaces and no other white space.
        QTest::newRow("tab is not a blank") << u"\t1\t"_s << u"\t1\t"_s;
    }
    void cleaning()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(cleanSettingText(typed), saved);
    }

    void loadShowsTheStoredRow()
    {
        ProgramFolderFixture folder;
        // Capitals and the apostrophe must come back as stored, because cleaning belongs to saving
        // and not to loading.
        folder.setSettings(u"34273427"_s, u"Prog'"_s, u"/Shop/"_s);
        Form2 form({});
        form.load();
        QCOMPARE(form.Text1->text(), u"34273427"_s);
        QCOMPARE(form.Text2->text(), u"Prog'"_s);
        QCOMPARE(form.Text3->text(), u"/Shop/"_s);
    }

    void loadToleratesAMissingStoreOrRow()
    {
        {
            // The argument false leaves the folder without a store file. The block ends this
            // folder before the next one is made.
            ProgramFolderFixture folder(false);
            Form2 form({});
            form.load();
            QVERIFY(form.Text1->text().isEmpty() && form.Text3->text().isEmpty());
        }
        ProgramFolderFixture folder;
        // Here the store opens but the select finds nothing, which must leave the boxes empty as
        // well.
        folder.exec(u"delete from web"_s);
        Form2 form({});
        form.load();
        QVERIFY(form.Text1->text().isEmpty());
    }

    void frame()
    {
        // The window is neither loaded nor shown, so what is checked comes from the constructor
        // alone.
        Form2 form({});
        QCOMPARE(form.windowTitle(), u"设置中心"_s);
        const Qt::WindowFlags flags = form.windowFlags();
        // Window types share bits, and Qt::Tool contains those of Qt::Dialog and Qt::Popup. The
        // whole masked type is compared, as a test for single bits could match another type.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool); // no taskbar entry
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // 15 twips a pixel at 96 DPI
        QCOMPARE(form.geometry(), QRect(409, 290, 343, 115));
        // Equal limits mean a window that cannot be resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("control"); // a box or button, or a label by its text
        QTest::addColumn<QRect>("placement"); // pixels at 96 DPI
        QTest::newRow("code label") << u"权码："_s << QRect(8, 8, 41, 17);
        QTest::newRow("code") << u"Text1"_s << QRect(48, 8, 281, 18);
        QTest::newRow("program label") << u"程序："_s << QRect(8, 32, 41, 17);
        QTest::newRow("program") << u"Text2"_s << QRect(48, 32, 281, 18);
        // This label lies 3 pixels below the top of its box, 59 against 56, while the other two
        // are level with theirs.
        QTest::newRow("path label") << u"路径："_s << QRect(8, 59, 41, 17);
        QTest::newRow("path") << u"Text3"_s << QRect(48, 56, 281, 18);
        QTest::newRow("save") << u"Command1"_s << QRect(184, 80, 49, 25);
        QTest::newRow("close") << u"Command2"_s << QRect(248, 80, 49, 25);
    }
    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QRect, placement);
        Form2 form({});
        const QHash<QString, QWidget *> named{{u"Text1"_s, form.Text1},
                                              {u"Text2"_s, form.Text2},
                                              {u"Text3"_s, form.Text3},
                                              {u"Command1"_s, form.Command1},
                                              {u"Command2"_s, form.Command2}};
        // Gives null for a label's caption, which the loop then looks for. A row that matches
        // neither way leaves null and fails the check after the loop.
        QWidget *widget = named.value(control);
        for (QLabel *label : form.findChildren<QLabel *>()) {
            if (label->text() == control)
                widget = label;
        }
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), placement);
    }

    void focusOrder()
    {
        ProgramFolderFixture folder;
        Form2 form({});
        form.load();
        form.show();
        // Until the window is active the application has no focus widget to compare.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), form.Text1);
        // Tab goes from the code straight to the two buttons and then to the other boxes, so the
        // order differs from the layout. The casts give the list one element type.
        for (QWidget *next :
             {static_cast<QWidget *>(form.Command1), static_cast<QWidget *>(form.Command2),
              static_cast<QWidget *>(form.Text2), static_cast<QWidget *>(form.Text3),
              static_cast<QWidget *>(form.Text1)}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void enterAndEscAnswerNoButton_data()
    {
        QTest::addColumn<int>("key");
        // The keypad's Enter and the main Return are separate key codes, so both need a row.
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void enterAndEscAnswerNoButton()
    {
        QFETCH(int, key);
        SettingsRig rig;
        Form2 &form = rig.open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A save set off by mistake would show: 12345678 decodes to "-5a3961", a name that starts
        // with a hyphen, and would bring up the refusal message.
        form.Text1->setText(u"12345678"_s);
        // Each box gets the key while it has the focus, as a default button would answer from all
        // of them.
        for (QLineEdit *box : {form.Text1, form.Text2, form.Text3}) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key(key));
        }
        QVERIFY(form.isVisible());
        QVERIFY(rig.messages.shown().isEmpty());
        QCOMPARE(rig.afterSave, 0);
        QCOMPARE(storedRow().domain, u""_s);
    }

    void saveCleansAndKeepsThePathAsTyped()
    {
        SettingsRig rig;
        Form2 &form = rig.open();
        form.Text1->setText(u" HTTP://34273427 "_s);
        form.Text2->setText(u"Http://WWW.Maker'.CN/"_s);
        form.Text3->setText(u" /My Shop's/ "_s);
        // Taken while the message is up, to show that the cleaned code is put back into its box
        // before that.
        QString codeWhileShown;
        // Runs inside the click below, at the moment the message is shown. At that point the
        // window is still open and the callback has not run.
        rig.messages.whileShown([&](const Platform::MessageRequest &) {
            codeWhileShown = form.Text1->text();
            QVERIFY(form.isVisible()); // it closes once the message is gone
            QCOMPARE(rig.afterSave, 0);
        });
        form.Command1->click();
        QCOMPARE(rig.messages.texts(), QStringList{u"修改成功！"_s});
        QCOMPARE(rig.messages.shown().first().title, u"ZEP管理系统"_s);
        QCOMPARE(codeWhileShown, u"34273427"_s);
        QVERIFY(!form.isVisible());
        QCOMPARE(rig.afterSave, 1);
        const Row row = storedRow();
        QCOMPARE(row.domain, u"34273427"_s);
        // Cleaning lowers the case and cuts the scheme but leaves the apostrophe and the final
        // slash.
        QCOMPARE(row.doUrl, u"www.maker'.cn/"_s);
        // The path is exempt from cleaning: its capitals and the spaces at both ends are stored.
        QCOMPARE(row.path, u" /My Shop's/ "_s);
    }

    void emptyCodeSavesNothing()
    {
        SettingsRig rig;
        rig.folder.setSettings(u"11111111"_s, u"a"_s, u"/"_s);
        Form2 &form = rig.open();
        form.Text1->setText(u"  http://  "_s);
        form.Text3->setText(u"/changed/"_s);
        form.Command1->click();
        QCOMPARE(rig.messages.texts(), QStringList{u"不能为空！"_s});
        QVERIFY(form.isVisible());
        // A refused save leaves the box as typed, where a successful one shows the cleaned text.
        QCOMPARE(form.Text1->text(), u"  http://  "_s);
        QCOMPARE(rig.afterSave, 0);
        // The changed path must not slip through: a refusal holds back the whole row.
        QCOMPARE(storedRow().path, u"/"_s);
    }

    // Each row is not empty after cleaning, so it gets past the first check and fails on the host.
    // For example 34535334 decodes to "a..a", 5334 to ".a" and 34273453 to "aka.".
    void codeThatNamesNoHostSavesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("host name typed as the code") << u"shop.example.cn"_s;
        QTest::newRow("host name with the scheme") << u"HTTP://Shop.Example.CN"_s;
        QTest::newRow("digits and a letter") << u"3427342a"_s;
        // Cleaning trims the ends alone, so the inner space stays and the code is not numeric.
        QTest::newRow("blank inside") << u"3427 3427"_s;
        QTest::newRow("one digit, decodes to nothing") << u"3"_s;
        QTest::newRow("dots only") << u"5353"_s;
        QTest::newRow("empty label") << u"34535334"_s;
        QTest::newRow("starts with a dot") << u"5334"_s;
        QTest::newRow("ends with a dot") << u"34273453"_s;
        QTest::newRow("negative groups: -17-17-17-17") << u"00000000"_s;
        QTest::newRow("label ends with a hyphen") << u"3454533427"_s;
        QTest::newRow("label starts with a hyphen") << u"34535434"_s;
        QTest::newRow("label of 64") << u"34"_s.repeated(64);
        // Three labels of 63 with their dots make 192 characters, and 62 more make 254, one above
        // the limit.
        QTest::newRow("254 in all")
            << QString(u"34"_s.repeated(63) + u"53"_s).repeated(3) + u"34"_s.repeated(62);
    }
    void codeThatNamesNoHostSavesNothing()
    {
        QFETCH(QString, typed);
        SettingsRig rig;
        // Known values in all three columns, so a partial save would show in any of them.
        rig.folder.setSettings(u"11111111"_s, u"a"_s, u"/"_s);
        Form2 &form = rig.open();
        form.Text1->setText(typed);
        form.Text2->setText(u"changed"_s);
        form.Text3->setText(u"/changed/"_s);
        form.Command1->click();
        QCOMPARE(rig.messages.texts(), QStringList{u"权码无效！"_s});
        QCOMPARE(rig.messages.shown().first().title, u"ZEP管理系统"_s);
        QVERIFY(form.isVisible());
        QCOMPARE(form.Text1->text(), typed);
        QCOMPARE(rig.afterSave, 0);
        const Row row = storedRow();
        QCOMPARE(row.domain, u"11111111"_s);
        QCOMPARE(row.doUrl, u"a"_s);
        QCOMPARE(row.path, u"/"_s);
    }

    void codeThatNamesAHostIsSaved_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("127.0.0.1") << u"181924531753175318"_s << u"181924531753175318"_s;
        // Saving asks for a host name, not for a least length: the trimmed code 34 decodes to "a".
        QTest::newRow("two digits, one letter") << u" 34 "_s << u"34"_s;
        // The group 56 stands for no single character and decodes to the number 39, so the name is
        // "a39ak", which is a valid host.
        QTest::newRow("groups outside the table") << u"34563427"_s << u"34563427"_s;
        // 192 characters and 61 more make 253, the longest name accepted.
        QTest::newRow("labels of 63, 253 in all")
            << QString(u"34"_s.repeated(63) + u"53"_s).repeated(3) + u"34"_s.repeated(61)
            << QString(u"34"_s.repeated(63) + u"53"_s).repeated(3) + u"34"_s.repeated(61);
    }
    void codeThatNamesAHostIsSaved()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        SettingsRig rig;
        Form2 &form = rig.open();
        form.Text1->setText(typed);
        form.Command1->click();
        QCOMPARE(rig.messages.texts(), QStringList{u"修改成功！"_s});
        QCOMPARE(rig.afterSave, 1);
        QCOMPARE(storedRow().domain, saved);
    }

    void closeSavesNothing()
    {
        SettingsRig rig;
        Form2 &form = rig.open();
        form.Text1->setText(u"99999999"_s);
        form.Command2->click();
        QVERIFY(!form.isVisible());
        QVERIFY(rig.messages.shown().isEmpty());
        QCOMPARE(rig.afterSave, 0);
        QCOMPARE(storedRow().domain, u""_s);
    }

    // A store without the row is no failure to the user. The form has an empty callback here, so
    // the save must also run to its end without one.
    void saveWithoutSettingsRowStillReportsSuccess()
    {
        ProgramFolderFixture folder;
        folder.exec(u"delete from web"_s);
        ScriptedMessages messages;
        Form2 form({});
        form.load();
        form.Text1->setText(u"34273427"_s);
        form.Command1->click();
        QCOMPARE(messages.texts(), QStringList{u"修改成功！"_s});
        QVERIFY(!folder.programEnded());
    }

    // Loading puts up with the missing store, but saving does not: one message appears and the
    // program ends. The fixture records that end, so the test itself goes on.
    void saveOnAFailedStoreEndsTheProgram()
    {
        ProgramFolderFixture folder(false);
        ScriptedMessages messages;
        Form2 form({});
        form.load();
        form.Text1->setText(u"34273427"_s);
        form.Command1->click();
        QCOMPARE(messages.shown().size(), 1);
        QVERIFY(folder.programEnded());
    }
};

KESTRO_TEST_MAIN(TestForm2)
#include "test_form2.moc"
