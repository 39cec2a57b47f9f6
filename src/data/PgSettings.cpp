#include "data/PgSettings.h"

#include <QRegularExpression>
#include <QStringList>
#include <arpa/inet.h>
#include <cstring>
#include <libpq-fe.h>

namespace {

PgSettings SettingsOf(const PQconninfoOption* options)
{
    PgSettings settings;
    // The array ends with an entry whose keyword is null; a null array gives an empty hash.
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        // An option without a value or with an empty one is left out, so a lookup gives "" for
        // both.
        if (o->val && *o->val)
            settings.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    return settings;
}

} // namespace

bool ParsePgSettings(const QString& conninfo, PgSettings* settings, QString* error)
{
    // libpq takes a string with neither a setting nor a URI's scheme for a database name.
    if (!conninfo.contains(QLatin1Char('=')) && !conninfo.startsWith(QLatin1String("postgres://"))
        && !conninfo.startsWith(QLatin1String("postgresql://"))) {
        *settings = {{QStringLiteral("dbname"), conninfo.trimmed()}};
        return true;
    }
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        // libpq's reason quotes what it could not read: a password written without its keyword, or a URI's
        // user and password. It is never shown.
        PQfreemem(message);
        *error = QStringLiteral("keyword=value settings or a postgresql:// URI are expected");
        return false;
    }
    *settings = SettingsOf(options);
    PQconninfoFree(options);
    return true;
}

PgSettings SettingsInUse(PGconn* conn)
{
    PQconninfoOption* options = PQconninfo(conn);
    PgSettings settings = SettingsOf(options);
    PQconninfoFree(options);
    return settings;
}

PgSettings WithPgDefaults(const PgSettings& settings)
{
    // libpq fills what the string leaves out from the service file's section first, then from the
    // environment. It gives those defaults only for the service PGSERVICE names: the string's service is named
    // there while they are read (the program asks libpq on one thread only).
    const QString service = settings.value(QStringLiteral("service"));
    const bool hadService = qEnvironmentVariableIsSet("PGSERVICE");
    const QByteArray savedService = qgetenv("PGSERVICE");
    if (!service.isEmpty())
        qputenv("PGSERVICE", service.toUtf8());
    PQconninfoOption* defaults = PQconndefaults();
    if (hadService)
        qputenv("PGSERVICE", savedService);
    else
        qunsetenv("PGSERVICE");
    PgSettings merged = SettingsOf(defaults);
    PQconninfoFree(defaults);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

bool IsLoopbackHost(const QString& host)
{
    // No name is looked up: apart from localhost, a name counts as remote even if it resolves to a
    // loopback address.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'))
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return v6.s6_addr[12] == 127;
    return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

QString UnverifiedRemoteHost(const PgSettings& settings)
{
    if (settings.value(QStringLiteral("sslmode")) == QLatin1String("verify-full"))
        return {};
    // libpq reaches the i-th hostaddr when there is one, otherwise the i-th host; an empty host is the
    // default socket folder.
    const QStringList hosts = settings.value(QStringLiteral("host")).split(QLatin1Char(','));
    const QStringList addresses = settings.value(QStringLiteral("hostaddr")).split(QLatin1Char(','));
    // value(i) gives "" past the end of the shorter list. With host=localhost,db1 and no hostaddr,
    // localhost passes and db1 is returned.
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        const QString address = addresses.value(i).trimmed();
        const QString host = address.isEmpty() ? hosts.value(i).trimmed() : address;
        if (!IsLoopbackHost(host))
            return host;
    }
    return {};
}

QString UnverifiedHostMessage(const QString& host)
{
    return QStringLiteral("The database server %1 is on another machine: the connection needs sslmode=verify-full, "
                          "so that it is encrypted and reaches that server and no other")
        .arg(host);
}
