#pragma once
// Waiting and measuring helpers shared by the browser benchmarks.

#include "EventWaits.h"
#include "htmlview/HtmlView.h"

#include <QDir>
#include <QFile>
#include <functional>

// Asks the view and runs the event loop until it has answered.
inline QVariant ask(HtmlView &view, const QString &script)
{
    QVariant result;
    answered([&](auto done) {
        view.evaluate(script, [&result, done](const QVariant &v) {
            result = v;
            done();
        });
    });
    return result;
}

// The benchmarks look often, so that a wait adds little to what they measure.
inline bool runUntil(const std::function<bool()> &predicate, int timeout)
{
    return eventually(predicate, timeout, 5);
}

// Resident memory of this process and every process below it, in bytes.
inline qint64 residentOfProcessTree(qint64 root)
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, qint64> resident;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile status(QStringLiteral("/proc/") + name + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("PPid:"))
                parentOf[pid] = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                resident[pid] = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    qint64 total = 0;
    for (auto it = resident.cbegin(); it != resident.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parentOf.value(p, 0)) {
            if (p == root) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}
