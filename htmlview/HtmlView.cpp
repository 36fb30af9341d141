#include "htmlview/HtmlView.h"

#include "htmlview/ContainedPage.h"
#include "htmlview/EngineFlags.h"
#include "htmlview/PageScript.h"
#include "htmlview/PictureScheme.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "platform/Root.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Text goes into the document in pieces, each one script run, so that the
// engine paints the first rows while the rest is still coming: between two
// pieces it may take the first pictures' answers, lay out and paint. The
// first piece holds about a screenful of thumbnail cells, or a short page
// whole once all of its text is at hand (the engine takes a megabyte in
// about the time the first screen's pictures take to come, and a piece less
// is a round trip and a layout less). Then a rest of a few megabytes that is
// all at hand goes in one piece: the engine takes it in about a quarter of a
// second, while the first screen's pictures are decoded. A longer text, or
// one still coming, goes in pieces small enough for the engine to answer
// between them within a frame or two, until the page script tells that the
// first screen is shown; then the rest goes in one piece, as the engine takes
// a long text fastest whole (a waited first screen and pieces of growing size
// made all_i readable 2-4 times later than the engine's own parse of the
// page, and small pieces up to the first screen in a folder of 4,000 made it
// 1.5 times later).
constexpr qsizetype firstPieceSize = 32 * 1024;
constexpr qsizetype wholeAtMost = 1024 * 1024;
constexpr qsizetype restWholeAtMost = 2560 * 1024;
constexpr qsizetype whileShowingSize = 128 * 1024;
constexpr qsizetype pieceSizeAtMost = 16 * 1024 * 1024;
// how long a page that has been left may take to answer its last scripts
constexpr int retireWaitMs = 10000;

// the declarations of element() and pageElements() (see evaluate)
const auto pageElementsScript = ":/scripts/page-elements.js"_L1;

// A script of the caller's or of the view's own in the main document, in the
// world apart from the page's scripts, with element() and pageElements().
QString withElements(const QString &body)
{
    return "(function(){"_L1 + pageScriptText(pageElementsScript) + "\nreturn (function(){"_L1
           + body + "\n})();})()"_L1;
}

// the view's own read or change of the page: a script of htmlview/scripts
QString pageRead(const QString &resource, QLatin1StringView function, const QJsonObject &argument)
{
    return withElements(pageScriptCall(resource, function, argument));
}

// Calls a hook of the page script (see openDocument) in the page's
// own world; one the page script did not define answers otherwise.
QString pageHook(QLatin1StringView hook, const QJsonArray &arguments = {},
                 const QJsonValue &otherwise = {})
{
    return pageScriptExpression(
        u":/scripts/page-hooks.js"_s, "pageHooks"_L1,
        {{u"hook"_s, hook}, {u"arguments"_s, arguments}, {u"otherwise"_s, otherwise}});
}

// A piece of text as the page script would have the parser get it (see
// openDocument), as an expression of the page's own world. The piece goes in
// as a string literal: as JSON it would be copied and escaped once more.
QString pageMarkup(const QString &piece)
{
    return "(function(){"_L1 + pageScriptText(u":/scripts/page-hooks.js"_s)
           + "\nreturn pageMarkup("_L1 + HtmlView::scriptString(piece) + ");})()"_L1;
}

// Refuses every request of a page the view has left.
class PageBlock : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.block(true); }
};

bool isNothing(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

class HtmlView::Private
{
public:
    explicit Private(HtmlView *q) : q(q) {}

    HtmlView *q;
    QWebEngineView *view = nullptr;
    PictureRedirect *redirect = nullptr;
    bool downscaling = true; // the redirect is installed
    QUrl ownBase;            // the address of the document of openDocument
    // Replacing the document of the page that shows it had the engine take
    // the old document down first, which grew with its size (over half a
    // second after a folder of 16,000 pictures), and then start the new one.
    // A view that writes pages keeps a page of its own ready, its empty
    // document loaded: the next page's text goes into it at once, and the
    // old page goes with its renderer.
    QWebEnginePage *spare = nullptr;
    bool spareLoaded = false;
    QUrl spareBase;
    bool writesPages = false; // openDocument has been called
    // a page that has been left answers no request any more
    PageBlock *block = nullptr;
    // false from the destructor on: late script answers are thrown away
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The write pipeline of the document opened last. A new document or a
    // navigation starts a new generation and drops what the old one still held.
    quint64 generation = 0;
    bool ownDocument = false; // openDocument was called since the last navigate
    bool ownDocumentLoaded = false;
    bool firstBatch = true;
    bool textIn = true; // the page script knows that no text is on its way
    bool flushing = false;
    bool flushQueued = false;
    bool screenShown = false; // the page script has shown the first screen
    QString pending;
    QString styleSheet;   // adopted by the document of openDocument
    QString pageScript;   // run in the document of openDocument before its text
    qint64 accepted = 0;  // characters handed to write()
    qint64 lookedAt = -1; // accepted when the first piece was last looked for
    qint64 delivered = 0; // characters handed to the document or dropped
    struct Waiter
    {
        qint64 position;
        std::function<void()> done;
    };
    QList<Waiter> waiters;

    QUrl documentBase()
    {
        QUrl base =
            QUrl::fromLocalFile(QDir::fromNativeSeparators(Platform::programFolder()) + u'/');
        // only the redirect knows the page's host from a picture's path
        if (downscaling)
            base.setHost(redirect->newPageHost());
        return base;
    }

    QWebEnginePage *makePage()
    {
        auto *page = new ContainedPage(q);
        if (downscaling)
            page->setUrlRequestInterceptor(redirect);
        QObject::connect(
            page, &QWebEnginePage::loadingChanged, q,
            [this, page](const QWebEngineLoadingInfo &info) { loadingChanged(page, info); });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, q, [this, page] {
            if (page == spare)
                dropSpare();
        });
        return page;
    }

    void loadingChanged(QWebEnginePage *page, const QWebEngineLoadingInfo &info)
    {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        // the empty document of openDocument is ours, not a page load
        auto ownOf = [&info](const QUrl &base) {
            return info.url().scheme() == "data"_L1 || info.url() == base;
        };
        if (page == spare) {
            spareLoaded = ok && ownOf(spareBase);
            if (!spareLoaded)
                dropSpare();
            return;
        }
        if (page != view->page())
            return;
        const bool own = ownOf(ownBase);
        if (ownDocument && !ownDocumentLoaded && own) {
            ownLoadFinished(ok);
            return;
        }
        if (ownDocumentLoaded && !own) {
            // the user followed a link or a form out of our page
            ownDocument = false;
            ownDocumentLoaded = false;
            discard();
            loadPictures(true);
        }
        Q_EMIT q->loadFinished(ok);
    }

    // Readies the page for the next document, once this one's text is in.
    void prepareSpare()
    {
        if (spare || !writesPages)
            return;
        spare = makePage();
        spare->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        spareLoaded = false;
        spareBase = documentBase();
        spare->setHtml(QString(), spareBase);
    }

    void dropSpare()
    {
        if (QWebEnginePage *page = std::exchange(spare, nullptr))
            page->deleteLater();
        spareLoaded = false;
    }

    // The spare page, when it is ready, becomes the page the view shows.
    bool takeSpare()
    {
        if (!spare || !spareLoaded)
            return false;
        QWebEnginePage *old = view->page();
        view->setPage(std::exchange(spare, nullptr));
        spareLoaded = false;
        ownBase = spareBase;
        retire(old);
        return true;
    }

    // A page that has been left loads nothing more and goes once it has
    // answered the scripts run in it so far (they answer in order), so that
    // every caller still hears from it.
    void retire(QWebEnginePage *page)
    {
        page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        page->setUrlRequestInterceptor(block);
        QPointer<QWebEnginePage> gone(page);
        page->runJavaScript(pageHook("stop"_L1), QWebEngineScript::MainWorld,
                            [gone](const QVariant &) {
                                if (gone)
                                    gone->deleteLater();
                            });
        // a renderer that answers no more
        QTimer::singleShot(retireWaitMs, page, &QObject::deleteLater);
    }

    // Until the document that openDocument asked for has come in, the view may
    // still show the page before it, ticks and all: a click on a new folder
    // must not let the upload or the invert read the old folder's page.
    bool opening() const { return ownDocument && !ownDocumentLoaded; }

    void run(const QString &script, std::function<void(const QVariant &)> done)
    {
        // While a new document opens, every look at the page finds none. A
        // script is still run, so that answers keep the order of the calls.
        const bool noPage = opening();
        std::weak_ptr<bool> guard = alive;
        view->page()->runJavaScript(noPage ? u"null"_s : script, QWebEngineScript::ApplicationWorld,
                                    [guard, noPage, done = std::move(done)](const QVariant &v) {
                                        auto a = guard.lock();
                                        if (a && *a && done)
                                            done(noPage ? QVariant() : v);
                                    });
    }

    void discard()
    {
        ++generation;
        // the old page's pictures are not wanted any more
        redirect->newPage();
        pending.clear();
        delivered = accepted;
        flushing = false;
        flushQueued = false;
        screenShown = false;
        firstBatch = true;
        lookedAt = -1;
        textIn = true;
        releaseWaiters();
    }

    void releaseWaiters()
    {
        while (!waiters.isEmpty() && waiters.first().position <= delivered) {
            auto done = waiters.takeFirst().done;
            // from the event loop, so a waiter may call back into the view
            if (done)
                QTimer::singleShot(0, q, std::move(done));
        }
    }

    void queueFlush()
    {
        if (flushQueued || flushing || !ownDocumentLoaded || pending.isEmpty())
            return;
        flushQueued = true;
        const quint64 gen = generation;
        // coalesces the writes of one turn of the event loop into one batch
        QTimer::singleShot(0, q, [this, gen] {
            if (gen != generation)
                return;
            flushQueued = false;
            // The first piece is a screenful, or all there is once the writes
            // have stopped for a turn of the event loop.
            if (firstBatch && pending.size() < firstPieceSize && accepted != lookedAt) {
                lookedAt = accepted;
                queueFlush();
                return;
            }
            flush();
        });
    }

    qsizetype nextPieceSize() const
    {
        // all of the text is at hand once its writer waits for all of it
        const bool atHand = !waiters.isEmpty() && waiters.last().position == accepted;
        if (firstBatch)
            return atHand && pending.size() <= wholeAtMost ? pending.size() : firstPieceSize;
        if (screenShown || (atHand && pending.size() <= restWholeAtMost))
            return pieceSizeAtMost;
        return whileShowingSize;
    }

    void flush()
    {
        if (flushing || !ownDocumentLoaded || pending.isEmpty())
            return;
        qsizetype size = qMin(pending.size(), nextPieceSize());
        if (size < pending.size() && pending.at(size - 1).isHighSurrogate())
            --size;
        const QString piece = pending.left(size);
        pending.remove(0, size);
        // The main world, so that the markup's inline scripts and the parser
        // belong to the page itself.
        // The page script of the document before stops first. The text goes
        // in as a string literal, through the page script's markup hook. The
        // answer tells whether the first screen is shown.
        QString script;
        if (firstBatch)
            script = "document.open();"_L1 + adoptStyleSheet() + pageHook("stop"_L1) + pageScript;
        else if (textIn)
            script = pageHook("writing"_L1, {true});
        textIn = false;
        script += pageHook("beforeWrite"_L1) + "document.write("_L1 + pageMarkup(piece) + ");"_L1
                  + pageHook("firstShown"_L1, {}, true);
        const bool first = std::exchange(firstBatch, false);
        flushing = true;
        const quint64 gen = generation;
        std::weak_ptr<bool> guard = alive;
        view->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                    [this, guard, gen, size, first](const QVariant &shown) {
                                        auto a = guard.lock();
                                        if (!a || !*a || gen != generation)
                                            return;
                                        flushing = false;
                                        if (shown.toBool())
                                            screenShown = true;
                                        if (first)
                                            loadPictures(true);
                                        flush();
                                        if (!flushing)
                                            whenIdle();
                                    });
        // The engine runs the view's scripts in the order they are sent, so a
        // read made from now on finds this piece in. Waiting for the write's
        // answer first cost a round trip and the frame the engine lays the
        // new text out in before the read ran.
        delivered += size;
        releaseWaiters();
    }

    QString adoptStyleSheet() const
    {
        if (styleSheet.isEmpty())
            return {};
        return pageScriptExpression(u":/scripts/adopt-style-sheet.js"_s, "adoptStyleSheet"_L1,
                                    {{u"sheet"_s, styleSheet}});
    }

    void ownLoadFinished(bool ok)
    {
        ownDocumentLoaded = ok;
        if (!ok) {
            pending.clear();
            delivered = accepted;
            releaseWaiters();
            loadPictures(true);
            return;
        }
        flush();
    }

    // The page's pictures wait until its first piece is in. The page holds
    // back each picture it meets (as a page script may), but a picture the
    // engine still keeps by its address from an earlier page starts at once
    // as the parser meets it, before any script could hold it back. Every
    // page has an address of its own (see PictureRedirect::pageHost), but a
    // path that starts with two separators names a host of its own and so
    // keeps its address from page to page: such pictures past the first piece
    // start as they are met on a second look.
    void loadPictures(bool on)
    {
        view->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, on);
    }

    // Once the text is in and whoever waited for it has had its turn, the
    // rest of the page's pictures may come.
    void whenIdle()
    {
        const quint64 gen = generation;
        QTimer::singleShot(0, q, [this, gen] {
            if (gen != generation || !pending.isEmpty() || flushing || textIn)
                return;
            textIn = true;
            view->page()->runJavaScript(pageHook("writing"_L1, {false}),
                                        QWebEngineScript::MainWorld);
            prepareSpare();
        });
    }
};

HtmlView::HtmlView(QWidget *parent) : QWidget(parent), d(new Private(this))
{
    d->redirect = new PictureRedirect(this);
    d->block = new PageBlock(this);
    d->view = new QWebEngineView(this);
    // the pages belong to this view, not to the engine's, which would delete
    // the one it shows when it is given another
    d->view->setPage(d->makePage());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    PictureScheme::installHandler(d->view->page()->profile());
    // The engine's menu on a page of our own offered the inner addresses of
    // its pictures ("Copy image address", "Open image in new tab", the page
    // source): of it, such a page keeps only the copy of selected text.
    d->view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d->view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = d->view->createStandardContextMenu();
        if (d->ownDocument) {
            QAction *copy = d->view->pageAction(QWebEnginePage::Copy);
            const bool copies = menu->actions().contains(copy);
            menu->clear();
            if (copies)
                menu->addAction(copy);
        }
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(d->view->mapToGlobal(at));
    });
}

HtmlView::~HtmlView()
{
    *d->alive = false;
    delete d->view;
    // the pages go before the interceptors they use
    qDeleteAll(findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly));
    delete d;
}

void HtmlView::prepareProcess()
{
    Platform::allowWebEngineAsRoot();
    Platform::rememberOpenFileLimit();
    EngineFlags::apply();
    PictureScheme::registerScheme();
}

QWebEngineView *HtmlView::engineView() const
{
    return d->view;
}

void HtmlView::navigate(const QString &address)
{
    d->ownDocument = false;
    d->ownDocumentLoaded = false;
    d->discard();
    d->loadPictures(true);
    ContainedPage::of(d->view->page())->leaveQuietly();
    d->view->load(QUrl(address));
}

void HtmlView::openDocument(const QString &styleSheet, const QString &pageScript)
{
    d->discard();
    d->styleSheet = styleSheet;
    d->pageScript = pageScript;
    d->ownDocument = true;
    d->writesPages = true;
    if (d->takeSpare()) {
        d->loadPictures(false);
        d->ownDocumentLoaded = true;
        return;
    }
    d->loadPictures(false);
    d->ownDocumentLoaded = false;
    // Written pages come from the program folder: a file origin is what lets
    // them show pictures from local paths, which about:blank does not.
    d->ownBase = d->documentBase();
    ContainedPage::of(d->view->page())->leaveQuietly();
    d->view->setHtml(QString(), d->ownBase);
}

void HtmlView::write(const QString &text)
{
    if (!d->ownDocument || text.isEmpty())
        return;
    d->pending += text;
    d->accepted += text.size();
    d->queueFlush();
}

void HtmlView::whenWritten(std::function<void()> done)
{
    d->waiters.append({d->accepted, std::move(done)});
    d->releaseWaiters();
}

void HtmlView::readValue(const QString &name, std::function<void(std::optional<QString>)> done)
{
    d->run(pageRead(u":/scripts/read-value.js"_s, "readValue"_L1, {{u"name"_s, name}}),
           [done = std::move(done)](const QVariant &v) {
               if (!done)
                   return;
               done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
           });
}

void HtmlView::setValue(const QString &name, const QString &value, std::function<void(bool)> done)
{
    d->run(pageRead(u":/scripts/set-value.js"_s, "setValue"_L1,
                    {{u"name"_s, name}, {u"value"_s, value}}),
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::readChecked(const QString &name, std::function<void(std::optional<bool>)> done)
{
    d->run(pageRead(u":/scripts/read-checked.js"_s, "readChecked"_L1, {{u"name"_s, name}}),
           [done = std::move(done)](const QVariant &v) {
               if (!done)
                   return;
               done(isNothing(v) ? std::nullopt : std::optional<bool>(v.toBool()));
           });
}

void HtmlView::setChecked(const QString &name, bool checked, std::function<void(bool)> done)
{
    d->run(pageRead(u":/scripts/set-checked.js"_s, "setChecked"_L1,
                    {{u"name"_s, name}, {u"checked"_s, checked}}),
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::bodyHtml(std::function<void(std::optional<QString>)> done)
{
    d->run(pageRead(u":/scripts/body-html.js"_s, "bodyHtml"_L1, {}),
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
           });
}

void HtmlView::frameBodyHtml(const QString &frameName,
                             std::function<void(std::optional<QString>)> done)
{
    d->run(
        pageRead(u":/scripts/frame-body-html.js"_s, "frameBodyHtml"_L1, {{u"name"_s, frameName}}),
        [done = std::move(done)](const QVariant &v) {
            if (done)
                done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
        });
}

void HtmlView::copyFrameBodyToValue(const QString &frameName, const QString &name,
                                    std::function<void(bool)> done)
{
    d->run(pageRead(u":/scripts/frame-body-html.js"_s, "frameBodyHtml"_L1,
                    {{u"name"_s, frameName}, {u"into"_s, name}}),
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.typeId() == QMetaType::Bool && v.toBool());
           });
}

void HtmlView::submitForm(const QString &formName, std::function<void(bool)> done)
{
    ContainedPage::of(d->view->page())->leaveQuietly();
    d->run(pageRead(u":/scripts/submit-form.js"_s, "submitForm"_L1, {{u"name"_s, formName}}),
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::evaluate(const QString &script, std::function<void(QVariant)> done)
{
    d->run(withElements(script), [done = std::move(done)](const QVariant &v) {
        if (done)
            done(v);
    });
}

void HtmlView::setPictureDownscaling(bool on)
{
    d->downscaling = on;
    d->view->page()->setUrlRequestInterceptor(on ? d->redirect : nullptr);
    // the page kept ready has an address made for the other way
    d->dropSpare();
}

QString HtmlView::scriptString(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += u'"';
    // Pages run to megabytes: copy the long stretches that need no escape whole.
    const QChar *const begin = text.constData();
    const QChar *const end = begin + text.size();
    const QChar *run = begin;
    for (const QChar *p = begin; p != end; ++p) {
        const char16_t u = p->unicode();
        if (u >= 0x20 && u != '"' && u != '\\' && u != 0x2028 && u != 0x2029)
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (u) {
        case '"':
            out += "\\\""_L1;
            break;
        case '\\':
            out += "\\\\"_L1;
            break;
        case '\n':
            out += "\\n"_L1;
            break;
        case '\r':
            out += "\\r"_L1;
            break;
        case '\t':
            out += "\\t"_L1;
            break;
        default:
            // other controls and the two line separators JavaScript ends lines at
            out += "\\u"_L1 + QString::number(u, 16).rightJustified(4, u'0');
        }
    }
    out.append(run, end - run);
    out += u'"';
    return out;
}
