#include "browser/ui/FolderTree.h"
#include "browser/ui/ThumbnailLoading.h"

#include "browser/ChildGrowth.h"
#include "browser/Listings.h"
#include "htmlview/HtmlView.h"
#include "platform/Failure.h"
#include "platform/ProgramFolder.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int keyRole = Qt::UserRole;
constexpr qint64 writeSliceMs = 8;

QString specialFolder(QStandardPaths::StandardLocation location)
{
    // the whole path, however long; an empty answer means the home folder
    const QString path = QStandardPaths::writableLocation(location);
    return QDir::toNativeSeparators(path.isEmpty() ? QDir::homePath() : path);
}

bool isCdRom(const QByteArray &type)
{
    return type == "iso9660" || type == "udf";
}

// Volumes of real file systems: block devices and network shares, not the
// kernel's pseudo file systems, nor the read-only images of snap packages.
bool isRealVolume(const QStorageInfo &volume)
{
    if (!volume.isValid() || !QFileInfo(volume.rootPath()).isDir())
        return false;
    const QByteArray type = volume.fileSystemType();
    static const QList<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
    if (network.contains(type))
        return true;
    return volume.device().startsWith("/dev/") && type != "squashfs";
}

} // namespace

FolderTree::FolderTree(HtmlView &view, QWidget *parent)
    : QTreeWidget(parent), m_view(view), m_roots(&FolderTree::systemRoots)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(24, 24));
    viewport()->setAcceptDrops(true);
}

QString FolderTree::keyOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, keyRole).toString() : QString();
}

QIcon FolderTree::image(const QString &key)
{
    return QIcon(u":/imagelist/"_s + key + u".png"_s);
}

void FolderTree::setRootSource(RootSource source)
{
    m_roots = std::move(source);
}

QList<TreeRoot> FolderTree::systemRoots()
{
    QList<TreeRoot> roots;
    roots.append({specialFolder(QStandardPaths::DesktopLocation), u"桌面"_s, u"desk"_s});
    roots.append({specialFolder(QStandardPaths::DocumentsLocation), u"我的文档"_s, u"document"_s});
    QStringList seen;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!isRealVolume(volume) || seen.contains(volume.rootPath()))
            continue;
        seen << volume.rootPath();
        // A volume is named by where it is mounted: on this system that is
        // what the user finds it by, and case matters in it.
        const QString root = QDir::toNativeSeparators(volume.rootPath());
        roots.append(
            {root, root + u"盘"_s, isCdRom(volume.fileSystemType()) ? u"cd"_s : u"hard"_s});
    }
    return roots;
}

QTreeWidgetItem *FolderTree::addNode(QTreeWidgetItem *parent, const QString &key,
                                     const QString &text, const QString &image)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, FolderTree::image(image));
    item->setData(0, keyRole, key);
    m_nodes.insert(key, item);
    return item;
}

void FolderTree::loadTree()
{
    // a page still being written belongs to the tree that goes now
    ++m_click;
    m_writing = false;
    const QList<TreeRoot> roots = m_roots();
    clear();
    m_nodes.clear();
    bool desktopGrown = false;
    for (const TreeRoot &root : roots) {
        // Keys are paths and must stay unique: a folder that is a root already
        // (documents inside nothing but the desktop, a volume mounted there)
        // gets the same path with a separator appended, which reads the same.
        QString key = root.key;
        while (m_nodes.contains(key))
            key += Platform::pathSeparator();
        addNode(nullptr, key, root.text, root.image);
        if (!desktopGrown && root.image == "desk"_L1) {
            desktopGrown = true;
            Tree(key);
        }
    }
    m_view.navigate(u"about:blank"_s);
}

void FolderTree::Tree(const QString &key)
{
    // The page of the desktop's files that this once wrote was replaced by
    // the load's navigation before anyone could see it, so none is written.
    growChildren(key);
    if (QTreeWidgetItem *item = node(key))
        item->setExpanded(true);
}

void FolderTree::growChildren(const QString &key)
{
    growChildren(key, ListSubFolders(key));
}

void FolderTree::growChildren(const QString &key, const QStringList &subFolders)
{
    QTreeWidgetItem *parent = node(key);
    if (!parent)
        return;
    const auto children =
        childrenToAdd(key, subFolders, [this](const QString &k) { return m_nodes.contains(k); });
    for (const NewChild &child : children)
        Platform::tolerant([&] { addNode(parent, child.key, child.name, u"folder"_s); });
}

void FolderTree::clickSelected()
{
    // A click while an earlier page is still being written abandons that page:
    // its remaining files are not written and the new page replaces it.
    const quint64 click = ++m_click;
    const QTreeWidgetItem *selected = selectedItems().value(0);
    const QString key = keyOf(selected);
    m_writing = true;
    m_page = ThumbnailPage();
    m_pageKey = selected ? key : QString();
    m_files.clear();
    m_nextFile = 0;

    Platform::tolerant([&] {
        m_view.openDocument(ThumbnailPage::layoutStyle(), ThumbnailLoading::pageScript());
        m_view.write(m_page.begin());
    });
    if (selected) {
        // one read of the folder for its sub-folders and its pictures
        FolderListing listing;
        Platform::tolerant([&] { listing = ListFolder(key); });
        Platform::tolerant([&] { growChildren(key, listing.subFolders); });
        m_files = std::move(listing.files);
    }
    QTimer::singleShot(0, this, [this, click] { writeNextFile(click); });
}

void FolderTree::writeNextFile(quint64 click)
{
    if (click != m_click)
        return;
    // Pending window events run between files, at most a few milliseconds
    // apart: returning to the event loop after every single file made a
    // folder of thousands take seconds, while the window is just as usable.
    QElapsedTimer slice;
    slice.start();
    while (m_nextFile < m_files.size()) {
        const QString name = m_files.at(m_nextFile++);
        Platform::tolerant([&] { m_view.write(m_page.offer(m_pageKey, name)); });
        if (slice.hasExpired(writeSliceMs)) {
            QTimer::singleShot(0, this, [this, click] { writeNextFile(click); });
            return;
        }
    }
    endPage(click);
}

void FolderTree::endPage(quint64 click)
{
    Platform::tolerant([&] { m_view.write(m_page.end()); });
    Platform::tolerant([&] {
        if (QTreeWidgetItem *item = m_pageKey.isEmpty() ? nullptr : node(m_pageKey))
            item->setExpanded(true);
    });
    m_view.whenWritten([this, click] {
        if (click != m_click)
            return;
        m_writing = false;
        Q_EMIT pageWritten();
    });
}

void FolderTree::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton
        && viewport()->rect().contains(event->position().toPoint()))
        clickSelected();
}

void FolderTree::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedText(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderTree::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedText(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderTree::dropEvent(QDropEvent *event)
{
    // the drop adds, removes or selects no node
    const std::optional<QString> text = droppedText(event->mimeData());
    if (!text) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Platform::showMessage(this, *text);
}

std::optional<QString> droppedText(const QMimeData *data)
{
    // Files dragged from a file manager come with their paths as text too;
    // dropped files do nothing. A dragged web link is text like any other.
    if (!data || !data->hasText())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); }))
        return std::nullopt;
    // CR LF, the bare LF and bare CR of other desktops, and Unicode's line and
    // paragraph separators, which a text box breaks on just the same: one line
    QString text = data->text();
    text.removeIf([](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    });
    return text;
}
