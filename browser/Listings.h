#pragma once
// The two folder listings of the tree and the page. A node key is turned into a
// folder by the separator rule; both listings give bare names in name order,
// without regard to case as the original platform's file system compares them
// (code unit by code unit after upper-casing each, the exact name breaking a
// tie), built anew on each call. A folder that cannot be read lists nothing.

#include <QString>
#include <QStringList>

// key with the path separator appended unless it already ends with one
QString folderOfKey(const QString &key);

// Entries whose name has no dot, sub-folders and plain files alike; never "."
// or "..", nor hidden or system entries.
QStringList ListSubFolders(const QString &key);

// Plain files (no folders, no hidden or system files) matching pattern, where
// "*.*" matches every name as the tree's callers expect. listed, when given,
// tells whether anything was listed.
QStringList ListFiles(const QString &key, const QString &pattern, bool *listed = nullptr);

// Both listings of one folder, read from it once: ListSubFolders(key) and
// ListFiles(key, "*.*"), as a click on a folder asks for both.
struct FolderListing
{
    QStringList subFolders;
    QStringList files;
};
FolderListing ListFolder(const QString &key);
