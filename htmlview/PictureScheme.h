#pragma once
// How local pictures reach the view at thumbnail size while the page keeps its
// plain local paths: an interceptor on the page sends image requests for file
// URLs to a scheme of our own, whose handler decodes the picture scaled in a
// small pool of threads and answers on the window thread. Each request carries
// the page it was made for, so that the pictures of a page the view has left
// are neither decoded nor answered.

#include "htmlview/ThumbnailDecoder.h"

#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <functional>
#include <memory>

class QWebEngineProfile;

namespace PictureScheme {

QByteArray name();
// before the application object
void registerScheme();
// installs the handler on the profile once; it lives as long as the profile
void installHandler(QWebEngineProfile *profile);

// Tests steer the decoding through this (an empty function restores it).
void setDecoderForTesting(std::function<ThumbnailData(const QString &path, int width)> decoder);

} // namespace PictureScheme

class PictureRedirect : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit PictureRedirect(QObject *parent = nullptr);
    ~PictureRedirect() override;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // The page is being replaced: pictures it asked for and has not been
    // answered yet are dropped, decoded or not.
    void newPage();
    // A host for the address of a page this view writes, different for
    // every page: the engine keeps the pictures of the last page by their
    // addresses and would begin each again at once as the parser meets it,
    // before the page can hold it back, so that a folder clicked again had all
    // its pictures start together. A picture path of one separator resolves
    // under the page's address and so takes its host, which the redirect then
    // leaves out; the engine's own loading of files takes no host.
    QString newPageHost();

private:
    QString pageHostPrefix() const;
    bool isPageHost(const QString &host) const;

    quint64 m_id;
    quint64 m_hosts = 0;
    std::shared_ptr<std::atomic<quint64>> m_generation;
};

class PictureSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit PictureSchemeHandler(QObject *parent = nullptr);
    ~PictureSchemeHandler() override;
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    void replyReady();

    struct Ready
    {
        QPointer<QWebEngineUrlRequestJob> job;
        ThumbnailData data;
        // the page it is for and that page's generation when it was asked for
        std::shared_ptr<const std::atomic<quint64>> page;
        quint64 generation = 0;
        bool stale() const { return page && page->load() != generation; }
    };
    QList<Ready> m_ready;
    QTimer m_replyTimer;
    QThreadPool m_pool;
    int m_width;
};
