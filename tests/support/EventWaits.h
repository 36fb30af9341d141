#pragma once
// Waits that run a real event loop until something has happened (polling with
// short sleeps would starve the web engine's own message loop), shared by the
// tests and the benchmarks that drive the view.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// Starts an operation and runs the event loop until it calls the function it
// is handed, or until the timeout. A call after the timeout does no harm.
inline bool answered(const std::function<void(std::function<void()>)> &start, int timeout = 60000)
{
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> running(&loop);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    start([done, running] {
        *done = true;
        if (running)
            running->quit();
    });
    if (!*done)
        loop.exec();
    return *done;
}

// Runs the event loop until predicate holds, looking again every pollMs.
inline bool eventually(const std::function<bool()> &predicate, int timeout = 15000, int pollMs = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.hasExpired(timeout))
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
