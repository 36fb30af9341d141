#pragma once
// How local pictures reach the view at thumbnail size while the page keeps its
// plain local paths: an interceptor on the page sends image requests for file
// URLs to a scheme of our own, whose handler decodes the picture scaled in a
// small pool of threads and answers on the window thread. Each request carries
// the page it was made for, so that the pictures of a page the view has left
// are neither decoded nor answered, and its place among the page's pictures,
// so that the first ones on the page come first.

#include "htmlview/ThumbnailDecoder.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QUrl>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <functional>
#include <map>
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

    // The page's pictures in the order it shows them, by their full URLs (the
    // first of several alike counts); they are decoded and answered in this
    // order, those not named after them all.
    void setOrder(const QStringList &urls);

private:
    quint64 m_id;
    std::shared_ptr<std::atomic<quint64>> m_generation;
    QMutex m_orderMutex;
    QHash<QUrl, int> m_order;
};

class PictureSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit PictureSchemeHandler(QObject *parent = nullptr);
    ~PictureSchemeHandler() override;
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct Ready
    {
        QPointer<QWebEngineUrlRequestJob> job;
        ThumbnailData data;
        // the page it is for and that page's generation when it was asked for
        std::shared_ptr<const std::atomic<quint64>> page;
        quint64 generation = 0;
        bool stale() const { return page && page->load() != generation; }
    };
    void decoded(qint64 place, quint64 sequence, Ready ready);
    void replyReady();
    static void answer(const Ready &ready);

    // decoded and not yet handed to the view, by place on the page and then
    // by the order they were asked for
    std::map<std::pair<qint64, quint64>, Ready> m_ready;
    quint64 m_sequence = 0;
    QTimer m_replyTimer;
    QThreadPool m_pool;
    int m_width;
};
