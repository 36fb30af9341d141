#include "htmlview/EngineFlags.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace EngineFlags {

namespace {

const auto flagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
const auto jsFlags = "--js-flags="_L1;
const auto rendererBackgrounding = "renderer-backgrounding"_L1;
const auto disableRendererBackgrounding = "--disable-renderer-backgrounding"_L1;

// Splits as the engine does: at spaces, with double quotes holding an
// argument's spaces together (the quotes themselves are dropped).
QStringList splitArguments(const QString &flags)
{
    QStringList arguments;
    QString argument;
    bool quoted = false;
    bool any = false;
    for (const QChar c : flags) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                arguments << argument;
            argument.clear();
            any = false;
        } else {
            argument += c;
            any = true;
        }
    }
    if (any)
        arguments << argument;
    return arguments;
}

} // namespace

QString withHeapCeiling(const QString &userFlags)
{
    // Chromium keeps the last of a repeated switch: the user's V8 flags are
    // carried over into ours, which come last.
    QString v8;
    for (const QString &argument : splitArguments(userFlags)) {
        if (argument.startsWith(jsFlags))
            v8 = argument.mid(jsFlags.size());
    }
    if (v8.contains("max-old-space-size"_L1) || v8.contains("max_old_space_size"_L1))
        return userFlags;
    const QString ceiling = "--max-old-space-size="_L1 + QString::number(heapCeilingMiB);
    const QString ours = v8.trimmed().isEmpty()
                             ? QString(jsFlags + ceiling)
                             : QString(jsFlags + u'"' + v8.trimmed() + u' ' + ceiling + u'"');
    return userFlags.trimmed().isEmpty() ? ours : userFlags + u' ' + ours;
}

void apply()
{
    const QString user = qEnvironmentVariable(flagsVariable);
    QString flags = withHeapCeiling(user);
    // A renderer started for a page that is not shown yet (the thumbnail
    // view keeps its next page ready) ran at a lower priority, and every
    // thread it started kept that priority once the page was shown: on a
    // busy machine its frames and answers waited behind other programs.
    if (!flags.contains(rendererBackgrounding))
        flags += u' ' + QString(disableRendererBackgrounding);
    qputenv(flagsVariable, flags.toLocal8Bit());
}

} // namespace EngineFlags
