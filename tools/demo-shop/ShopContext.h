#pragma once
// What the pages of the demo shop share: its options, its folder and the
// pictures received so far (kept in memory and in DIR/received.tsv, one line a
// picture: saved name, file name as sent, category).

#include <QList>
#include <QString>

enum class ShopMode {
    Normal,    // "OK!", or "No file!" for an empty or nameless file1
    Silent,    // never answers
    Split,     // head and body in two writes with a pause
    Close,     // closes without an answer
    Garbage,   // answers bytes that are no HTTP
    Lowercase, // answers "ok!"
    NoPath,    // answers "No path!"
    Early,     // answers "OK!" as soon as the head is in, before the body
    Reset,     // resets the connection once the head is in
};

// Parses a --mode value; false for an unknown name.
bool parseShopMode(const QString &name, ShopMode *mode);

struct ShopOptions
{
    QString sitePath = QStringLiteral("/shop/");
    QString dir;       // where pictures are saved
    QString staticDir; // files served for GET, empty for none
    QString recordDir; // raw requests are saved here, empty for none
    ShopMode mode = ShopMode::Normal;
    int pauseMs = 200; // the pause of the split answer
    int delayMs = 0;   // wait before every answer of the upload page
    // A slow line: the shop takes at most this many bytes a second of each
    // request (0: as fast as they come), and stops taking any once it has
    // this many (-1: no limit). The kernel is given a small receive buffer
    // then, so the sender feels the pace.
    int readBytesPerSecond = 0;
    qint64 readLimitBytes = -1;
    // A shop that stops reading for a while: the first request to pass
    // readPauseAfter bytes is not read from for readPauseMs, once.
    qint64 readPauseAfter = 0;
    int readPauseMs = 0;
};

struct ReceivedPicture
{
    QString savedName;    // the file's name under dir, made by the shop
    QString originalName; // the filename parameter, decoded from GBK
    QString category;     // web_sort, decoded from GBK
    qint64 size = 0;
};

class ShopContext
{
public:
    explicit ShopContext(ShopOptions options);

    const ShopOptions &options() const { return m_options; }
    void setMode(ShopMode mode) { m_options.mode = mode; }
    void setDelay(int ms) { m_options.delayMs = ms; }
    void setReadRate(int bytesPerSecond) { m_options.readBytesPerSecond = bytesPerSecond; }
    void setReadPause(qint64 afterBytes, int ms)
    {
        m_options.readPauseAfter = afterBytes;
        m_options.readPauseMs = ms;
    }
    // the pause, for the one connection that takes it; none after that
    int takeReadPause()
    {
        const int ms = m_options.readPauseMs;
        m_options.readPauseMs = 0;
        if (ms > 0)
            ++m_readPauses;
        return ms;
    }
    int readPausesTaken() const { return m_readPauses; }
    const QList<ReceivedPicture> &received() const { return m_received; }

    // A fresh name under dir for a picture whose sent name ends in `suffix`;
    // only a short alphanumeric suffix is kept.
    QString newPictureName(const QString &sentName);
    // Records a saved picture, in memory and in received.tsv.
    void addReceived(const ReceivedPicture &picture);
    // Saves a raw request when recording is on.
    void record(const QByteArray &raw);

private:
    ShopOptions m_options;
    QList<ReceivedPicture> m_received;
    int m_pictureNumber = 0;
    int m_requestNumber = 0;
    int m_readPauses = 0;
};
