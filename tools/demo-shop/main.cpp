// demo-shop: the stand-in for the shop's site, for tests and for trying the
// program on one machine. Listens on 127.0.0.1 only and runs until killed.

#include "DemoShop.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Returns 2 for an option value refused below, 1 when the port cannot be opened, else the event
// loop's result. The values are checked before the shop is built, so a refused call opens no port.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"demo-shop"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A small shop site on 127.0.0.1. Its upload page zep_vb_upload.asp under the site path "
        "saves each picture under --dir by a name of its own and answers OK!, or No file! for "
        "an empty or nameless file1. Pictures received are listed in DIR/received.tsv."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port to listen on; 0 picks a free one."_s,
                                        u"P"_s, u"0"_s);
    const QCommandLineOption pathOption(u"path"_s, u"The site path, e.g. /shop/."_s, u"PATH"_s,
                                        u"/shop/"_s);
    const QCommandLineOption dirOption(u"dir"_s, u"Folder where received pictures are saved."_s,
                                       u"DIR"_s);
    const QCommandLineOption staticOption(
        u"static"_s, u"Folder served for GET requests of other paths."_s, u"DIR"_s);
    const QCommandLineOption recordOption(u"record"_s, u"Save every raw request in this folder."_s,
                                          u"DIR"_s);
    const QCommandLineOption modeOption(
        u"mode"_s,
        u"How the upload page answers: normal; silent (never answers); split (head and body in "
        "two writes with a pause); close (closes without an answer); garbage (bytes that are no "
        "HTTP); lowercase (\"ok!\"); nopath (\"No path!\"); early (\"OK!\" as soon as the head is "
        "in); reset (resets the connection once the head is in)."_s,
        u"MODE"_s, u"normal"_s);
    const QCommandLineOption pauseOption(u"pause"_s, u"The pause of the split answer, in ms."_s,
                                         u"MS"_s, u"200"_s);
    const QCommandLineOption delayOption(
        u"delay"_s, u"Wait this long before each upload answer, in ms."_s, u"MS"_s, u"0"_s);
    parser.addOptions({portOption, pathOption, dirOption, staticOption, recordOption, modeOption,
                       pauseOption, delayOption});
    // Ends the program itself for an unknown option or after --help, so the code below sees known
    // options only.
    parser.process(app);

    QTextStream err(stderr);
    ShopOptions options;
    options.sitePath = parser.value(pathOption);
    // A lone "/" passes both tests and puts the site at the root; "/shop" and "shop/" are refused.
    if (!options.sitePath.startsWith(u'/') || !options.sitePath.endsWith(u'/')) {
        err << "--path must begin and end with /\n";
        return 2;
    }
    options.dir = parser.isSet(dirOption) ? parser.value(dirOption) : QDir::currentPath();
    // Without --static this is empty, and staticFileFor finds no file for an empty root.
    options.staticDir = parser.value(staticOption);
    options.recordDir = parser.value(recordOption);
    // toInt gives 0 for text that is no number, so neither of these two values ends the program.
    options.pauseMs = parser.value(pauseOption).toInt();
    options.delayMs = parser.value(delayOption).toInt();
    if (!parseShopMode(parser.value(modeOption), &options.mode)) {
        err << "unknown --mode " << parser.value(modeOption) << '\n';
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // "abc" and "-1" fail in toUInt, but 65536 parses. Without the upper bound the cast to quint16
    // below would turn it into 0, which asks for a free port.
    if (!portOk || port > 65535) {
        err << "bad --port\n";
        return 2;
    }

    DemoShop shop(options);
    // Pages are added before listening, so the first request already finds them.
    addStandardPages(shop);
    if (!shop.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << port << ": " << shop.errorString() << '\n';
        return 1;
    }
    QTextStream out(stdout);
    // Prints the shop's own port, since `port` may be 0. Qt::endl flushes, so a process reading
    // this through a pipe gets the line before exec() blocks.
    out << "listening on 127.0.0.1:" << shop.port() << Qt::endl;
    return app.exec();
}
