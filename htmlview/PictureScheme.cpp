#include "htmlview/PictureScheme.h"

#include "htmlview/ThumbnailDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <atomic>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// the width at which the page shows every thumbnail, in CSS pixels
constexpr int shownWidth = 100;
// how long decoded pictures gather before they are handed to the view together
constexpr int replyGatherMs = 25;
} // namespace

namespace PictureScheme {

QByteArray name()
{
    return QByteArrayLiteral("kestro-picture");
}

void registerScheme()
{
    QWebEngineUrlScheme scheme(name());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // local, like file: itself, so that only local documents may load from it
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void installHandler(QWebEngineProfile *profile)
{
    if (!profile->urlSchemeHandler(name()))
        profile->installUrlSchemeHandler(name(), new PictureSchemeHandler(profile));
}

} // namespace PictureScheme

namespace {

// "/" + the folder of the root whose name is host, matched without regard to
// case when no folder has that very name
QString topFolder(const QString &host)
{
    const QString exact = u'/' + host;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList names = QDir(u"/"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        if (name.compare(host, Qt::CaseInsensitive) == 0)
            return u'/' + name;
    }
    return exact;
}

} // namespace

void PictureRedirect::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeImage)
        return;
    const QUrl url = info.requestUrl();
    if (!url.isLocalFile())
        return;
    QUrl target;
    target.setScheme(QString::fromLatin1(PictureScheme::name()));
    // A '?' in a file name reads as the start of a query; a file URL has none
    // of its own, so it belongs to the path.
    QString path = url.hasQuery() ? url.path() + u'?' + url.query(QUrl::FullyDecoded) : url.path();
    // Paths below the root volume start with two separators ("//home/u/a.jpg"),
    // which the page reads as the host "home": it is the top folder of that
    // same local path, its name in lower case.
    if (!url.host().isEmpty())
        path = topFolder(url.host()) + path;
    target.setPath(path);
    info.redirect(target);
}

PictureSchemeHandler::PictureSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
    // A thread per core: a folder of photographs is a burst of decoding the
    // user waits for, with a time won nearly in proportion. Below the window
    // thread's priority, so the window stays quick meanwhile.
    m_pool.setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
    m_pool.setThreadPriority(QThread::LowPriority);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? qMax(1.0, screen->devicePixelRatio()) : 1.0;
    m_width = int(std::ceil(shownWidth * ratio));
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(replyGatherMs);
    connect(&m_replyTimer, &QTimer::timeout, this, &PictureSchemeHandler::replyReady);
}

PictureSchemeHandler::~PictureSchemeHandler()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void PictureSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Only the program's own pages, which have a file origin, show local
    // pictures; anything else asking for one is refused.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty() && initiator.scheme() != "file"_L1) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = job->requestUrl().path();
    const int width = m_width;
    // a request the view has dropped (the page was replaced) is not decoded
    auto dropped = std::make_shared<std::atomic_bool>(false);
    connect(job, &QObject::destroyed, this, [dropped] { *dropped = true; });
    QPointer<QWebEngineUrlRequestJob> target(job);
    // the destructor waits for the pool, so this outlives every task
    m_pool.start([this, path, width, dropped, target] {
        if (*dropped)
            return;
        ThumbnailData data = decodeThumbnail(path, width);
        QMetaObject::invokeMethod(this, [this, target, data = std::move(data)] {
            m_ready.append({target, data});
            if (!m_replyTimer.isActive())
                m_replyTimer.start();
        }, Qt::QueuedConnection);
    });
}

void PictureSchemeHandler::replyReady()
{
    // All at once: pictures that reach the page together are laid out together,
    // where one by one each would have the engine lay out the whole page again.
    const auto ready = std::exchange(m_ready, {});
    for (const Ready &r : ready) {
        if (!r.job)
            continue;
        if (r.data.bytes.isEmpty()) {
            r.job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            continue;
        }
        auto *buffer = new QBuffer(r.job.data());
        buffer->setData(r.data.bytes);
        buffer->open(QIODevice::ReadOnly);
        r.job->reply(r.data.mimeType, buffer);
    }
}
