#pragma once
// TreeView1: the folder tree of the step-2 window. Its roots are the desktop,
// the documents folder and every mounted volume; a click lists the selected
// folder's sub-folders into the tree and writes the folder's thumbnail page into
// the view. Node keys are the folders' full paths and unique in the tree.
// Dropped text is shown in a message box.

#include "browser/ThumbnailPage.h"

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <optional>

class HtmlView;
class QMimeData;

struct TreeRoot
{
    QString key;
    QString text;
    QString image;
};

class FolderTree : public QTreeWidget
{
    Q_OBJECT

public:
    FolderTree(HtmlView &view, QWidget *parent = nullptr);

    // The tree steps of the window's load: the roots rebuilt, the desktop grown
    // and expanded, the view navigated to "about:blank". Not tolerant.
    void loadTree();
    // Grows node key's children and expands it.
    void Tree(const QString &key);
    // The click handling, on the node selected now.
    void clickSelected();

    QTreeWidgetItem *node(const QString &key) const { return m_nodes.value(key); }
    static QString keyOf(const QTreeWidgetItem *item);
    // ImageList1: "hard", "document", "cd", "folder", "desk", "file"
    static QIcon image(const QString &key);
    // whether a page is still being written
    bool writingPage() const { return m_writing; }

    // where the roots come from; tests put their own in
    using RootSource = std::function<QList<TreeRoot>()>;
    void setRootSource(RootSource source);
    static QList<TreeRoot> systemRoots();

Q_SIGNALS:
    // a click's page has been written to its end
    void pageWritten();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                             const QString &image);
    void growChildren(const QString &key);
    void growChildren(const QString &key, const QStringList &subFolders);
    void writeNextFile(quint64 click);
    void endPage(quint64 click);

    HtmlView &m_view;
    QHash<QString, QTreeWidgetItem *> m_nodes;
    RootSource m_roots;

    // the page being written by the latest click
    quint64 m_click = 0;
    bool m_writing = false;
    ThumbnailPage m_page;
    QString m_pageKey;
    QStringList m_files;
    qsizetype m_nextFile = 0;
};

// The text a drop shows on one line, every CR and LF removed; nothing for data without a
// plain-text form, and nothing for dropped files.
std::optional<QString> droppedText(const QMimeData *data);
