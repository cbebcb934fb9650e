#include "worker_event_loop.h"

#include <QEventLoop>

#include <thread>

#include "vna_lib.h"

void RunWorkerInEventLoop(const char* threadName, const std::function<void()>& worker)
{
    QEventLoop loop;
    std::thread thread([&loop, &worker] {
        worker();
        // Queued: the quit waits in the loop's queue when exec() has not
        // started yet, and is never called from this thread.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    SetThreadName(thread, threadName);
    loop.exec();
    thread.join();
}
