#pragma once
// Which children a node gains when it is clicked: one per listed name whose key
// is not in the tree yet, in listing order. Kept apart from the widget so the
// rule can be checked on plain data.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// parent key + separator + name; the separator is inserted even when the parent
// key already ends with one, so keys of such parents' children carry two
QString childKey(const QString &parentKey, const QString &name);

struct NewChild
{
    QString key;
    QString name;
};

QList<NewChild> childrenToAdd(const QString &parentKey, const QStringList &names,
                              const std::function<bool(const QString &key)> &inTree);
