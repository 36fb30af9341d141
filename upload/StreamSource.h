#pragma once
// Where the bytes of a queued picture come from. Without a source the engine
// streams each queued file itself; a source may answer with another file made
// from it (a smaller copy, say). The queue and the request's filename keep the
// queued path either way, and the request is built for the file that goes.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class StreamSource
{
public:
    virtual ~StreamSource() = default;

    // A run starts with these files, in the order they go: the source may
    // start making the first of them.
    virtual void beginRun(const QStringList &files) = 0;

    // The file whose bytes go for the queued `file`, answered once on the
    // thread of `context`, at once or later. Never answered after endRun(), or
    // once `context` is gone. An empty answer: nothing may go for it (what was
    // to go in its place could not be made), so the attempt fails without a
    // connection and the row stays queued for a later run.
    using Answer = std::function<void(const QString &streamFile)>;
    virtual void fileToStream(const QString &file, QObject *context, Answer answer) = 0;

    // The attempt for `file` is decided: what was made for it may go.
    virtual void sent(const QString &file) = 0;

    // The run is over (finished, stopped, left for step 3, or followed by a
    // new one): what is being made is dropped, what was made is removed.
    virtual void endRun() = 0;
};
