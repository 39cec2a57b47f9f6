// velmora-bench pgproxy: a loopback proxy in front of a PostgreSQL server that adds a network's round trip, so
// the benchmarks show what a statement per round trip costs on a real network.
#include "Bench.h"
#include "DelayProxy.h"

#include <csignal>
#include <cstdio>

namespace {

int RunPgProxy(const QStringList& args)
{
    const QString to = BenchOption(args, QStringLiteral("to"));
    const qsizetype colon = to.lastIndexOf(QLatin1Char(':'));
    bool portOk = false, listenOk = false, delayOk = false;
    const int port = colon > 0 ? to.mid(colon + 1).toInt(&portOk) : 0;
    const int listen = BenchOption(args, QStringLiteral("listen"), QStringLiteral("0")).toInt(&listenOk);
    const double delayMs = BenchOption(args, QStringLiteral("delay-ms"), QStringLiteral("1")).toDouble(&delayOk);
    if (!portOk || !listenOk || !delayOk || delayMs < 0 || listen < 0 || listen > 65535) {
        std::fprintf(stderr, "usage: velmora-bench pgproxy --to HOST:PORT [--listen PORT] [--delay-ms MS]\n");
        return 2;
    }
    QString host = to.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);

    // The forwarding threads inherit the blocked signals; this thread takes them with sigwait.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    DelayProxy proxy;
    QString error;
    if (!proxy.Start(listen, host, port, std::chrono::microseconds(qRound64(delayMs * 1000)), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Print(QStringLiteral("listening=127.0.0.1:%1 to=%2 delay_ms=%3").arg(proxy.Port()).arg(to).arg(delayMs));
    int signal = 0;
    sigwait(&stop, &signal);
    proxy.Stop();
    return 0;
}

const BenchmarkRegistrar registrar("pgproxy", "--to HOST:PORT [--listen PORT] [--delay-ms MS]", RunPgProxy);

} // namespace
