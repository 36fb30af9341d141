#include "upload/ui/PhotoShrinker.h"

#include "platform/ProgramFolder.h"
#include "upload/ui/ShrinkPhoto.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QThreadPool>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A photo of 12 megapixels takes some 30 MB while it is decoded: two at once
// keep the peak bounded, and two are enough to stay ahead of any uplink.
constexpr int MakersAtOnce = 2;

QThreadPool &makers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(MakersAtOnce);
        return p;
    }();
    return *pool;
}

// The folder holds the user's photos for a moment: it must be the user's own
// directory, not a link, and closed to everyone else.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

// What the worker threads reach the shrinker by: it goes before the shrinker
// does, under the lock, so that no finished decode posts to a shrinker gone.
struct PhotoShrinker::Hub
{
    QMutex mutex;
    PhotoShrinker *owner = nullptr;
};

PhotoShrinker::PhotoShrinker(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder), m_hub(std::make_shared<Hub>()),
      m_dropped(std::make_shared<std::atomic<bool>>(false))
{
    m_hub->owner = this;
    m_folderReady = !m_folder.isEmpty() && makePrivateFolder(m_folder);
    clearFolder(); // copies a program that ended at once left behind
}

PhotoShrinker::~PhotoShrinker()
{
    {
        QMutexLocker lock(&m_hub->mutex);
        m_hub->owner = nullptr;
    }
    endRun();
}

QString PhotoShrinker::defaultFolder()
{
    // Qt makes a missing runtime directory 0700 and refuses one that others may
    // enter. One folder a program folder: a copy of the program beside another
    // (each has its store and its lock) empties only its own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QByteArray key =
        QCryptographicHash::hash(Platform::programFolder().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return runtime + u"/kestro-upload-"_s + QString::fromLatin1(key);
}

void PhotoShrinker::clearFolder()
{
    if (!m_folderReady)
        return;
    QDir dir(m_folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

bool PhotoShrinker::goesAsItIs(const QString &file) const
{
    // The placeholder stands for a shortcut, not for a photo of the shop's.
    const QString placeholder = Platform::programFile(u"file.jpg"_s);
    return file == placeholder
           || QFileInfo(file).canonicalFilePath() == QFileInfo(placeholder).canonicalFilePath();
}

void PhotoShrinker::beginRun(const QStringList &files)
{
    endRun();
    m_items.clear();
    for (const QString &file : files)
        m_items.append({file, {}, false, false, {}, {}});
    m_position = 0;
    startMaking();
}

void PhotoShrinker::startMaking()
{
    // The picture on its way and the one after it; no more are held ahead.
    const int end = qMin(int(m_items.size()), m_position + MakersAtOnce);
    for (int i = m_position; i < end; ++i) {
        Item &item = m_items[i];
        if (item.started)
            continue;
        item.started = true;
        if (goesAsItIs(item.file)) {
            item.stream = item.file;
            item.known = true;
            continue;
        }
        // Without the private folder there is nowhere to make a copy: a JPEG
        // then fails to be made, and a GIF still goes as it is.
        const QString out = m_folderReady ? m_folder + u'/' + QString::number(m_run) + u'-'
                                                + QString::number(i) + u".jpg"_s
                                          : QString();
        makers().start(
            [hub = m_hub, dropped = m_dropped, run = m_run, index = i, file = item.file, out] {
                using PhotoShrink::Result;
                const Result result =
                    dropped->load() ? Result::Failed : PhotoShrink::shrinkPhoto(file, out);
                QMutexLocker lock(&hub->mutex);
                if (!hub->owner || dropped->load()) {
                    if (result == Result::Made)
                        QFile::remove(out);
                    return;
                }
                PhotoShrinker *owner = hub->owner;
                // A photo that needed a copy goes without one never: its
                // original would carry what the owner wanted kept back.
                QString stream;
                if (result == Result::Made)
                    stream = out;
                else if (result == Result::AsItIs)
                    stream = file;
                QMetaObject::invokeMethod(
                    owner, [owner, run, index, stream] { owner->onMade(run, index, stream); },
                    Qt::QueuedConnection);
            });
    }
}

void PhotoShrinker::onMade(quint64 run, int index, const QString &stream)
{
    // only what was made in the folder is removed, never a photo that went as it is
    const bool copy = m_folderReady && stream.startsWith(m_folder + u'/');
    if (run != m_run || index >= m_items.size() || index < m_position) {
        if (copy)
            QFile::remove(stream); // of a run or an attempt that is over
        return;
    }
    m_items[index].stream = stream;
    m_items[index].known = true;
    Q_EMIT made(m_items[index].file, stream);
    // whoever heard of it may have ended the run
    if (run == m_run && index < m_items.size())
        answer(m_items[index]);
}

void PhotoShrinker::answer(Item &item)
{
    if (!item.known || !item.answer)
        return;
    const Answer answerNow = std::exchange(item.answer, {});
    const QPointer<QObject> context = std::exchange(item.context, {});
    const QString stream = item.stream; // the answer may end the run, and the item with it
    if (context)
        answerNow(stream);
}

void PhotoShrinker::fileToStream(const QString &file, QObject *context, Answer answer)
{
    int index = -1;
    for (int i = m_position; i < m_items.size(); ++i) {
        if (m_items[i].file == file) {
            index = i;
            break;
        }
    }
    if (index < 0) { // not of this run: it goes as it is
        if (context)
            answer(file);
        return;
    }
    m_position = index;
    startMaking();
    Item &item = m_items[index];
    item.context = context;
    item.answer = std::move(answer);
    this->answer(item);
}

void PhotoShrinker::sent(const QString &file)
{
    if (m_position >= m_items.size() || m_items[m_position].file != file)
        return;
    Item &item = m_items[m_position];
    item.answer = {};
    if (item.stream != item.file && !item.stream.isEmpty())
        QFile::remove(item.stream);
    ++m_position;
    startMaking(); // the next one is on its way now: the one after it is made meanwhile
}

void PhotoShrinker::endRun()
{
    {
        QMutexLocker lock(&m_hub->mutex);
        m_dropped->store(true);
    }
    m_dropped = std::make_shared<std::atomic<bool>>(false);
    ++m_run;
    m_items.clear();
    m_position = 0;
    clearFolder();
}
