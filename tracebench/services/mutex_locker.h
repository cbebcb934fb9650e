#pragma once
// The one locker for Qt mutexes in this program. In the ThreadSanitizer build
// it also tells the sanitizer about the lock, because Debian's Qt 5 is not
// instrumented and a contended QMutex would otherwise show as a data race.
#include <QMutex>

#if defined(TB_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

class MutexLocker {
public:
    explicit MutexLocker(QMutex* mutex) : m_mutex(mutex) { relock(); }
    explicit MutexLocker(QMutex& mutex) : MutexLocker(&mutex) {}
    ~MutexLocker() { unlock(); }

    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    void unlock()
    {
        if (m_mutex && m_locked) {
            AnnounceRelease(m_mutex);
            m_mutex->unlock();
            m_locked = false;
        }
    }

    void relock()
    {
        if (m_mutex && !m_locked) {
            m_mutex->lock();
            AnnounceAcquire(m_mutex);
            m_locked = true;
        }
    }

    QMutex* mutex() const { return m_mutex; }

    // For code that must lock or unlock a QMutex by hand (tryLock, condition waits).
    static void AnnounceAcquire([[maybe_unused]] QMutex* mutex)
    {
#if defined(TB_TSAN)
        __tsan_acquire(mutex);
#endif
    }
    static void AnnounceRelease([[maybe_unused]] QMutex* mutex)
    {
#if defined(TB_TSAN)
        __tsan_release(mutex);
#endif
    }

private:
    QMutex* m_mutex;
    bool m_locked = false;
};
