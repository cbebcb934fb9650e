#pragma once
// A loopback port that one test holds while its program listens there.
//
// Asking the kernel for a free port (listen on 0, close, hand the number on)
// lets two test processes started at the same moment get the same number,
// and the port can be taken in between by an outgoing connection, which
// draws from the same range. The lease takes its port below the kernel's
// range for outgoing connections and holds a lock file on it for its
// lifetime; every test process asks through a lease, so no two hold one
// port. A process that dies drops its lock with it.
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

class PortLease {
public:
    PortLease()
    {
        constexpr int kFirst = 20000;
        constexpr int kCount = 10000;
        const std::string dir = std::string(P_tmpdir) + "/tracebench-test-ports";
        ::mkdir(dir.c_str(), 0777);
        int low = 32768;
        int high = 60999;
        if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
            if (std::fscanf(range, "%d %d", &low, &high) != 2) {
                low = 32768;
                high = 60999;
            }
            std::fclose(range);
        }
        std::random_device seed;
        const int start = int(seed() % kCount);
        for (int i = 0; i < kCount; ++i) {
            const int port = kFirst + (start + i) % kCount;
            if (port >= low && port <= high)
                continue;
            const std::string lock = dir + "/" + std::to_string(port);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            QTcpServer probe; // something outside the tests may hold it
            if (!probe.listen(QHostAddress(QHostAddress::LocalHost), quint16(port))) {
                ::close(fd);
                continue;
            }
            m_fd = fd;
            m_port = quint16(port);
            return;
        }
    }
    ~PortLease()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    // 0 when no port could be had.
    quint16 Port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace testenv
