#include "htmlview/PictureScheme.h"

#include "htmlview/ThumbnailDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QScreen>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// the width at which the page shows every thumbnail, in CSS pixels
constexpr int shownWidth = 100;
// how long decoded pictures gather before they are handed to the view together
constexpr int replyGatherMs = 25;

// The pages of every view, by the number its interceptor puts on the requests
// it redirects: the generation of the page each view shows now.
struct Pages
{
    QMutex mutex;
    quint64 lastId = 0;
    QHash<quint64, std::weak_ptr<std::atomic<quint64>>> current;
};

Pages &pages()
{
    static Pages p;
    return p;
}

std::function<ThumbnailData(const QString &, int)> &testDecoder()
{
    static std::function<ThumbnailData(const QString &, int)> decoder;
    return decoder;
}

const auto pageKey = "page"_L1;
const auto generationKey = "generation"_L1;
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

void setDecoderForTesting(std::function<ThumbnailData(const QString &, int)> decoder)
{
    testDecoder() = std::move(decoder);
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
    const QStringList names =
        QDir(u"/"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        if (name.compare(host, Qt::CaseInsensitive) == 0)
            return u'/' + name;
    }
    return exact;
}

} // namespace

PictureRedirect::PictureRedirect(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent),
      m_generation(std::make_shared<std::atomic<quint64>>(0))
{
    Pages &p = pages();
    QMutexLocker lock(&p.mutex);
    m_id = ++p.lastId;
    p.current.insert(m_id, m_generation);
}

PictureRedirect::~PictureRedirect()
{
    // what is still queued for this view is for a page that is gone
    newPage();
    Pages &p = pages();
    QMutexLocker lock(&p.mutex);
    p.current.remove(m_id);
}

void PictureRedirect::newPage()
{
    ++*m_generation;
}

QString PictureRedirect::newPageHost()
{
    return pageHostPrefix() + QString::number(++m_hosts);
}

QString PictureRedirect::pageHostPrefix() const
{
    return u"kestro-page-%1-"_s.arg(m_id);
}

bool PictureRedirect::isPageHost(const QString &host) const
{
    const QString prefix = pageHostPrefix();
    if (!host.startsWith(prefix) || host.size() == prefix.size())
        return false;
    return std::all_of(host.cbegin() + prefix.size(), host.cend(),
                       [](QChar c) { return c.isDigit(); });
}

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
    // A path from the page's own base carries the page's host (see newPageHost).
    if (!url.host().isEmpty() && !isPageHost(url.host()))
        path = topFolder(url.host()) + path;
    target.setPath(path);
    QUrlQuery query;
    query.addQueryItem(pageKey, QString::number(m_id));
    query.addQueryItem(generationKey, QString::number(m_generation->load()));
    target.setQuery(query);
    info.redirect(target);
}

PictureSchemeHandler::PictureSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent)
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
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    const int width = m_width;
    // The page the picture is for, as its view's interceptor numbered it: once
    // the view shows another, the picture is neither decoded nor answered.
    const QUrlQuery query(url);
    std::shared_ptr<const std::atomic<quint64>> page;
    {
        Pages &p = pages();
        QMutexLocker lock(&p.mutex);
        page = p.current.value(query.queryItemValue(pageKey).toULongLong()).lock();
    }
    const quint64 generation = query.queryItemValue(generationKey).toULongLong();
    if (page && page->load() != generation) {
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        return;
    }
    // a request the view has dropped (the page was replaced) is not decoded
    auto dropped = std::make_shared<std::atomic_bool>(false);
    connect(job, &QObject::destroyed, this, [dropped] { *dropped = true; });
    QPointer<QWebEngineUrlRequestJob> target(job);
    const auto decoder = testDecoder() ? testDecoder() : decodeThumbnail;
    // the destructor waits for the pool, so this outlives every task
    m_pool.start([this, path, width, dropped, target, page, generation, decoder] {
        if (*dropped)
            return;
        Ready ready{target, {}, page, generation};
        if (!ready.stale())
            ready.data = decoder(path, width);
        QMetaObject::invokeMethod(
            this,
            [this, ready = std::move(ready)] {
                m_ready.append(ready);
                if (!m_replyTimer.isActive())
                    m_replyTimer.start();
            },
            Qt::QueuedConnection);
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
        if (r.stale()) {
            r.job->fail(QWebEngineUrlRequestJob::RequestAborted);
            continue;
        }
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
