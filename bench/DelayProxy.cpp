#include "DelayProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Owns both sockets and is shared by the list and the two pump threads. The descriptors close when
// the last reference goes, so their numbers cannot be reused while a pump still works with them.
struct DelayProxy::Connection
{
    int client = -1;
    int server = -1;
    // The direction that last forwarded data, -1 before any.
    std::atomic<int> lastDirection{-1};
    int pumpsLeft = 2; // guarded by the proxy's mutex
    ~Connection()
    {
        ::close(client);
        ::close(server);
    }
    // Shutting down wakes a pump blocked in recv() or send() but leaves the descriptors open for
    // the destructor to close.
    void Abort() const
    {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
};

namespace {

bool IsLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

// Turns off Nagle's algorithm, which could hold small packets back and add a wait of its own to
// the measured delay.
void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE, which would end the process.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// A thread's sleep ends up to half a millisecond late under the default timer slack, and over 0.1 ms late even
// without it on this kind of machine: sleep to shortly before the deadline, then yield until it.
void WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline - std::chrono::microseconds(200));
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// Reads errno, so it must come before any call that may change it; Start() builds its message
// before closing the socket.
QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

DelayProxy::~DelayProxy()
{
    Stop();
}

bool DelayProxy::Start(
    int listenPort, const QString& host, int port, std::chrono::microseconds roundTrip, QString* error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        *error = QStringLiteral("%1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    // Takes the first loopback address and skips others the name may have. The bytes are copied
    // because freeaddrinfo() releases the list.
    for (const addrinfo* a = found; a && m_target.empty(); a = a->ai_next)
        if (IsLoopback(a->ai_addr))
            m_target.assign(reinterpret_cast<const unsigned char*>(a->ai_addr),
                            reinterpret_cast<const unsigned char*>(a->ai_addr) + a->ai_addrlen);
    ::freeaddrinfo(found);
    if (m_target.empty()) {
        *error = QStringLiteral("%1 is not a loopback address: the proxy forwards only on this machine").arg(host);
        return false;
    }
    // With a round trip of 10 ms the request waits 5 ms and its answer another 5 ms.
    m_halfDelay = roundTrip / 2;

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    // getsockname() fills the address in again after the bind, which gives the real port when
    // listenPort was 0.
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = SystemError("listen on 127.0.0.1");
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Started last, because Accept() and the pumps read m_target and m_halfDelay without a lock.
    m_acceptThread = std::thread([this] { Accept(); });
    return true;
}

void DelayProxy::Stop()
{
    // Covers a proxy that never started and the destructor's call after an explicit Stop().
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    // Wakes the accept() of the accepting thread.
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::unique_lock lock(m_mutex);
    for (const auto& connection : m_connections)
        connection->Abort();
    // The wait releases the mutex, which the ending pumps need to count themselves off.
    m_pumpEnded.wait(lock, [this] { return m_pumps == 0; });
}

void DelayProxy::Accept()
{
    while (!m_stopping) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Any other error ends the thread, including the one caused by the shutdown in Stop().
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->server
            = ::socket(reinterpret_cast<const sockaddr*>(m_target.data())->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(connection->server,
                      reinterpret_cast<const sockaddr*>(m_target.data()),
                      static_cast<socklen_t>(m_target.size()))
            != 0)
            continue; // the client sees its connection closed, as with an unreachable server
        NoDelay(client);
        NoDelay(connection->server);
        // Held until both pumps are started: one that ends at once has to wait for the mutex
        // before it can count itself off.
        const std::lock_guard lock(m_mutex);
        m_connections.push_back(connection);
        StartPump(connection, connection->client, connection->server, 0);
        StartPump(connection, connection->server, connection->client, 1);
    }
}

// Called with m_mutex held; Stop() waits for every pump, so the detached threads never outlive the proxy.
void DelayProxy::StartPump(const std::shared_ptr<Connection>& connection, int from, int to, int direction)
{
    // Counted before the thread exists, so Stop() cannot see zero while a pump is about to run.
    ++m_pumps;
    std::thread([this, connection, from, to, direction] {
        Pump(connection, from, to, direction);
        const std::lock_guard lock(m_mutex);
        if (--connection->pumpsLeft == 0)
            std::erase(m_connections, connection);
        // Counted and notified under the mutex, so Stop() cannot return, and the condition
        // variable be destroyed, before the notification is done.
        --m_pumps;
        m_pumpEnded.notify_all();
    }).detach();
}

void DelayProxy::Pump(const std::shared_ptr<Connection>& connection, int from, int to, int direction)
{
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The sender closed its side: pass the end on, the other direction may still have data to forward.
            ::shutdown(to, SHUT_WR);
            break;
        }
        // The delay runs from the arrival, so time spent before the wait is not added to it.
        const auto arrived = std::chrono::steady_clock::now();
        // The first client data finds -1 and waits, more of it finds 0 and passes at once, and the
        // server's answer finds 0 where it sets 1 and waits again.
        if (connection->lastDirection.exchange(direction) != direction)
            WaitUntil(arrived + m_halfDelay);
        if (!SendAll(to, buffer, got)) {
            // The receiver is gone, so both sockets are shut down to end the other pump too.
            connection->Abort();
            return;
        }
    }
}
