#include "htmlview/HtmlView.h"

#include "htmlview/ContainedPage.h"
#include "htmlview/EngineFlags.h"
#include "htmlview/PictureScheme.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "platform/Root.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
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
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Text goes into the document in pieces, each one script run, so that a page
// of any length never meets a size limit and the engine paints the first rows
// while the rest is still coming: between two pieces it may lay out and paint
// what it has. The first piece holds about a screenful of thumbnail cells;
// each next one is twice as large, up to a bound, since every piece costs a
// round trip and a piece of the page laid out anew.
constexpr qsizetype firstPieceSize = 32 * 1024;
constexpr qsizetype pieceSizeAtMost = 1024 * 1024;
// how long the rest waits for the first screen at most, and how often it looks
constexpr int firstScreenWaitMs = 300;
constexpr int firstScreenLookMs = 8;

const auto lookup = "function element(n){return document.getElementById(n)"
                    "||document.getElementsByName(n)[0]||null;}"
                    // The same rule for many names at once: one walk over the page in tree
                    // order keeps the first element of each id and of each name. A search per
                    // name made a page of thousands of pictures take seconds to read.
                    "function pageElements(){var byId=new Map(),byName=new Map();"
                    "var es=document.querySelectorAll('[id],[name]');"
                    "for(var i=0;i<es.length;i++){var e=es[i],d=e.id,m=e.getAttribute('name');"
                    "if(d&&!byId.has(d))byId.set(d,e);"
                    "if(m!==null&&!byName.has(m))byName.set(m,e);}"
                    "return function(n){return byId.get(n)||byName.get(n)||null;};}"_L1;

// Pages of pictures size each one in its onload by reading its height, and a
// read of the height lays the whole document out first: with every picture
// that came in since, the table of a folder of thousands was laid out again
// for each picture, and loading grew with the square of the folder. A picture
// that the page sizes only by its width attribute has the height its natural
// size gives, so that one is answered without a layout; any other goes to the
// engine as before. Installed in the page's own world, where its handlers run.
const auto heightWithoutLayout =
    "(function(){var p=HTMLImageElement.prototype,"
    "d=Object.getOwnPropertyDescriptor(p,'height');if(!d||!d.get||d.get.byWidth)return;"
    "var get=function(){var w=this.getAttribute('width'),s=this.style;"
    "if(w!==null&&/^[0-9]+$/.test(w)&&!this.hasAttribute('height')&&this.complete"
    "&&this.naturalWidth>0&&!s.width&&!s.height&&!s.minHeight&&!s.maxHeight"
    "&&!s.minWidth&&!s.maxWidth&&this.isConnected)"
    "return Math.round(Number(w)*this.naturalHeight/this.naturalWidth);"
    "return d.get.call(this);};get.byWidth=true;"
    "Object.defineProperty(p,'height',{configurable:true,enumerable:d.enumerable,"
    "get:get,set:d.set});})();"_L1;

// Pictures in turn. Written with every picture on, a page of thousands had
// the engine start a request for each at once, and their answers then queued
// ahead of every script the window ran in the view: a click on 上传 waited for
// the whole folder, and the first rows showed only with the last picture. So
// each local picture the parser inserts gives up its source before its own
// loading step runs (see beforeWrite), and gets it back when it is let go: in
// page order, or after a scroll from the first picture on the screen. A few
// go first, for the first rows, and while the text is still coming no more
// than those: the first screen is in at once, and the rest of the text does
// not wait behind answers. Once the text is in, more are let go when half of
// those on their way have come in or failed, twice as many each time up to a
// share of the page, so that answers reach the engine in bursts rather than a
// frame each. Bursts stay small, as a script of the window waits behind the
// answers of the burst under way. Many small bursts need cheap frames: the
// thumbnail page has them from the style sheet it is opened with, which
// leaves the rows off the screen out of each frame. The source goes back
// where it stood among the picture's attributes, so the page ends as its text
// was written. A picture the engine began as the parser met it (one it kept
// by its address from an earlier page) is left to come in as it is. Once
// every picture is in, the page is laid out whole (see settledLayout).
// %1: the share of the page on its way at most, %2: the first burst, %3: the
// bound, %4: the sheet of the settled layout, %5: how many children of each
// element are laid out in a step before that, %6: the rule of a step.
const auto picturesInTurn =
    "(function(){var key=Symbol.for('kestro.picturesInTurn');if(window[key])window[key].stop();"
    "var q=[],h=0,from=-1,busy=0,sent=0,all=0,grow=%2,over=false,moved=false,"
    "writing=true,shown=false,asked=false,settled=false,held=new WeakMap(),place=new WeakMap();"
    "function settle(){var most=0,es=document.getElementsByTagName('*');"
    "for(var i=0;i<es.length;i++)most=Math.max(most,es[i].childElementCount);"
    "var t=new CSSStyleSheet(),k=0;"
    "document.adoptedStyleSheets=document.adoptedStyleSheets.concat([t]);"
    "(function more(){if(over)return;k+=%5;t.replaceSync(k>=most?%4:':nth-child(-n+'+k+')%6');"
    "if(k<most)requestAnimationFrame(more);})();}"
    "function showing(){if(asked)return;asked=true;requestAnimationFrame(function(){"
    "requestAnimationFrame(function(){shown=true;});});}"
    "function most(){return over?0:writing?%2:Math.max(%2,Math.min(grow,%3,Math.ceil(all/%1)));}"
    "function onScreen(){var ys=[4,innerHeight/2];for(var i=0;i<ys.length;i++){"
    "var e=document.elementFromPoint(innerWidth/2,ys[i]),c=e&&e.closest&&e.closest('td');"
    "var im=c&&c.querySelector('img');if(im&&place.has(im))return place.get(im);}return -1;}"
    "function take(){if(moved){moved=false;from=onScreen();}"
    "if(from>=0){while(from<q.length&&!q[from])from++;if(from<q.length){var im=q[from];"
    "q[from++]=null;return im;}from=-1;}"
    "while(h<q.length&&!q[h])h++;if(h<q.length){var im=q[h];q[h++]=null;return im;}"
    "return null;}"
    "function next(){if(busy*2>most())return;var im,was=busy;"
    "while(busy<most()&&(!writing||sent<%2)&&(im=take())){var src=held.get(im);held.delete(im);"
    "if(src!==undefined&&im.isConnected){busy++;sent++;go(im,src);}}"
    "if(busy>was&&!writing)grow=Math.min(grow*2,%3);"
    "if(!writing&&!busy&&!settled&&!over){settled=true;settle();}"
    "if(h>=q.length){q=[];h=0;from=-1;}}"
    "function go(im,src){var done=false,end=function(){if(done)return;done=true;"
    "im.removeEventListener('load',end);im.removeEventListener('error',end);busy--;"
    "if(!busy)showing();next();};"
    "im.addEventListener('load',end);im.addEventListener('error',end);"
    "var a=im.attributes,after=[];"
    "for(var i=src.at;i<a.length;i++)after.push([a[i].name,a[i].value]);"
    "for(var i=0;i<after.length;i++)im.removeAttribute(after[i][0]);"
    "im.setAttribute('src',src.value);"
    "for(var i=0;i<after.length;i++)im.setAttribute(after[i][0],after[i][1]);}"
    "function hold(im){if(held.has(im)||im.hasAttribute('srcset')||im.currentSrc)return;"
    "var v=im.getAttribute('src');if(!v||im.src.slice(0,5)!=='file:')return;"
    "var a=im.attributes,at=0;while(at<a.length&&a[at].name!=='src')at++;"
    "held.set(im,{value:v,at:at});place.set(im,q.length);im.removeAttribute('src');"
    "q.push(im);all++;}"
    "var seen=0;function written(){var im=document.images;"
    "for(;seen<im.length;seen++)hold(im[seen]);next();}"
    "addEventListener('scroll',function(){moved=true;},{passive:true});"
    "Object.defineProperty(window,key,{configurable:true,value:{stop:function(){"
    "over=true;q=[];h=0;from=-1;},"
    "writing:function(on){writing=on;if(!on)next();},"
    "firstShown:function(){return shown||!all;},"
    "beforeWrite:function(){queueMicrotask(written);}}});"
    "})();"_L1;

// Every picture a write inserts has its loading step queued as the parser
// meets it, to run once the write is over. A task queued before the write
// runs before all of them and holds back the pictures the write added: the
// parser adds them in page order, at the end of the document's images. (An
// observer of the document's changes saw every node of the page, and came
// after the first picture of a write.)
const auto beforeWrite = "window[Symbol.for('kestro.picturesInTurn')].beforeWrite();"_L1;

// whether the first burst of pictures is in and painted (or there is none)
const auto firstShown =
    "(function(){var t=window[Symbol.for('kestro.picturesInTurn')];return !t||t.firstShown();})()"_L1;

// tells the page's pictures whether the text is still coming
QString picturesWhileWriting(bool writing)
{
    return "(function(){var t=window[Symbol.for('kestro.picturesInTurn')];if(t)t.writing("_L1
           + (writing ? "true"_L1 : "false"_L1) + ");})();"_L1;
}

// A page may leave the parts off the screen out of layout while its pictures
// come in (content-visibility), which keeps each frame cheap; such a part
// then counts for a height of its own guess, and the page's height changed
// as the user scrolled, so that the scroll bar's thumb and End fell short.
// Once every picture is in, all of the page is laid out, and its height is
// its own from then on.
// So that no frame lays out the whole page at once, it is laid out a few
// hundred children of each element at a time, in page order, a step a frame.
const auto settledRule = "{content-visibility:visible!important}"_L1;
const QString settledLayout = u'*' + settledRule;
constexpr int settledAtOnce = 256;

// A page's pictures on their way at once: the first burst, then up to this
// share of the page and never more than the bound.
constexpr int pictureShare = 5;
constexpr int picturesAtLeast = 64;
constexpr int picturesAtMost = 128;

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
    // false from the destructor on: late script answers are thrown away
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The write pipeline of the document opened last. A new document or a
    // navigation starts a new generation and drops what the old one still held.
    quint64 generation = 0;
    bool ownDocument = false; // openDocument was called since the last navigate
    bool ownDocumentLoaded = false;
    bool firstBatch = true;
    qsizetype pieceSize = firstPieceSize;
    bool textIn = true; // the page's pictures know that no text is on its way
    bool flushing = false;
    bool flushQueued = false;
    QElapsedTimer firstPieceIn; // valid while the rest waits for the first screen
    QString pending;
    QString styleSheet;   // adopted by the document of openDocument
    qint64 accepted = 0;  // characters handed to write()
    qint64 delivered = 0; // characters the document has received or dropped
    struct Waiter
    {
        qint64 position;
        std::function<void()> done;
    };
    QList<Waiter> waiters;

    QUrl documentBase() const
    {
        QUrl base =
            QUrl::fromLocalFile(QDir::fromNativeSeparators(Platform::programFolder()) + u'/');
        // only the redirect knows the page's host from a picture's path
        if (downscaling)
            base.setHost(redirect->pageHost());
        return base;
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
        firstPieceIn.invalidate();
        firstBatch = true;
        pieceSize = firstPieceSize;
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
        if (flushQueued || flushing || firstPieceIn.isValid() || !ownDocumentLoaded
            || pending.isEmpty())
            return;
        flushQueued = true;
        const quint64 gen = generation;
        // coalesces the writes of one turn of the event loop into one batch
        QTimer::singleShot(0, q, [this, gen] {
            if (gen == generation) {
                flushQueued = false;
                flush();
            }
        });
    }

    void flush()
    {
        if (flushing || firstPieceIn.isValid() || !ownDocumentLoaded || pending.isEmpty())
            return;
        qsizetype size = qMin(pending.size(), pieceSize);
        if (size < pending.size() && pending.at(size - 1).isHighSurrogate())
            --size;
        pieceSize = qMin(pieceSize * 2, pieceSizeAtMost);
        const QString piece = pending.left(size);
        pending.remove(0, size);
        // The main world, so that the markup's inline scripts and the parser
        // belong to the page itself.
        QString script;
        if (firstBatch)
            script = "document.open();"_L1 + adoptStyleSheet() + heightWithoutLayout
                     + QString(picturesInTurn)
                           .arg(pictureShare)
                           .arg(picturesAtLeast)
                           .arg(picturesAtMost)
                           .arg(scriptString(settledLayout))
                           .arg(settledAtOnce)
                           .arg(settledRule);
        else if (textIn)
            script = picturesWhileWriting(true);
        textIn = false;
        script += beforeWrite + "document.write("_L1 + scriptString(piece) + ");"_L1;
        const bool first = std::exchange(firstBatch, false);
        flushing = true;
        const quint64 gen = generation;
        std::weak_ptr<bool> guard = alive;
        view->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                    [this, guard, gen, size, first](const QVariant &) {
                                        auto a = guard.lock();
                                        if (!a || !*a || gen != generation)
                                            return;
                                        flushing = false;
                                        delivered += size;
                                        releaseWaiters();
                                        if (first) {
                                            loadPictures(true);
                                            firstPieceIn.start();
                                            waitForFirstScreen();
                                            return;
                                        }
                                        flush();
                                        if (!flushing)
                                            whenIdle();
                                    });
    }

    // The rest of the text waits until the first rows' pictures are painted,
    // for a short while at most: a piece parsing holds up the engine's
    // frames and the pictures' answers alike.
    void waitForFirstScreen()
    {
        const quint64 gen = generation;
        std::weak_ptr<bool> guard = alive;
        view->page()->runJavaScript(
            firstShown, QWebEngineScript::MainWorld, [this, guard, gen](const QVariant &v) {
                auto a = guard.lock();
                if (!a || !*a || gen != generation || !firstPieceIn.isValid())
                    return;
                if (!v.toBool() && !firstPieceIn.hasExpired(firstScreenWaitMs)) {
                    QTimer::singleShot(firstScreenLookMs, q, [this, gen] {
                        if (gen == generation)
                            waitForFirstScreen();
                    });
                    return;
                }
                firstPieceIn.invalidate();
                flush();
                if (!flushing)
                    whenIdle();
            });
    }

    // An adopted sheet, unlike a style element, is no part of the document's
    // text, and it is in force before the first element is parsed.
    QString adoptStyleSheet() const
    {
        if (styleSheet.isEmpty())
            return {};
        return "var s=new CSSStyleSheet();s.replaceSync("_L1 + scriptString(styleSheet)
               + ");document.adoptedStyleSheets=[s];"_L1;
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
    // back each picture it meets (see picturesInTurn), but a picture the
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
            if (gen != generation || !pending.isEmpty() || flushing || firstPieceIn.isValid()
                || textIn)
                return;
            textIn = true;
            view->page()->runJavaScript(picturesWhileWriting(false), QWebEngineScript::MainWorld);
        });
    }
};

HtmlView::HtmlView(QWidget *parent) : QWidget(parent), d(new Private(this))
{
    d->view = new QWebEngineView(this);
    d->view->setPage(new ContainedPage(d->view));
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
    d->redirect = new PictureRedirect(this);
    d->view->page()->setUrlRequestInterceptor(d->redirect);

    connect(d->view->page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                    return;
                const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                // the empty document of openDocument is ours, not a page load
                const bool own = info.url().scheme() == "data"_L1 || info.url() == d->ownBase;
                if (d->ownDocument && !d->ownDocumentLoaded && own) {
                    d->ownLoadFinished(ok);
                    return;
                }
                if (d->ownDocumentLoaded && !own) {
                    // the user followed a link or a form out of our page
                    d->ownDocument = false;
                    d->ownDocumentLoaded = false;
                    d->discard();
                    d->loadPictures(true);
                }
                Q_EMIT loadFinished(ok);
            });
}

HtmlView::~HtmlView()
{
    *d->alive = false;
    // the page goes before the interceptor it uses
    delete d->view;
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

void HtmlView::openDocument(const QString &styleSheet)
{
    d->discard();
    d->styleSheet = styleSheet;
    d->loadPictures(false);
    d->ownDocument = true;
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
    d->run("(function(){"_L1 + lookup + "var e=element("_L1 + scriptString(name)
               + ");return e&&typeof e.value==='string'?e.value:null;})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (!done)
                   return;
               done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
           });
}

void HtmlView::setValue(const QString &name, const QString &value, std::function<void(bool)> done)
{
    d->run("(function(){"_L1 + lookup + "var e=element("_L1 + scriptString(name)
               + ");if(!e||!('value' in e))return false;e.value="_L1 + scriptString(value)
               + ";return true;})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::readChecked(const QString &name, std::function<void(std::optional<bool>)> done)
{
    d->run("(function(){"_L1 + lookup + "var e=element("_L1 + scriptString(name)
               + ");return e&&typeof e.checked==='boolean'?e.checked:null;})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (!done)
                   return;
               done(isNothing(v) ? std::nullopt : std::optional<bool>(v.toBool()));
           });
}

void HtmlView::setChecked(const QString &name, bool checked, std::function<void(bool)> done)
{
    d->run("(function(){"_L1 + lookup + "var e=element("_L1 + scriptString(name)
               + ");if(!e||typeof e.checked!=='boolean')return false;e.checked="_L1
               + (checked ? "true"_L1 : "false"_L1) + ";return true;})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::bodyHtml(std::function<void(std::optional<QString>)> done)
{
    d->run("document.body?document.body.innerHTML:null"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
           });
}

void HtmlView::frameBodyHtml(const QString &frameName,
                             std::function<void(std::optional<QString>)> done)
{
    // a frame of another origin throws on access: that reads as a failure
    d->run("(function(){try{var n="_L1 + scriptString(frameName)
               + ";var w=window.frames[n];if(!w){var f=document.getElementsByName(n)[0]"
                 "||document.getElementById(n);w=f&&f.contentWindow;}"
                 "return w&&w.document&&w.document.body?w.document.body.innerHTML:null;"
                 "}catch(x){return null;}})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(isNothing(v) ? std::nullopt : std::optional<QString>(v.toString()));
           });
}

void HtmlView::submitForm(const QString &formName, std::function<void(bool)> done)
{
    // A control named or identified "submit" hides the form's own method
    // behind f.submit; the method of the form element itself is always there.
    ContainedPage::of(d->view->page())->leaveQuietly();
    d->run("(function(){var f=document.forms["_L1 + scriptString(formName)
               + "];if(!(f instanceof HTMLFormElement))return false;"
                 "HTMLFormElement.prototype.submit.call(f);return true;})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v.toBool());
           });
}

void HtmlView::evaluate(const QString &script, std::function<void(QVariant)> done)
{
    d->run("(function(){"_L1 + lookup + "return (function(){"_L1 + script + "})();})()"_L1,
           [done = std::move(done)](const QVariant &v) {
               if (done)
                   done(v);
           });
}

void HtmlView::setPictureDownscaling(bool on)
{
    d->downscaling = on;
    d->view->page()->setUrlRequestInterceptor(on ? d->redirect : nullptr);
}

int HtmlView::picturesAtOnce(int pictures)
{
    return qMin(pictures, picturesAtLeast);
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
