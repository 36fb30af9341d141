/*
 * Maps a request path to a file below a root folder and answers with its bytes. staticFile asks
 * staticFileFor for the name, where an empty text stands for each refusal and becomes the
 * not-found response, then reads the whole file and labels it through contentTypeOf. Nothing is
 * kept between requests.
 */
#include "StaticFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

QString staticFileFor(const QString &root, const QByteArray &requestPath)
{
    if (root.isEmpty() || !requestPath.startsWith('/'))
        return {};
    // Decoded before the checks, so that %2e%2e is seen as ".." and %2f as a separator.
    const QString path = QUrl::fromPercentEncoding(requestPath);
    if (path.contains(u'\\') || path.contains(QChar(0)))
        return {};
    // Empty parts drop out: "//a///b" gives a and b, and "/" gives none, which leads to the root's
    // index.html.
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        if (segment == u".."_s || segment == u"."_s)
            return {};
    }

    const QString rootPath = QFileInfo(root).canonicalFilePath();
    if (rootPath.isEmpty())
        return {};
    QString candidate = rootPath + u'/' + segments.join(u'/');
    if (QFileInfo(candidate).isDir())
        candidate += u"/index.html"_s;

    // A link inside the folder may point anywhere: judge the file it leads to.
    const QFileInfo info(candidate);
    const QString real = info.canonicalFilePath();
    // The added slash keeps out siblings: with the root /srv/www, /srv/www2/a would pass a bare
    // prefix test.
    if (real.isEmpty() || !real.startsWith(rootPath + u'/') || !QFileInfo(real).isFile())
        return {};
    return real;
}

QByteArray contentTypeOf(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"html"_s || suffix == u"htm"_s || suffix == u"asp"_s)
        return "text/html; charset=gb2312";
    if (suffix == u"inf"_s || suffix == u"txt"_s)
        return "text/plain; charset=gb2312";
    if (suffix == u"jpg"_s || suffix == u"jpeg"_s)
        return "image/jpeg";
    if (suffix == u"png"_s)
        return "image/png";
    if (suffix == u"gif"_s)
        return "image/gif";
    if (suffix == u"css"_s)
        return "text/css";
    if (suffix == u"js"_s)
        return "application/javascript";
    return "application/octet-stream";
}

HttpResponse staticFile(const QString &root, const HttpRequest &request)
{
    const QString fileName = staticFileFor(root, request.path);
    if (fileName.isEmpty())
        return HttpResponse::notFound();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::notFound();
    HttpResponse response = HttpResponse::text(file.readAll());
    response.contentType = contentTypeOf(fileName);
    return response;
}
