// Every script the program keeps as a file and runs in its pages parses in the
// engine that runs it, and declares the function its file is named for
// (read-selection.js declares readSelection), which is what pageScriptCall
// calls.
#include "EventWaits.h"
#include "WebTestMain.h"
#include "htmlview/HtmlView.h"
#include "htmlview/PageScript.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString functionNameOf(const QString &fileName)
{
    QString name;
    bool upper = false;
    for (const QChar c : QStringView(fileName).chopped(3)) {
        if (c == u'-') {
            upper = true;
            continue;
        }
        name += upper ? c.toUpper() : c;
        upper = false;
    }
    return name;
}

} // namespace

class TestPageScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachScriptParsesAndDeclaresItsFunction_data()
    {
        QTest::addColumn<QString>("resource");
        QDirIterator it(u":/scripts"_s, {u"*.js"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(path)) << path;
        }
    }

    void eachScriptParsesAndDeclaresItsFunction()
    {
        QFETCH(QString, resource);
        QFile file(resource);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QString function = functionNameOf(resource.section(u'/', -1));

        HtmlView view;
        view.resize(200, 100);
        view.openDocument();
        view.write(u"<p>scripts</p>"_s);
        QVERIFY(answered([&](auto done) { view.whenWritten(done); }));
        // compiled, not run: a script of the page's reads needs its page
        const QString check = u"try{return typeof (new Function("_s + HtmlView::scriptString(text)
                              + u"+'\\nreturn "_s + function
                              + u";'))();}"
                                "catch(e){return String(e);}"_s;
        QVariant answer;
        QVERIFY(answered([&](auto done) {
            view.evaluate(check, [&answer, done](const QVariant &v) {
                answer = v;
                done();
            });
        }));
        QCOMPARE(answer.toString(), u"function"_s);
    }
};

KESTRO_WEB_TEST_MAIN(TestPageScripts)
#include "test_page_scripts.moc"
