#pragma once
// How local pictures reach the view at thumbnail size while the page keeps its
// plain local paths: an interceptor on the page sends image requests for file
// URLs to a scheme of our own, whose handler decodes the picture scaled in a
// small pool of threads and answers on the window thread.

#include "htmlview/ThumbnailDecoder.h"

#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace PictureScheme {

QByteArray name();
// before the application object
void registerScheme();
// installs the handler on the profile once; it lives as long as the profile
void installHandler(QWebEngineProfile *profile);

} // namespace PictureScheme

class PictureRedirect : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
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
    };
    QList<Ready> m_ready;
    QTimer m_replyTimer;
    QThreadPool m_pool;
    int m_width;
};
