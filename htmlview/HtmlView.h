#pragma once
// The embedded HTML view shared by the three wizard windows: one seam over
// QWebEngineView. Every operation can fail (no document yet, a missing element,
// frame or form, a page still loading); reads answer through callbacks with
// nullopt or false on failure, and the callers decide what a failure does.
// Callbacks run on the window thread; none runs after the view is destroyed.

#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QWebEngineView;

class HtmlView : public QWidget
{
    Q_OBJECT

public:
    explicit HtmlView(QWidget *parent = nullptr);
    ~HtmlView() override;

    // Readies the process for views: the web engine's sandbox off only as
    // root, the open-file limit the program was started with remembered for
    // the programs it starts, the renderer's JavaScript heap given a ceiling
    // (EngineFlags), and the scheme over which local pictures reach the view
    // downscaled.
    // Call once in main(), before the application object is made.
    static void prepareProcess();

    QWebEngineView *engineView() const;

    // Returns at once; the page loads in the background and becomes the main document.
    void navigate(const QString &address);

    // A page of the program's own: discards what the view shows (ticks and values
    // included) for an empty document from which local pictures load, then
    // appends text parsed as HTML as it comes. The document is never closed.
    // Once a page's text is in, the view readies the next empty document in
    // a page of its own, which this then shows at once.
    // A style sheet given here is adopted by the document: it changes how the
    // page is laid out, not its text (innerHTML and every element stay as
    // written).
    // A page script given here runs in the page's own world of the document,
    // before its first text: the way the page loads, such as the order of its
    // pictures. It may keep hooks in an object at
    // window[Symbol.for('kestro.pageHooks')], each optional, which the view
    // calls in the page's world:
    //   stop()         the next document's page script is about to run
    //   beforeWrite()  a piece of text is about to be written: a task it
    //                  queues runs before the pictures of that piece load
    //   writing(on)    text is on its way again (true), or all of it is in
    //   firstShown()   asked after each piece: until it answers true, the
    //                  text goes in small pieces, then the rest at once
    //   markup(text)   the text of a piece as the parser is to get it, such
    //                  as pictures whose sources wait in an attribute of
    //                  their own for the page script to let them go; once it
    //                  has let every one go, the page must be as written
    void openDocument(const QString &styleSheet = QString(), const QString &pageScript = QString());
    // Text written while no document of our own is open is dropped.
    void write(const QString &text);
    // Runs once everything written so far has been handed to the document (a
    // read or change of the page made from then on runs after that text is
    // in), or has been dropped because the document failed or was replaced
    // first. A short page whose writer waits so for all of its text goes into
    // the document whole.
    void whenWritten(std::function<void()> done);

    // Elements are found by id or, failing that, by name. From openDocument
    // until its empty document is in, every read and change of the page
    // (these, the bodies, forms and evaluate) finds no page.
    void readValue(const QString &name, std::function<void(std::optional<QString>)> done);
    void setValue(const QString &name, const QString &value, std::function<void(bool)> done = {});
    void readChecked(const QString &name, std::function<void(std::optional<bool>)> done);
    void setChecked(const QString &name, bool checked, std::function<void(bool)> done = {});

    // the inner HTML of the body of the main document, or of a frame's document
    void bodyHtml(std::function<void(std::optional<QString>)> done);
    void frameBodyHtml(const QString &frameName, std::function<void(std::optional<QString>)> done);
    // The same HTML made the value of an element of the main document, in the
    // page itself: the text may be tens of megabytes. Answers whether it was
    // set (not without the frame or the element).
    void copyFrameBodyToValue(const QString &frameName, const QString &name,
                              std::function<void(bool)> done);

    // Submits the main document's form of that name as if the user had.
    void submitForm(const QString &formName, std::function<void(bool)> done = {});

    // Runs a script of the caller's own in the main document, in a world apart
    // from the page's scripts; the function element(name) finds an element by id
    // or name, and pageElements() gives such a function for many names, made in
    // one walk over the page (see it as a snapshot of the page's ids and names).
    // For work that must see and change the page in one go.
    void evaluate(const QString &script, std::function<void(QVariant)> done);

    // Local pictures reach the view downscaled to thumbnail size unless this is
    // switched off (benchmarks compare both).
    void setPictureDownscaling(bool on);

    // text as a JavaScript string literal, quotes included
    static QString scriptString(const QString &text);

Q_SIGNALS:
    void loadFinished(bool ok);

private:
    class Private;
    Private *d;
};
