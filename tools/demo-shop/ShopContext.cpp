/*
 * Keeps the state that the requests share: pictures and raw requests are numbered by counters that
 * start again with each context, while their files stay on disk. Picture names therefore step over
 * files that exist, and recorded requests overwrite them. The constructor makes the folders, so
 * the later writes find them in place.
 */
#include "ShopContext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

// Names must match exactly, case included; for an unknown one *mode is left as it was.
bool parseShopMode(const QString &name, ShopMode *mode)
{
    static const QList<QPair<QString, ShopMode>> names = {
        {u"normal"_s, ShopMode::Normal},   {u"silent"_s, ShopMode::Silent},
        {u"split"_s, ShopMode::Split},     {u"close"_s, ShopMode::Close},
        {u"garbage"_s, ShopMode::Garbage}, {u"lowercase"_s, ShopMode::Lowercase},
        {u"nopath"_s, ShopMode::NoPath},   {u"early"_s, ShopMode::Early},
        {u"reset"_s, ShopMode::Reset},
    };
    for (const auto &[key, value] : names) {
        if (key == name) {
            *mode = value;
            return true;
        }
    }
    return false;
}

ShopContext::ShopContext(ShopOptions options) : m_options(std::move(options))
{
    QDir().mkpath(m_options.dir);
    if (!m_options.recordDir.isEmpty())
        QDir().mkpath(m_options.recordDir);
}

QString ShopContext::newPictureName(const QString &sentName)
{
    // The sent name is the user's local path: only its suffix is trusted, and
    // only when it is plainly a suffix, so no name from a request reaches the disk.
    static const QRegularExpression suffixPattern(u"\\.([A-Za-z0-9]{1,5})$"_s);
    // "C:\pics\Shoe.JPG" gives ".jpg"; "photo.jpeg2000" has eight characters after the dot, too
    // many for the pattern, and gives ".bin".
    const auto match = suffixPattern.match(sentName);
    const QString suffix = match.hasMatch() ? u"."_s + match.captured(1).toLower() : u".bin"_s;
    // The number moves on with each try, so a second call gets another name even if the first file
    // was never written. The first try is picture-000001.
    for (;;) {
        const QString name =
            u"picture-%1%2"_s.arg(++m_pictureNumber, 6, 10, QChar(u'0')).arg(suffix);
        if (!QFile::exists(QDir(m_options.dir).filePath(name)))
            return name;
    }
}

void ShopContext::addReceived(const ReceivedPicture &picture)
{
    m_received.append(picture);
    QFile list(QDir(m_options.dir).filePath(u"received.tsv"_s));
    if (list.open(QIODevice::Append)) {
        // A tab or line break inside a field would shift the columns or split the picture's line.
        auto clean = [](QString text) {
            return text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        };
        list.write((clean(picture.savedName) + u'\t' + clean(picture.originalName) + u'\t'
                    + clean(picture.category) + u'\n')
                       .toUtf8());
    }
}

void ShopContext::record(const QByteArray &raw)
{
    if (m_options.recordDir.isEmpty())
        return;
    // The number moves on only while recording is on, so the files run from request-0001.bin
    // without gaps from skipped calls.
    QFile file(QDir(m_options.recordDir)
                   .filePath(u"request-%1.bin"_s.arg(++m_requestNumber, 4, 10, QChar(u'0'))));
    if (file.open(QIODevice::WriteOnly))
        file.write(raw);
}
