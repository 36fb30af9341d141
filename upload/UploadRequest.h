#pragma once
// The request that carries one picture to the shop's upload page: a fixed head
// and a multipart body with web_sort, file1 and Submit. These bytes are what the
// shop's page parses, quirks included: the delimiter lines are the bare
// boundary (27 hyphens, no extra "--"), there is no semicolon before
// filename=, and Content-Length stands last. Text is GBK; the picture's bytes go
// unchanged, cut in 8192-byte blocks: one write a block where they pass through
// the program, runs of whole blocks where the kernel sends them from the file.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace UploadRequest {

inline constexpr char Boundary[] = "---------------------------7d32b5e2406c6";
inline constexpr qint64 BlockSize = 8192;
// The least of the file handed to the kernel in one call when that much is left.
inline constexpr qint64 MinFileCall = 8 * BlockSize;

// Everything of the body before the file's bytes.
QByteArray openingText(const QString &webSort, const QString &file);
// Everything after them, from the CR LF that ends the file's bytes on.
QByteArray closingText();
// The thirteen head lines, the empty one included.
QByteArray head(const QString &host, const QString &action, qint64 contentLength);

} // namespace UploadRequest

// Where a request is written: the connection, or a recorder in tests.
class RequestSink
{
public:
    virtual ~RequestSink() = default;
    // one write on the connection; false when it failed
    virtual bool writeBytes(const char *data, qint64 size) = 0;
    // bytes handed over but not yet sent
    virtual qint64 pendingBytes() const = 0;

    // Whole blocks of the open file (the last may be the file's remainder)
    // handed to the connection by the kernel in one call, without passing
    // through the program's memory. Taken may be fewer bytes than asked when
    // the connection is full; the rest follows later.
    struct FileBlock
    {
        enum class Status { Taken, Full, ReadFailed, WriteFailed, Unsupported };
        Status status = Status::Unsupported;
        qint64 taken = 0;
    };
    // Unsupported: the streamer reads the block and writes it with writeBytes.
    virtual FileBlock writeFileBlock(int fileHandle, qint64 offset, qint64 size)
    {
        Q_UNUSED(fileHandle);
        Q_UNUSED(offset);
        Q_UNUSED(size);
        return {};
    }
    // A sink whose receiver sees the bytes and not the writes (a TCP
    // connection) takes a picture of at most one block as one write: the
    // head and opening text, the block and the closing text together.
    virtual bool joinsOneBlockRequest() const { return false; }
};

// Writes one request onto a sink in the order of its pieces: head and opening
// text as one write, the file's blocks (each one write, or runs of them that
// the kernel sends from the file), the closing text as one write. It keeps only a few blocks ahead of the sink, read into one reused
// buffer, so the file is never held whole.
class RequestStreamer
{
public:
    enum class State {
        NotStarted,
        Streaming,   // head written; blocks and closing text to come
        Done,        // the last write is done
        NoFile,      // the size could not be taken: nothing was written
        ReadFailed,  // the file could not be opened or read: stopped after what was written
        WriteFailed, // a write failed: nothing more was written
        Cancelled,   // the attempt ended: nothing more was written
    };

    struct Request
    {
        QString host;
        QString action;
        QString file; // the name the shop is told, and the file when no handle is given
        QString webSort;
        int fileHandle = -1;  // the file to stream, opened by the caller, which keeps it
        qint64 fileSize = -1; // the size of that file, when the caller has taken it
    };

    // aheadBytes bounds what the sink may hold unsent; fileBytesPerPump bounds
    // the blocks the kernel sends from the file in one pump (0: aheadBytes).
    RequestStreamer(RequestSink &sink, Request request,
                    qint64 aheadBytes = 8 * UploadRequest::BlockSize, qint64 fileBytesPerPump = 0);
    ~RequestStreamer(); // closes the file

    // Takes the size, writes the head and the opening text.
    State start();
    // Writes blocks, and at the end the closing text, while the sink holds less
    // than the ahead amount (for blocks the kernel sends from the file, which
    // never show as held: at most fileBytesPerPump a call). Call it again when
    // the sink has drained, or has room again after it was full.
    State pump();
    // The last pump stopped because the sink had no room for a file block.
    bool sinkFull() const { return m_sinkFull; }
    // Ends the request where it stands; the file is closed at once.
    void cancel();

    State state() const { return m_state; }
    bool finished() const { return m_state != State::Streaming && m_state != State::NotStarted; }
    qint64 contentLength() const { return m_contentLength; }

private:
    void stop(State state);
    bool write(const char *data, qint64 size);
    bool writeJoined(const QByteArray &first, const QByteArray &closing);
    qint64 fileCallSize(qint64 budget) const;

    RequestSink &m_sink;
    Request m_request;
    qint64 m_ahead;
    qint64 m_filePerPump;
    State m_state = State::NotStarted;
    QFile m_file;      // opened only when the blocks are read here
    int m_handle = -1; // the file's, while it streams
    QByteArray m_block;
    qint64 m_offset = 0; // of the file's next byte to go
    qint64 m_remaining = 0;
    bool m_fileBlocks = true; // the sink sends blocks from the file itself
    bool m_sinkFull = false;
    qint64 m_contentLength = 0;
};
