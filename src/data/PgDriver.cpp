#include "data/PgDriver.h"

#include "data/PgConnection.h"
#include "data/PgSettings.h"

int PgErrorNumber(const char* sqlstate)
{
    int number = 0;
    for (int i = 0; i < 5 && sqlstate[i]; ++i) {
        const char c = sqlstate[i];
        number = number * 36 + (c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0);
    }
    return number != 0 ? number : 1;
}

namespace pg {

namespace {

void IgnoreNotice(void*, const char*) { }

} // namespace

PGconn* ConnectWithSettings(const QString& conninfo, DbError* error)
{
    // The rules hold before the first packet goes out, for a host from the string, a service file or the
    // environment alike: libpq would otherwise send the password of ~/.pgpass to a server it never verified.
    PgSettings settings;
    QString reason;
    if (!ParsePgSettings(conninfo, &settings, &reason)) {
        *error = ErrorWithState(kCannotConnect, QStringLiteral("The connection string cannot be read: ") + reason);
        return nullptr;
    }
    if (const QString host = UnverifiedRemoteHost(WithPgDefaults(settings)); !host.isEmpty()) {
        *error = ErrorWithState(kCannotConnect, UnverifiedHostMessage(host));
        return nullptr;
    }
    const QByteArray info = conninfo.toUtf8();
    // A dead server does not hold the program for minutes, unless the string asks for that: neither at the
    // start nor when the network goes away under a statement (TCP keepalives, unacknowledged data given up
    // after 30 s). The encoding is the program's whatever the string says.
    const char* const keywords[] = {"connect_timeout",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    "dbname",
                                    "client_encoding",
                                    "fallback_application_name",
                                    nullptr};
    const char* const values[] = {"10", "30", "10", "3", "30000", info.constData(), "UTF8", "Velmora", nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = ErrorWithState(kCannotConnect, Readable(PQerrorMessage(conn)));
        PQfinish(conn);
        return nullptr;
    }
    // The settings the connection really went by, should libpq have found a host the check above did not.
    if (const QString host = UnverifiedRemoteHost(SettingsInUse(conn)); !host.isEmpty()) {
        *error = ErrorWithState(kCannotConnect, UnverifiedHostMessage(host));
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    // The program reads every query to its end, through a cursor: its plans are for the whole result, as a
    // query's are, not for a quick first tenth. The list of 100,000 orders is sorted in memory, not on disk,
    // with 32 MB; a server that gives more keeps it.
    const Result set = Wrap(PQexec(conn,
                                   "SET DateStyle = ISO; SET cursor_tuple_fraction = 1; "
                                   "SELECT set_config('work_mem', '32MB', false) "
                                   "WHERE pg_size_bytes(current_setting('work_mem')) < pg_size_bytes('32MB')"));
    if (!Succeeded(set.get())) {
        *error = ErrorOf(set.get(), conn);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

} // namespace pg

std::unique_ptr<DbConnection> ConnectPostgres(const QString& conninfo, DbError* error)
{
    PGconn* conn = pg::ConnectWithSettings(conninfo, error);
    return conn ? std::make_unique<pg::PgConnection>(conn, conninfo) : nullptr;
}
