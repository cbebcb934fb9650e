// Two Qt threads write through one implicitly shared QVector without a lock:
// each write detaches the shared data and replaces the vector's pointer, so
// ThreadSanitizer must report a data race and stop the program. The threads
// are QThreads, so Qt's own code is in every stack of the race: a
// suppression of all of Qt Core would hide it. Exit 0 means the race went
// unseen.
#include <cstdio>
#include <memory>

#include <QThread>
#include <QVector>

int main()
{
    QVector<int> shared(64, 0);
    const QVector<int> keep = shared;  // shares the data: the writes below detach
    std::unique_ptr<QThread> first(QThread::create([&shared] { shared[0] = 1; }));
    std::unique_ptr<QThread> second(QThread::create([&shared] { shared[1] = 2; }));
    first->start();
    second->start();
    first->wait();
    second->wait();
    std::printf("no race reported (kept %d)\n", keep.size());
    return 0;
}
