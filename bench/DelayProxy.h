#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 that makes a loopback server look like one across a network: each direction's first
// packet after the other side spoke waits half the round-trip delay, so a request and its answer together wait
// the whole delay, and a pipeline of requests sent at once waits it once. It forwards only to a loopback address.
class DelayProxy
{
public:
    DelayProxy() = default;
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // Listens on 127.0.0.1:listenPort (0 for a free port) and forwards to host:port; false with *error when the
    // target is not a loopback address or the port cannot be opened.
    bool Start(int listenPort, const QString& host, int port, std::chrono::microseconds roundTrip, QString* error);
    int Port() const { return m_port; }
    // Closes the listening socket and every connection, and waits for their threads.
    void Stop();

private:
    struct Connection;
    void Accept();
    void Pump(const std::shared_ptr<Connection>& connection, int from, int to, int direction);
    void StartPump(const std::shared_ptr<Connection>& connection, int from, int to, int direction);

    int m_listenFd = -1;
    int m_port = 0;
    std::vector<unsigned char> m_target; // the target's sockaddr
    std::chrono::microseconds m_halfDelay{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_pumpEnded;
    std::vector<std::shared_ptr<Connection>> m_connections; // the open ones
    int m_pumps = 0; // threads forwarding one direction of a connection
};
