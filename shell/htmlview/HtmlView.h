#pragma once
// The embedded HTML view shared by the three wizard windows: one seam over
// QWebEngineView. Every operation can fail (no document yet, a missing element,
// frame or form, a page still loading); reads answer through callbacks with
// nullopt or false on failure, and the callers decide what a failure does.
// Callbacks run on the window thread; none runs after the view is destroyed.

#include "browser/SelectionSnapshot.h"

#include <QString>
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

    QWebEngineView *engineView() const;

    // Returns at once; the page loads in the background and becomes the main document.
    void navigate(const QString &address);

    // A page of the program's own: discards what the view shows (ticks and values
    // included) for an empty document from which local pictures load, then
    // appends text parsed as HTML as it comes. The document is never closed.
    void openDocument();
    void write(const QString &text);
    // Runs once everything written so far has reached the document.
    void whenWritten(std::function<void()> done);

    // Elements are found by id or, failing that, by name.
    void readValue(const QString &name, std::function<void(std::optional<QString>)> done);
    void setValue(const QString &name, const QString &value, std::function<void(bool)> done = {});
    void readChecked(const QString &name, std::function<void(std::optional<bool>)> done);
    void setChecked(const QString &name, bool checked, std::function<void(bool)> done = {});

    // the inner HTML of the body of the main document, or of a frame's document
    void bodyHtml(std::function<void(std::optional<QString>)> done);
    void frameBodyHtml(const QString &frameName, std::function<void(std::optional<QString>)> done);

    // Submits the main document's form of that name as if the user had.
    void submitForm(const QString &formName, std::function<void(bool)> done = {});

    // all_i, pic<i> and url<i> of the thumbnail page, read in one go.
    void readSelection(std::function<void(SelectionSnapshot)> done);

Q_SIGNALS:
    void loadFinished(bool ok);

private:
    class Private;
    Private *d;
};
