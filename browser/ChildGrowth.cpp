/*
 * Turns a folder's listed names into the child nodes still to be created, passing on just those
 * whose key is new.
 */
#include "browser/ChildGrowth.h"

#include "platform/ProgramFolder.h"

#include <QSet>

QString childKey(const QString &parentKey, const QString &name)
{
    return parentKey + Platform::pathSeparator() + name;
}

QList<NewChild> childrenToAdd(const QString &parentKey, const QStringList &names,
                              const std::function<bool(const QString &key)> &inTree)
{
    QList<NewChild> children;
    // Keys taken during this call, which inTree need not know yet: a name listed twice gives one
    // child.
    QSet<QString> taken;
    for (const QString &name : names) {
        const QString key = childKey(parentKey, name);
        if (inTree(key) || taken.contains(key))
            continue;
        taken.insert(key);
        children.append({key, name});
    }
    return children;
}
