/*
 * Drives a real FolderTree and HtmlView over folders made on a temporary disk, and checks the
 * nodes, the picture pages, the system roots and the handling of drops. The disk is filled once
 * and shared by the tests, while the view and the tree are made anew for each test function and
 * each data row. Choosing a node starts a page that is written in the background, so a test waits
 * for pageWritten before it reads the page back. A test that adds entries to a folder other tests
 * list has to take them away again.
 */
#include "browser/ui/FolderTree.h"
#include "browser/ui/InvertSelection.h"
#include "htmlview/HtmlView.h"
#include "platform/ui/MessageBox.h"
#include "store/Store.h"
#include "upload/UploadQueue.h"

#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "ViewFixture.h"
#include "WebTestMain.h"

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <memory>

namespace {
// Makes an empty file, for tests that need only its name. A failing QVERIFY leaves just this
// helper: the failure is recorded, but the calling test runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// For comparisons in which order does not matter. Duplicates fall together, so the size of the set
// also tells whether all entries of a list differ.
QSet<QString> setOf(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}
} // namespace

class TestFolderTree : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolderFixture> m_program;
    // Declared before the tree, which is built on a reference to it: members are destroyed in
    // reverse order, so the view outlives the tree here too.
    std::unique_ptr<HtmlView> m_view;
    std::unique_ptr<FolderTree> m_tree;
    QTemporaryDir m_disk;

    // This path has no separator at its end and volume() has one; the tests of node keys depend on
    // that difference.
    QString desktop() const { return m_disk.filePath(u"Desktop"_s); }
    QString volume() const { return m_disk.filePath(u"volume"_s) + u'/'; }

    // selects a node and clicks it as the user would
    bool click(const QString &key)
    {
        QTreeWidgetItem *item = m_tree->node(key);
        if (!item)
            return false;
        // visualItemRect answers in viewport coordinates, so the node has to be scrolled into view
        // before its centre can be clicked.
        m_tree->scrollToItem(item);
        QSignalSpy written(m_tree.get(), &FolderTree::pageWritten);
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {},
                          m_tree->visualItemRect(item).center());
        // A wrong selection fails at once without waiting. wait() counts only signals that arrive
        // while it runs, so this also relies on the page being finished after the click has
        // returned, not within it.
        return m_tree->selectedItems() == QList<QTreeWidgetItem *>{item} && written.wait(15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<ProgramFolderFixture>();
        // No "cdrom" folder is made, so the fourth root that init() sets names a path that does
        // not exist. Pictures lies beside Desktop and is therefore reached by no root.
        QDir disk(m_disk.path());
        for (const char *folder :
             {"Desktop/Shop", "Desktop/2008.05", "Desktop/.cache", "volume/sub", "Pictures"})
            QVERIFY(disk.mkpath(QString::fromLatin1(folder)));
        touch(disk.filePath(u"Desktop/README"_s));
        touch(disk.filePath(u"Desktop/a.jpg"_s));
        // The names mix plain matches with near misses: upper case, ".gif" in the middle, a link
        // to a picture, ".jpeg", and quotes, blanks and "&" that would break a page written
        // without escaping.
        for (const char *file : {"a.txt", "b.jpg", "c.doc", "d.gif", "A.JPG", "f.gif.txt",
                                 "g.jpg.lnk", "c.jpeg", "Tom's & Co.jpg"})
            QVERIFY(makePicture(disk.filePath(u"Pictures/"_s + QString::fromLatin1(file))));
        QVERIFY(makePicture(disk.filePath(u"volume/b.jpg"_s)));
    }

    void init()
    {
        m_view = std::make_unique<HtmlView>();
        m_tree = std::make_unique<FolderTree>(*m_view);
        m_tree->resize(300, 600);
        m_tree->show();
        // the documents folder is the desktop itself, and a volume is mounted
        // at a path ending in its separator
        m_tree->setRootSource([this] {
            return QList<TreeRoot>{{desktop(), u"桌面"_s, u"desk"_s},
                                   {desktop(), u"我的文档"_s, u"document"_s},
                                   {volume(), volume() + u"盘"_s, u"hard"_s},
                                   {m_disk.filePath(u"cdrom"_s), u"cdrom盘"_s, u"cd"_s}};
        });
        // The spy has to stand before loadTree(), and the root source before both, since
        // loadTree() reads the roots and starts the load of the empty document.
        QSignalSpy loaded(m_view.get(), &HtmlView::loadFinished);
        m_tree->loadTree();
        QVERIFY(loaded.wait(15000));
    }

    void cleanup()
    {
        // The tree goes first, because it works on the view it was given.
        m_tree.reset();
        m_view.reset();
    }

    void loadShowsTheRootsInOrder()
    {
        QCOMPARE(m_tree->topLevelItemCount(), 4);
        QStringList texts, keys;
        for (int i = 0; i < 4; ++i) {
            texts << m_tree->topLevelItem(i)->text(0);
            keys << FolderTree::keyOf(m_tree->topLevelItem(i));
        }
        QCOMPARE(texts, QStringList({u"桌面"_s, u"我的文档"_s, volume() + u"盘"_s, u"cdrom盘"_s}));
        // one folder, two roots: the keys differ and both read that folder
        QCOMPARE(keys.at(0), desktop());
        // The plain path is already the key of the first root, so the second gets a separator
        // added. It names the same directory but stays a different key, which node() can find.
        QCOMPARE(keys.at(1), desktop() + u'/');
        QCOMPARE(setOf(keys).size(), 4);

        const QTreeWidgetItem *desk = m_tree->topLevelItem(0);
        QVERIFY(desk->isExpanded());
        // 2008.05 and the hidden folder are not listed; README is, like a folder
        QCOMPARE(setOf(childTexts(desk)), QSet<QString>({u"Shop"_s, u"README"_s}));
        // Only the first root is opened by loading; the others get their children when they are
        // clicked.
        for (int i = 1; i < 4; ++i)
            QCOMPARE(m_tree->topLevelItem(i)->childCount(), 0);
        QCOMPARE(m_view->engineView()->url(), QUrl(u"about:blank"_s));
        QVERIFY(!m_tree->writingPage());
    }

    void clicksGrowEachChildOnceAndAppendNewFolders()
    {
        const QString documents = desktop() + u'/';
        QVERIFY(click(documents));
        QTreeWidgetItem *node = m_tree->node(documents);
        QVERIFY(node->isExpanded());
        const QStringList first = childTexts(node);
        QCOMPARE(first.size(), 2);
        // A child's key is the parent's key, a separator and the child's text, joined without
        // tidying: ".../Desktop/" and "Shop" give ".../Desktop//Shop".
        QCOMPARE(FolderTree::keyOf(node->child(0)), documents + u'/' + first.at(0));

        QVERIFY(QDir(desktop()).mkdir(u"New"_s));
        QVERIFY(click(documents));
        // "New" sorts before both "README" and "Shop", so finding it last proves that a second
        // click appends what is new and neither sorts again nor rebuilds the existing nodes.
        QCOMPARE(childTexts(node), first + QStringList{u"New"_s});
        QVERIFY(QDir(desktop()).rmdir(u"New"_s));
        // a folder that has gone keeps its node
        QVERIFY(click(documents));
        QCOMPARE(childTexts(node).size(), 3);
    }

    // A key ending in the separator: its children's keys carry two, the paths
    // of its files one.
    void keysEndingInTheSeparator()
    {
        QVERIFY(click(volume()));
        QTreeWidgetItem *node = m_tree->node(volume());
        // The volume also holds b.jpg, which gets no node; it appears on the page instead.
        QCOMPARE(node->childCount(), 1);
        QCOMPARE(FolderTree::keyOf(node->child(0)), volume() + u"/sub"_s);
        const SelectionSnapshot page = selectionOf(*m_view);
        QCOMPARE(page.count, 1);
        QCOMPARE(page.urls.first(), std::optional<QString>(volume() + u"b.jpg"_s));
    }

    void clickShowsTheFolderPictures()
    {
        const QString pictures = m_disk.filePath(u"Pictures"_s);
        // the folder is not in the tree yet: it becomes the desktop's child here
        QTreeWidgetItem *desk = m_tree->topLevelItem(0);
        auto *item = new QTreeWidgetItem(desk, {u"Pictures"_s});
        // A node's key is its Qt::UserRole data in column 0. Setting it by hand is enough for the
        // click to list that folder, wherever the node hangs in the tree.
        item->setData(0, Qt::UserRole, pictures);
        m_tree->setCurrentItem(item);
        QSignalSpy written(m_tree.get(), &FolderTree::pageWritten);
        m_tree->clickSelected();
        QVERIFY(written.wait(15000));

        const SelectionSnapshot page = selectionOf(*m_view);
        // Six of the nine files count. f.gif.txt is shown although it ends in ".txt", c.jpeg is
        // left out with a.txt and c.doc, and g.jpg.lnk is shown by the placeholder picture from
        // the program folder.
        QCOMPARE(page.count, 6);
        QStringList urls;
        for (const auto &url : page.urls)
            urls << url.value_or(u"missing"_s);
        const QString placeholder = m_program->file(u"file.jpg"_s);
        QCOMPARE(setOf(urls), QSet<QString>({pictures + u"/b.jpg"_s, pictures + u"/d.gif"_s,
                                             pictures + u"/A.JPG"_s, pictures + u"/f.gif.txt"_s,
                                             placeholder, pictures + u"/Tom's & Co.jpg"_s}));
        const QVariantList captions =
            evaluated(
                *m_view,
                u"return Array.from(document.querySelectorAll('div')).map(d=>d.textContent);"_s)
                .toList();
        // Captions and addresses are matched by position, so the page must hold one div for each
        // picture, in the order of the url fields. The link keeps its own name as caption although
        // its picture is the placeholder.
        QCOMPARE(captions.at(urls.indexOf(placeholder)).toString(), u"g.jpg.lnk"_s);
    }

    void clickWithNoNodeSelectedWritesAnEmptyPage()
    {
        m_tree->clearSelection();
        QSignalSpy written(m_tree.get(), &FolderTree::pageWritten);
        m_tree->clickSelected();
        QVERIFY(written.wait(15000));
        // The field must be there with an empty value: a missing element would read as nullopt and
        // fail the comparison.
        QCOMPARE(readOf<QString>([&](auto done) { m_view->readValue(u"all_i"_s, done); }),
                 std::optional<QString>(QString()));
        // The second root is still without children, so a click with nothing selected grew no
        // node.
        QCOMPARE(m_tree->topLevelItem(1)->childCount(), 0);
    }

    // Pictures and folders come in name order, without regard to case, however
    // the directory keeps them; the page numbers them so and 上传 queues them so.
    void foldersAndPicturesComeInNameOrder()
    {
        // The node of "sub" exists only after its parent has been clicked, and click(key) fails
        // for a key that has no node.
        QVERIFY(click(volume()));
        const QString key = volume() + u"/sub"_s;
        const QString folder = m_disk.filePath(u"volume/sub"_s);
        const QStringList made = {u"p9"_s,  u"中"_s,  u"ab"_s, u"Z"_s,    u"照片"_s,
                                  u"p10"_s, u"a_b"_s, u"P2"_s, u"图片"_s, u"Ab"_s};
        // Letters compare as capitals: "ab" comes before "a_b" because "B" is below "_", while "b"
        // is above it. Names that differ only in case put the capital first. Digits compare one by
        // one, so p10 precedes P2, and the Chinese names follow their code points.
        const QStringList order = {u"Ab"_s, u"ab"_s, u"a_b"_s, u"p10"_s,  u"P2"_s,
                                   u"p9"_s, u"Z"_s,  u"中"_s,  u"图片"_s, u"照片"_s};
        for (const QString &name : made) {
            // Each name becomes a folder and a picture, so one list of names checks the order of
            // the nodes and that of the page.
            QVERIFY(QDir(folder).mkpath(name));
            QVERIFY(makePicture(folder + u'/' + name + u".jpg"_s));
        }
        // A failing check returns from the test at once; the guard still empties the folder, which
        // is on the disk shared with the other tests.
        const auto removeThem = qScopeGuard([&] {
            for (const QString &name : made) {
                QDir(folder).rmdir(name);
                QFile::remove(folder + u'/' + name + u".jpg"_s);
            }
        });
        QVERIFY(click(key));
        QTreeWidgetItem *item = m_tree->node(key);
        QVERIFY(item);
        QCOMPARE(childTexts(item), order);

        // Nothing is ticked on a new page, so one inversion ticks every picture; the loop below
        // confirms it for each.
        invertSelection(*m_view, [](const QString &) {});
        const SelectionSnapshot page = selectionOf(*m_view);
        QCOMPARE(page.count, order.size());
        QList<QueuedPicture> ticked;
        QStringList urls;
        for (int i = 0; i < page.count; ++i) {
            QCOMPARE(page.ticked.value(i), std::optional<bool>(true));
            urls << page.urls.value(i).value_or(u"missing"_s);
            ticked.append({urls.last(), QString()});
        }
        QStringList expected;
        for (const QString &name : order)
            expected << key + u'/' + name + u".jpg"_s;
        QCOMPARE(urls, expected);
        // the queue takes the ticked pictures in page order, and sends them so
        OpenStore();
        // The queue lives in the store opened just above and keeps its rows from run to run, so it
        // is emptied before the count and again at the end.
        ClearQueue();
        QCOMPARE(addQueueFiles(ticked), int(order.size()));
        QStringList queued;
        for (const QueuedPicture &picture : loadQueue())
            queued << picture.file;
        QCOMPARE(queued, expected);
        ClearQueue();
    }

    // A second click while a page is being written abandons the first page.
    void clickDuringWritingReplacesThePage()
    {
        const QString many = m_disk.filePath(u"many"_s);
        QVERIFY(QDir().mkpath(many));
        // So many pictures keep the page from being finished when clickSelected() returns, which
        // the writingPage() check confirms; without that the second click would interrupt nothing.
        for (int i = 0; i < 400; ++i)
            touch(many + u'/' + QString::number(i) + u".jpg"_s);
        auto *item = new QTreeWidgetItem(m_tree->topLevelItem(0), {u"many"_s});
        item->setData(0, Qt::UserRole, many);

        QSignalSpy written(m_tree.get(), &FolderTree::pageWritten);
        m_tree->setCurrentItem(item);
        m_tree->clickSelected();
        QVERIFY(m_tree->writingPage());
        QVERIFY(click(volume()));
        // This spy covers both clicks, unlike the one inside click(). A single signal means that
        // the abandoned page never reported itself as written, and the wait at the end gives a
        // late one 300 ms to show up.
        QCOMPARE(written.size(), 1);
        const SelectionSnapshot page = selectionOf(*m_view);
        QCOMPARE(page.count, 1);
        QCOMPARE(page.urls.first(), std::optional<QString>(volume() + u"b.jpg"_s));
        QVERIFY(!eventually([&] { return written.size() > 1; }, 300));
    }

    // On this machine: the two special folders, then one node per volume of a
    // real file system, named by its mount point. What the machine has differs
    // (a container's root is an overlay, a chroot's none of its own), so the
    // volumes are those that the machine reports: the mounted block devices and
    // network shares, never the kernel's pseudo file systems.
    void systemRootsAreTheSpecialFoldersAndVolumes()
    {
        const QList<TreeRoot> roots = FolderTree::systemRoots();
        QVERIFY(roots.size() >= 2);
        QCOMPARE(roots.at(0).text, u"桌面"_s);
        QCOMPARE(roots.at(0).image, u"desk"_s);
        QCOMPARE(roots.at(1).text, u"我的文档"_s);
        QCOMPARE(roots.at(1).image, u"document"_s);

        QStringList expected;
        for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
            const QByteArray type = volume.fileSystemType();
            // squashfs images are mounted from loop devices, whose names begin with "/dev/" as
            // well, so the device name alone would let them in.
            const bool blockDevice = volume.device().startsWith("/dev/") && type != "squashfs";
            const bool share = type.startsWith("nfs") || type == "cifs" || type.startsWith("smb")
                               || type == "fuse.sshfs";
            if (volume.isValid() && QFileInfo(volume.rootPath()).isDir() && (blockDevice || share)
                && !expected.contains(volume.rootPath()))
                expected << volume.rootPath();
        }
        QStringList volumes;
        for (const TreeRoot &root : roots.mid(2)) {
            QVERIFY(QFileInfo(root.key).isDir());
            QCOMPARE(root.text, root.key + u"盘"_s);
            QVERIFY(root.image == "hard"_L1 || root.image == "cd"_L1);
            volumes << root.key;
        }
        // The lists are compared in order: volumes must come as the system reports them, with a
        // mount point that is reported twice kept once, at its first place.
        QCOMPARE(volumes, expected);
        const QStorageInfo system = QStorageInfo::root();
        // The root file system is demanded only where it is a block device, so the test also holds
        // in a container.
        if (system.device().startsWith("/dev/") && system.fileSystemType() != "squashfs")
            QVERIFY2(volumes.contains(u"/"_s), qPrintable(volumes.join(u' ')));
        for (const QString &pseudo : {u"/proc"_s, u"/sys"_s, u"/dev"_s, u"/run"_s})
            QVERIFY(!volumes.contains(pseudo));
        // An icon without a picture gives an empty pixmap, so a missing image fails on its size.
        for (const QString &key :
             {u"hard"_s, u"document"_s, u"cd"_s, u"folder"_s, u"desk"_s, u"file"_s})
            QCOMPARE(FolderTree::image(key).pixmap(24, 24).size(), QSize(24, 24));
    }

    // Special folders are taken whole, however long their paths.
    void longSpecialFolderPathsStayWhole()
    {
        // Each pass adds 26 characters, so the path ends at 300 to 325. The length comes from many
        // short folder names, as file systems limit the length of a single name.
        QString deep = m_disk.path();
        while (deep.size() < 300)
            deep += u"/a-rather-long-folder-name"_s;
        const QString documents = deep + u"/文档"_s;
        QVERIFY(QDir().mkpath(documents));
        QTemporaryDir config;
        // On Linux, QStandardPaths takes the desktop and documents folders from this file in the
        // folder XDG_CONFIG_HOME names. It is closed before the roots are read, so that its
        // buffered text is on disk.
        QFile dirs(config.filePath(u"user-dirs.dirs"_s));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"" + deep.toUtf8() + "\"\nXDG_DOCUMENTS_DIR=\""
                   + documents.toUtf8() + "\"\n");
        dirs.close();
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QList<TreeRoot> roots = FolderTree::systemRoots();
        // The variable is put back before the comparisons, because a failing one returns at once
        // and would leave the changed value to the tests that follow.
        if (saved.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(roots.at(0).key, deep);
        QCOMPARE(roots.at(1).key, documents);
    }

    void dropShowsTextWithoutLineBreaks_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        // The texts of the expected message boxes: an empty list means that no box appears, a list
        // with one empty string means a box without text.
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("two lines")
            << u"text/plain"_s << QByteArray("ab\r\ncd") << QStringList{u"abcd"_s};
        // text from programs of other desktops ends its lines differently
        QTest::newRow("bare line feeds")
            << u"text/plain"_s << QByteArray("ab\ncd\n") << QStringList{u"abcd"_s};
        QTest::newRow("bare carriage returns")
            << u"text/plain"_s << QByteArray("ab\rcd") << QStringList{u"abcd"_s};
        QTest::newRow("mixed line ends")
            << u"text/plain"_s << QByteArray("a\n\rb\r\n\nc\r") << QStringList{u"abc"_s};
        QTest::newRow("line and paragraph separators")
            << u"text/plain"_s << QByteArray("a\u2028b\u2029c\u2028") << QStringList{u"abc"_s};
        QTest::newRow("markup") << u"text/plain"_s << QByteArray("<b>bold</b><br>two")
                                << QStringList{u"<b>bold</b><br>two"_s};
        QTest::newRow("empty text") << u"text/plain"_s << QByteArray() << QStringList{QString()};
        // The test gives both address rows their address as plain text too. A local file must
        // still show nothing, while a web link shows its address.
        QTest::newRow("files") << u"text/uri-list"_s << QByteArray("file:///tmp/a.jpg\r\n")
                               << QStringList();
        QTest::newRow("a web link")
            << u"text/uri-list"_s << QByteArray("http://shop.example/a.jpg\r\n")
            << QStringList{u"http://shop.example/a.jpg"_s};
        QTest::newRow("a picture") << u"image/png"_s << QByteArray("\x89PNG") << QStringList();
    }
    void dropShowsTextWithoutLineBreaks()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, shown);
        // Has to exist before the drop: it records the boxes, so that none waits for a user.
        ScriptedMessages messages;
        QMimeData mime;
        mime.setData(format, data);
        // as a file manager or a browser gives them: the address as text too
        if (format == "text/uri-list"_L1)
            mime.setText(mime.urls().value(0).toDisplayString(QUrl::PreferLocalFile));
        const int nodes = m_tree->topLevelItemCount();
        const QPoint at = m_tree->viewport()->rect().center();
        // The enter event comes first, as in a real drag. Both go to the viewport, where an item
        // view receives its drag events, and sendEvent returns only after they have been handled.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_tree->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_tree->viewport(), &drop);

        QCOMPARE(messages.texts(), shown);
        for (const auto &box : messages.shown()) {
            QCOMPARE(box.title, Platform::programTitle());
            QCOMPARE(box.buttons, Platform::Buttons::Ok);
        }
        // QTreeWidget can make nodes of dropped data by itself; an unchanged count shows that this
        // drop made none at the top level.
        QCOMPARE(m_tree->topLevelItemCount(), nodes);
    }

    // The real box: what was dropped is shown as it reads, never as markup.
    void droppedMarkupIsShownAsPlainText()
    {
        QMimeData mime;
        mime.setText(u"<b>bold</b><br>two"_s);
        const QPoint at = m_tree->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_tree->viewport(), &enter);
        QString format = u"no box"_s, shown;
        // The timer is set before the drop, because sendEvent does not return while the modal box
        // is open. It fires in the box's own event loop, reads the label and closes the box. If it
        // finds no box, "no box" stays and the comparison fails.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // This is the object name QMessageBox gives its text label; the box offers no access
            // to the label itself.
            const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
            QVERIFY(label);
            format = label->textFormat() == Qt::PlainText ? u"plain"_s : u"not plain"_s;
            shown = label->text();
            box->accept();
        });
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_tree->viewport(), &drop);
        QCOMPARE(format, u"plain"_s);
        QCOMPARE(shown, u"<b>bold</b><br>two"_s);
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
KESTRO_WEB_TEST_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
