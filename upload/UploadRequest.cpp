#include "upload/UploadRequest.h"

#include "platform/Gbk.h"

#include <QFileInfo>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace UploadRequest {

namespace {
const QByteArray Crlf = "\r\n";

// A file name may hold a quotation mark, CR or LF (Linux allows them), which
// would end the filename parameter or the header line and let the name add
// fields of its own. They are written as browsers write them in multipart file
// names; every other byte stays as it is. None of the three can be the second
// byte of a GBK character, so the bytes can be replaced after encoding.
// The boundary text itself gets its first hyphen written as %2D: a shop that
// splits the body on that text (as the classic upload pages do) would cut the
// part inside the name. A hyphen is never a GBK character's second byte either.
QByteArray fileNameValue(const QString &file)
{
    QByteArray bytes = Platform::toGbk(file);
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    const QByteArray cut = QByteArray("%2D") + QByteArray(Boundary + 1);
    bytes.replace(QByteArrayView(Boundary), cut);
    return bytes;
}
} // namespace

QByteArray openingText(const QString &webSort, const QString &file)
{
    QByteArray text;
    text += Boundary + Crlf;
    text += "Content-Disposition: form-data; name=\"web_sort\"" + Crlf;
    text += Crlf;
    text += Platform::toGbk(webSort) + Crlf;
    text += Boundary + Crlf;
    text += "Content-Disposition: form-data; name=\"file1\" filename=\"" + fileNameValue(file)
            + "\"" + Crlf;
    text += "Content-Type: application/octet-stream" + Crlf;
    text += Crlf;
    return text;
}

QByteArray closingText()
{
    // the same bytes for every picture: built once
    static const QByteArray closing = [] {
        QByteArray text;
        text += Crlf;
        text += Boundary + Crlf;
        text += "Content-Disposition: form-data; name=\"Submit\"" + Crlf;
        text += Crlf;
        text += Platform::toGbk(u"提交") + Crlf;
        text += Boundary + QByteArray("--") + Crlf;
        text += Crlf;
        return text;
    }();
    return closing;
}

QByteArray head(const QString &host, const QString &action, qint64 contentLength)
{
    const QByteArray gbkHost = Platform::toGbk(host);
    // the site path is a path from the root: an empty one is the root itself
    QByteArray gbkAction = Platform::toGbk(action);
    if (!gbkAction.startsWith('/'))
        gbkAction.prepend('/');
    QByteArray text;
    text += "POST " + gbkAction + " HTTP/1.1" + Crlf;
    text += "Accept: */*" + Crlf;
    text += "Referer: http://" + gbkHost + gbkAction + Crlf;
    text += "Accept-Language: zh-cn" + Crlf;
    text += "Content-Type: multipart/form-data; boundary=" + QByteArray(Boundary) + Crlf;
    text += "Accept-Encoding: gzip, deflate" + Crlf;
    text += "Host: " + gbkHost + Crlf;
    text +=
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)" + Crlf;
    text += "HTTP_UA_CPU: x86" + Crlf;
    text += "Connection: Keep-Alive" + Crlf;
    text += "Cache-Control: no-cache" + Crlf;
    text += "Content-Length: " + QByteArray::number(contentLength) + Crlf;
    text += Crlf;
    return text;
}

} // namespace UploadRequest

RequestStreamer::RequestStreamer(RequestSink &sink, Request request, qint64 aheadBytes,
                                 qint64 fileBytesPerPump)
    : m_sink(sink), m_request(std::move(request)), m_ahead(qMax(aheadBytes, qint64(1))),
      m_filePerPump(fileBytesPerPump > 0 ? fileBytesPerPump : m_ahead)
{}

RequestStreamer::~RequestStreamer()
{
    m_file.close();
}

namespace {
// unbuffered: each block is read straight into the one reused buffer
constexpr QIODevice::OpenMode ReadMode = QIODevice::ReadOnly | QIODevice::Unbuffered;
} // namespace

RequestStreamer::State RequestStreamer::start()
{
    if (m_state != State::NotStarted)
        return m_state;

    const bool given = m_request.fileHandle >= 0;
    // The size of the opened file, when it opens, counts both the head and the
    // blocks, so a file that changes in between cannot make them disagree.
    m_file.setFileName(m_request.file);
    bool opened = false;
#ifdef Q_OS_UNIX
    // A handle given is only looked at: the kernel sends its blocks, and a
    // QFile on it (two more stats and a seek a picture) is made only when the
    // blocks must be read here after all.
    struct stat status
    {
    };
    if (given && (m_request.fileSize >= 0 || ::fstat(m_request.fileHandle, &status) == 0)) {
        opened = true;
        m_handle = m_request.fileHandle;
        m_remaining = m_request.fileSize >= 0 ? m_request.fileSize : qint64(status.st_size);
    }
#endif
    if (!opened) {
        opened = given ? m_file.open(m_request.fileHandle, ReadMode, QFileDevice::DontCloseHandle)
                       : m_file.open(ReadMode);
        if (opened) {
            m_handle = m_file.handle();
            m_remaining = m_file.size();
        }
    }
    if (!opened) {
        // only a file that cannot be opened is looked up by its name
        const QFileInfo info(m_request.file);
        if (!info.exists()) {
            stop(State::NoFile);
            return m_state;
        }
        m_remaining = info.size();
    }

    const QByteArray opening = UploadRequest::openingText(m_request.webSort, m_request.file);
    const QByteArray closing = UploadRequest::closingText();
    m_contentLength = opening.size() + m_remaining + closing.size();
    const QByteArray first =
        UploadRequest::head(m_request.host, m_request.action, m_contentLength) + opening;

    m_state = State::Streaming;
    if (opened && m_remaining <= UploadRequest::BlockSize && m_sink.joinsOneBlockRequest()
        && writeJoined(first, closing))
        return m_state;
    if (!write(first.constData(), first.size()))
        return m_state;
    if (!opened)
        stop(State::ReadFailed);
    return m_state;
}

// The whole request of a picture of at most one block, as one write; false
// when its block does not read whole, and nothing was written.
bool RequestStreamer::writeJoined(const QByteArray &first, const QByteArray &closing)
{
#ifdef Q_OS_UNIX
    QByteArray whole(first.size() + m_remaining + closing.size(), Qt::Uninitialized);
    std::memcpy(whole.data(), first.constData(), size_t(first.size()));
    char *const block = whole.data() + first.size();
    qint64 got = 0;
    while (got < m_remaining) {
        const ssize_t n = ::pread(m_handle, block + got, size_t(m_remaining - got), off_t(got));
        if (n <= 0)
            return false;
        got += n;
    }
    std::memcpy(block + m_remaining, closing.constData(), size_t(closing.size()));
    m_offset = m_remaining;
    m_remaining = 0;
    m_file.close();
    if (write(whole.constData(), whole.size()))
        stop(State::Done);
    return true;
#else
    Q_UNUSED(first);
    Q_UNUSED(closing);
    return false;
#endif
}

RequestStreamer::State RequestStreamer::pump()
{
    m_sinkFull = false;
    qint64 budget = m_filePerPump; // file blocks the kernel sends do not show as pending
    while (m_state == State::Streaming) {
        // A block sent from the file leaves nothing held in the sink, so only
        // the texts and blocks written through it need the look at what it holds.
        if ((!m_fileBlocks || m_remaining == 0) && m_sink.pendingBytes() >= m_ahead)
            break;
        if (m_remaining == 0) {
            const QByteArray closing = UploadRequest::closingText();
            m_file.close();
            if (write(closing.constData(), closing.size()))
                stop(State::Done);
            break;
        }
        // Blocks are cut at multiples of 8192 bytes of the file; one that the
        // connection took only in part is finished first.
        const qint64 size =
            qMin(m_remaining, UploadRequest::BlockSize - m_offset % UploadRequest::BlockSize);
        if (m_fileBlocks) {
            if (budget <= 0)
                break;
            // The kernel takes a run of whole blocks in one call: an extra call
            // costs the kernel's whole send path, and the receiver sees the
            // same bytes whatever the calls. The call still ends on a multiple
            // of 8192 bytes of the file, or at its end.
            const qint64 call = fileCallSize(budget);
            using Status = RequestSink::FileBlock::Status;
            const RequestSink::FileBlock sent = m_sink.writeFileBlock(m_handle, m_offset, call);
            if (m_state != State::Streaming)
                break; // the sink ended the attempt from inside the write
            switch (sent.status) {
            case Status::Taken:
                m_offset += sent.taken;
                m_remaining -= sent.taken;
                budget -= sent.taken;
                if (sent.taken < call)
                    m_sinkFull = true;
                break;
            case Status::Full:
                m_sinkFull = true;
                break;
            case Status::ReadFailed:
                stop(State::ReadFailed);
                break;
            case Status::WriteFailed:
                stop(State::WriteFailed);
                break;
            case Status::Unsupported:
                m_fileBlocks = false;
                if ((!m_file.isOpen()
                     && !m_file.open(m_handle, ReadMode, QFileDevice::DontCloseHandle))
                    || !m_file.seek(m_offset))
                    stop(State::ReadFailed);
                break;
            }
            if (m_sinkFull)
                break;
            continue;
        }
        if (m_block.size() < size)
            m_block.resize(UploadRequest::BlockSize);
        if (m_file.read(m_block.data(), size) != size) {
            stop(State::ReadFailed);
            break;
        }
        m_offset += size;
        m_remaining -= size;
        // the sink may end the attempt from inside the write
        write(m_block.constData(), size);
    }
    return m_state;
}

qint64 RequestStreamer::fileCallSize(qint64 budget) const
{
    constexpr qint64 Block = UploadRequest::BlockSize;
    // at least MinFileCall, else the pump's share; then on to the next cut
    const qint64 end = m_offset + qMax(budget, UploadRequest::MinFileCall);
    const qint64 cut = (end + Block - 1) / Block * Block;
    return qMin(cut - m_offset, m_remaining);
}

void RequestStreamer::cancel()
{
    if (m_state == State::NotStarted || m_state == State::Streaming)
        stop(State::Cancelled);
}

void RequestStreamer::stop(State state)
{
    m_state = state;
    m_file.close();
}

bool RequestStreamer::write(const char *data, qint64 size)
{
    if (!m_sink.writeBytes(data, size)) {
        if (m_state == State::Streaming)
            stop(State::WriteFailed);
        return false;
    }
    return m_state == State::Streaming;
}
