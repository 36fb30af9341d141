#include "browser/Listings.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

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

// Unsorted: the order of the directory itself. Without QDir::Hidden and
// QDir::System, dot-files and sockets, fifos, devices and broken links stay out.
QStringList listEntries(const QString &key, QDir::Filters kinds, const QString &pattern)
{
    QStringList names;
    QDirIterator it(FolderOfKey(key), kinds | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (matchesPattern(name, pattern))
            names << name;
    }
    return names;
}

} // namespace

QString FolderOfKey(const QString &key)
{
    const QChar separator = Platform::pathSeparator();
    return key.endsWith(separator) ? key : key + separator;
}

QStringList ListSubFolders(const QString &key)
{
    return listEntries(key, QDir::Dirs | QDir::Files, u"*."_s);
}

QStringList ListFiles(const QString &key, const QString &pattern, bool *listed)
{
    const QStringList names = listEntries(key, QDir::Files, pattern);
    if (listed)
        *listed = !names.isEmpty();
    return names;
}
