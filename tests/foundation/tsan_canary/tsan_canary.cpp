// Two threads write through one implicitly shared QVector without a lock:
// each write detaches the shared data and replaces the vector's pointer, so
// ThreadSanitizer must report a data race and stop the program. Exit 0 means
// the race went unseen (a suppression too wide).
#include <cstdio>
#include <thread>

#include <QVector>

int main()
{
    QVector<int> shared(64, 0);
    const QVector<int> keep = shared;  // shares the data: the writes below detach
    std::thread first([&shared] { shared[0] = 1; });
    std::thread second([&shared] { shared[1] = 2; });
    first.join();
    second.join();
    std::printf("no race reported (kept %d)\n", keep.size());
    return 0;
}
