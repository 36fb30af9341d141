/*
 * Sets up a store, a demo shop and an upload engine that talks to it, and gives tests helpers to
 * make picture files, fill the queue and read it back. The order in the constructor matters: the
 * shop must be listening before the engine is built, because the engine's settings may need the
 * shop's port.
 */
#include "UploadRig.h"

#include "store/Store.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpServer>
#include <QVariant>

using namespace Qt::StringLiterals;

void RecordingReport::openMessage(const Platform::MessageRequest &asked, QObject *engine,
                                  Platform::Reply answered)
{
    Platform::MessageRequest request = asked;
    if (request.title.isEmpty())
        request.title = Platform::programTitle();
    QPointer<QObject> alive(engine);
    // The answer may come after the test has destroyed the engine, so the guarded pointer is
    // checked before the reply is called.
    const bool scripted = Platform::answerLater(request, [alive, answered](Platform::Answer a) {
        if (alive)
            answered(a);
    });
    if (!scripted)
        qFatal("an engine test without its scripted boxes");
}

UploadRig::UploadRig(UploadSettings settings, const std::function<void(ShopOptions &)> &shopOptions)
{
    folder.setSettings(*encodeSiteCode(u"127.0.0.1"_s), QString(), u"/shop/"_s);
    OpenStore();

    ShopOptions options;
    options.sitePath = u"/shop/"_s;
    options.dir = shopDir.filePath(u"pictures"_s);
    options.recordDir = shopDir.filePath(u"requests"_s);
    options.pauseMs = 150;
    if (shopOptions)
        shopOptions(options);
    shop = std::make_unique<DemoShop>(options);
    addStandardPages(*shop);
    if (!shop->listen(0))
        qFatal("the demo shop cannot listen");
    QObject::connect(shop.get(), &DemoShop::requestReceived, shop.get(), [this] { ++requests; });

    // Port 0 stands for the demo shop's own port; a test can pass another one, such as that of
    // refusedPort, to keep the engine from reaching the shop.
    if (settings.port == 0)
        settings.port = shop->port();
    engine = std::make_unique<UploadEngine>(report, settings);
}

QString UploadRig::picture(const QString &name, qint64 size)
{
    const QString path = pictureDir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write a picture");
    QByteArray bytes(qMin<qint64>(size, 1 << 20), Qt::Uninitialized);
    // The size is mixed into the pattern so that files of different sizes differ from the first
    // byte: 1001 starts with 0xE9, 1002 with 0xEA. Beyond 1 MiB the same block repeats.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + size) & 0xff);
    for (qint64 left = size; left > 0; left -= bytes.size())
        file.write(bytes.constData(), qMin<qint64>(left, bytes.size()));
    return path;
}

// Each file is one byte longer than the last, 1001, 1002 and 1003 for three of the default size,
// so a mix-up between them shows.
QStringList UploadRig::pictures(int count, qint64 size)
{
    QStringList files;
    for (int i = 1; i <= count; ++i)
        files << picture(u"p%1.jpg"_s.arg(i), size + i);
    return files;
}

void UploadRig::queue(const QStringList &files, const QString &category)
{
    QList<QueuedPicture> rows;
    for (const QString &file : files)
        rows.append({file, category});
    addQueueFiles(rows);
}

QStringList UploadRig::queuedFiles() const
{
    QStringList files;
    for (const QueuedPicture &row : loadQueue())
        files << row.file;
    return files;
}

QString UploadRig::reasonOf(const QString &file) const
{
    QSqlQuery query = runStatement(u"select [reason] from [upload_files] where [file]=?"_s, {file});
    return query.next() ? query.value(0).toString() : u"<no row>"_s;
}

QStringList UploadRig::categoryTypes() const
{
    QStringList types;
    // typeof tells a NULL from an empty text, which would look alike once read as strings.
    QSqlQuery query = runStatement(u"select typeof([path]) from [upload_files]"_s);
    while (query.next())
        types << query.value(0).toString();
    return types;
}

// Listening on port 0 lets the system pick a free port; after the close, connecting to it is
// refused as long as no other program takes it.
quint16 UploadRig::refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
