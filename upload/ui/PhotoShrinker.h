#pragma once
// Sends each JPEG photo of a run as its smaller copy (ShrinkPhoto.h). The
// copies are made on worker threads, at most two at once, while the picture
// before them is on its way, into a private temporary folder of the user's
// (mode 0700) that is emptied at start and at the end of every run. GIFs, the
// placeholder picture and JPEGs that cannot be decoded go as they are. A photo
// whose copy cannot be made (no private folder, a full disk) does not go at
// all: the owner asked for it to go without its metadata. The window's thread
// never waits for a decode.

#include "upload/StreamSource.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class QThreadPool;

class PhotoShrinker : public QObject, public StreamSource
{
    Q_OBJECT

public:
    // `folder`: where the copies go; made private, or refused when it cannot be
    explicit PhotoShrinker(const QString &folder = defaultFolder(), QObject *parent = nullptr);
    ~PhotoShrinker() override;

    // a folder of the user's runtime directory, which only the user may enter,
    // for this program folder
    static QString defaultFolder();
    QString folder() const { return m_folder; }

    void beginRun(const QStringList &files) override;
    void fileToStream(const QString &file, QObject *context, Answer answer) override;
    void sent(const QString &file) override;
    void endRun() override;

Q_SIGNALS:
    // a copy is ready, the file goes as it is, or (empty) nothing may go
    // (for tests and the benchmark)
    void made(const QString &file, const QString &streamFile);

private:
    struct Hub;
    struct Item
    {
        QString file;
        QString stream; // the file that goes; empty: none may
        bool known = false;
        bool started = false;
        QPointer<QObject> context;
        Answer answer;
    };

    void startMaking();
    void onMade(quint64 run, int index, const QString &stream);
    void answer(Item &item);
    void clearFolder();
    bool goesAsItIs(const QString &file) const;

    QString m_folder;
    bool m_folderReady = false;
    std::shared_ptr<Hub> m_hub;
    std::shared_ptr<std::atomic<bool>> m_dropped; // of the run on its way
    quint64 m_run = 0;
    QList<Item> m_items;
    int m_position = 0; // the item on its way, or the next to go
};
