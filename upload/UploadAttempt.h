#pragma once
// One upload attempt: one picture over one connection to the shop. It waits
// for the connection, streams the request and gathers the answer, and reports
// one decision. The run around it (the queue, the counters, the texts, the
// watchdog, stop and continue) is the engine's.

#include "upload/ShopAnswer.h"
#include "upload/UploadRequest.h"

#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <memory>

class ConnectionWatch;
class SocketSink;
class QHostInfo;

// The file a queued row sends, opened without blocking: a FIFO or a device
// under a picture's name would otherwise hold the window's thread in open()
// or read() for good. Only a regular file whose path is a picture name the
// thumbnail page offers is sent; the handle is closed with this object.
class PictureFile
{
public:
    enum class Kind {
        Ready,      // a regular picture file, open
        Gone,       // nothing at the path: no size to take, nothing is written
        Unreadable, // there, but it does not open for reading
        Refused,    // not a regular file, or not a picture name: never sent
    };

    static PictureFile open(const QString &path);
    // for a row whose bytes must not go at all
    static PictureFile refused();
    // a name the page offers as a picture: ".jpg" or ".gif" anywhere in it,
    // in any case (the program's own placeholder file.jpg among them)
    static bool isPictureName(const QString &path);

    PictureFile() = default;
    PictureFile(PictureFile &&other) noexcept;
    PictureFile &operator=(PictureFile &&other) noexcept;
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;
    ~PictureFile();

    Kind kind() const { return m_kind; }
    int handle() const { return m_handle; } // -1 unless Ready
    qint64 size() const { return m_size; }  // of the opened file; -1 unless Ready

private:
    Kind m_kind = Kind::Gone;
    int m_handle = -1;
    qint64 m_size = -1;
};

class UploadAttempt : public QObject
{
    Q_OBJECT

public:
    UploadAttempt(RequestStreamer::Request request, PictureFile file, QObject *parent);
    ~UploadAttempt() override;

    // Asks for the connection and starts the connect wait; connecting() comes
    // in between. The wait is over at the connection or at its time. A file
    // that is refused connects nothing: the attempt is decided "false" on
    // the next turn of the event loop.
    void start(quint16 port, int connectTimeoutMs);

    bool isDecided() const { return m_decided; }

    // Judges what has arrived and reports it by decided(); whatever arrives
    // after is not read, and nothing more of the request is written.
    void decide();

    // Whether an "OK!" has already reached this side, taken without waiting.
    bool acceptedOnArrival();

    // For the watchdog: progressed() when the shop has taken more of the
    // request since the last look, requestTaken() once it has taken all of
    // it. The kernel's count moves without a signal.
    void lookAtPeer();

    // The engine lets go of it: the connection is closed at once, and the
    // attempt goes when its connect wait is over, which may still report.
    void release();
    // Released and done with: it may be deleted, from outside its own calls
    // (inside them, later).
    bool mayGo() const { return m_released && m_connectWaitOver; }
    bool insideItsCalls() const { return m_depth > 0; }

    // the connection's socket, -1 when there is none
    int socketDescriptor() const { return m_fd; }

Q_SIGNALS:
    void connecting();
    void streaming();       // the request has started to go out
    void progressed();      // a byte taken by the shop, or answered
    void requestTaken();    // the shop has taken the last byte of the request
    void connectTimedOut(); // no connection within the connect wait; the connection is gone
    void decided(UploadOutcome outcome);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class ConnectionWatch;
    void connectToShop(quint16 port, int connectTimeoutMs);
    void onLookedUp(const QHostInfo &info);
    void connectToNextAddress();
    void onSocketEvent(quint32 events);
    void closeSocket();
    void watch(quint32 events);
    void dropConnection();
    void onConnected();
    void onConnectWait();
    void startRequest();
    void pump();
    bool handOver();
    void onReadable();
    void onClosed();
    void takeArrived();
    void judge();
    void close();

    RequestStreamer::Request m_request;
    PictureFile m_file;
    // The connection: a non-blocking socket of the attempt's own, watched by
    // the thread's one ConnectionWatch.
    int m_fd = -1;
    quint16 m_port = 0;
    QList<QHostAddress> m_addresses; // the shop's, tried in turn
    qsizetype m_nextAddress = 0;
    int m_lookupId = -1; // a name being looked up
    std::shared_ptr<ConnectionWatch> m_watch;
    quint32 m_watched = 0; // the events asked of the watch; 0: not in it
    quint64 m_watchKey = 0;
    std::unique_ptr<SocketSink> m_sink;
    std::unique_ptr<RequestStreamer> m_streamer;
    // A timer of the attempt's own, no object of its own: stopped as soon as
    // the connection stands, so a run of thousands of pictures leaves no
    // timers waiting and makes none.
    QBasicTimer m_connectWait;
    QDeadlineTimer m_connectDeadline;
    ShopAnswer m_answer;
    qint64 m_handedOver = 0;  // bytes the socket has handed to the kernel
    qint64 m_takenByPeer = 0; // the last count of bytes the shop has taken
    int m_depth = 0;          // calls of its own under way, from the event loop
    bool m_pumping = false;   // a pump is under way
    bool m_sendBufferRaised = false;
    bool m_connected = false;
    bool m_connectWaitOver = true; // until a connect is asked for
    bool m_decided = false;
    bool m_requestTaken = false;
    bool m_requestCut = false; // decided before its request was through
    bool m_released = false;
};
