/*
 * Joins a script's text to a call of its function. The texts are kept in one hash under a mutex,
 * so calls from several threads take turns and a path is read once; a failed read is kept too, as
 * an empty text.
 */
#include "htmlview/PageScript.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>

using namespace Qt::StringLiterals;

QString pageScriptText(const QString &resource)
{
    static QMutex lock;
    static QHash<QString, QString> kept;
    const QMutexLocker locked(&lock);
    auto found = kept.constFind(resource);
    if (found != kept.constEnd())
        return *found;
    QFile file(resource);
    // a script missing from the build is a fault of the build, not of a page
    Q_ASSERT_X(file.exists(), "pageScriptCall", qPrintable(resource));
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    kept.insert(resource, text);
    return text;
}

namespace {

QString callOf(QLatin1StringView function, const QJsonObject &argument)
{
    const QByteArray json = QJsonDocument(argument).toJson(QJsonDocument::Compact);
    // The newline keeps a closing line comment in the file from swallowing the call. The return
    // needs a function body around it, which pageScriptExpression supplies.
    return "\nreturn "_L1 + function + u'(' + QString::fromUtf8(json) + ");"_L1;
}

} // namespace

QString pageScriptCall(const QString &resource, QLatin1StringView function,
                       const QJsonObject &argument)
{
    return pageScriptText(resource) + callOf(function, argument);
}

QString pageScriptExpression(const QString &resource, QLatin1StringView function,
                             const QJsonObject &argument)
{
    return "(function(){"_L1 + pageScriptCall(resource, function, argument) + "})();"_L1;
}
