#pragma once

#include <QHash>
#include <QString>

// The settings of a libpq connection string, as libpq itself reads them (keywords or a URI), and the rules a
// connection of the program keeps: no password in the string, and a server on another machine only over
// TLS with its certificate and name verified.

using PgSettings = QHash<QString, QString>;

// The settings the string names, or false with *error saying what is expected (never the string's own text).
bool ParsePgSettings(const QString& conninfo, PgSettings* settings, QString* error);
struct pg_conn;
// The settings an open connection went by, defaults and the environment included.
PgSettings SettingsInUse(pg_conn* conn);
// The settings as libpq would take them from the string's service (or PGSERVICE's) and the environment for
// those the string leaves out, found without connecting.
PgSettings WithPgDefaults(const PgSettings& settings);

// The host (or hostaddr) the settings reach that is not on this machine, when sslmode is not verify-full;
// "" when the settings keep the rule.
QString UnverifiedRemoteHost(const PgSettings& settings);
// True for a Unix socket folder, "localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(const QString& host);
// What the program says of such a host.
QString UnverifiedHostMessage(const QString& host);
