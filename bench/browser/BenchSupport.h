#pragma once
// Waiting and measuring helpers shared by the browser benchmarks.

#include "shell/htmlview/HtmlView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// Runs the event loop until predicate holds, looking every few milliseconds.
inline bool runUntil(const std::function<bool()> &predicate, int timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.hasExpired(timeout))
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Asks the view and runs the event loop until it has answered.
inline QVariant ask(HtmlView &view, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view.evaluate(script, [result](const QVariant &v) { *result = v; });
    runUntil([&] { return result->has_value(); }, 60000);
    return result->value_or(QVariant());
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
