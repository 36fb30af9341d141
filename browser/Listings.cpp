#include "browser/Listings.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Windows wildcards, which the patterns of the tree are written in: "*.*" and
// "*" match every name, "*." every name without a dot.
bool matchesPattern(const QString &name, const QString &pattern)
{
    if (pattern == "*.*"_L1 || pattern == "*"_L1)
        return true;
    if (pattern == "*."_L1)
        return !name.contains(u'.');
    // file names on Windows compare without regard to case
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// The name as the original file system compares it: each UTF-16 code unit
// upper-cased on its own (simple case mapping, so a name keeps its length and
// surrogates stay as they are).
QString foldedName(const QString &name)
{
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = QChar(char16_t(QChar::toUpper(char32_t(name.at(i).unicode()))));
    return folded;
}

// the tree's sub-folders: every entry whose name has no dot
const QString subFolderPattern = u"*."_s;

using Entries = std::vector<std::pair<QString, QString>>;

// The directory's own order is whatever the file system keeps (a hash on
// ext4); users and the shop count on the order the original platform lists
// in. Both strings compare code unit by code unit; the exact name breaks ties
// between names that differ in case alone.
QStringList inNameOrder(Entries &entries)
{
    std::sort(entries.begin(), entries.end());
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (auto &entry : entries)
        names << std::move(entry.second);
    return names;
}

// Without QDir::Hidden and QDir::System, dot-files and sockets, fifos, devices
// and broken links stay out.
QStringList listEntries(const QString &key, QDir::Filters kinds, const QString &pattern)
{
    Entries entries;
    QDirIterator it(folderOfKey(key), kinds | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QString name = it.fileName();
        if (matchesPattern(name, pattern))
            entries.emplace_back(foldedName(name), std::move(name));
    }
    return inNameOrder(entries);
}

} // namespace

QString folderOfKey(const QString &key)
{
    const QChar separator = Platform::pathSeparator();
    return key.endsWith(separator) ? key : key + separator;
}

QStringList ListSubFolders(const QString &key)
{
    return listEntries(key, QDir::Dirs | QDir::Files, subFolderPattern);
}

FolderListing ListFolder(const QString &key)
{
    Entries subFolders, files;
    QDirIterator it(folderOfKey(key), QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        QString folded = foldedName(name);
        if (matchesPattern(name, subFolderPattern))
            subFolders.emplace_back(folded, name);
        if (!it.fileInfo().isDir())
            files.emplace_back(std::move(folded), name);
    }
    return {inNameOrder(subFolders), inNameOrder(files)};
}

QStringList ListFiles(const QString &key, const QString &pattern, bool *listed)
{
    const QStringList names = listEntries(key, QDir::Files, pattern);
    if (listed)
        *listed = !names.isEmpty();
    return names;
}
