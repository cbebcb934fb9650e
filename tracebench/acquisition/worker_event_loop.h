#pragma once
// Runs a worker in its own thread while the calling thread keeps handling
// events (painting, a busy dialog, queued requests from the worker such as
// message boxes), for work that would otherwise freeze the window.
#include <functional>

// Runs worker in a new thread, described as threadName, while the calling
// thread runs a QEventLoop; returns once the worker has returned and its
// thread is joined. The loop ends through a queued quit posted when the
// worker returns, so it ends even when the worker is done before the loop
// starts. Call it from a thread with an event loop (the GUI thread).
void RunWorkerInEventLoop(const char* threadName, const std::function<void()>& worker);
