/*
 * Turns a small text file into an open PostgreSQL connection. ConnectAsFileSays has
 * ReadConnectionFile reduce the file to one string and test it, then connects, counts the tables
 * it expects and hands the database to AddLaterTables. A stage that fails gives no connection and
 * a message naming the file.
 */
#include "data/ConnectionFile.h"

#include "data/PgDriver.h"
#include "data/PgSettings.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

DbError SettingError(const QString& path, const QString& reason)
{
    // Both texts go into one arg() call, so a "%2" inside the path is not taken for the place of
    // the reason.
    return {PgErrorNumber("22023"),
            QStringLiteral("The connection file %1 cannot be used: %2").arg(QDir::toNativeSeparators(path), reason)};
}

} // namespace

bool ReadConnectionFile(const QString& path, QString* conninfo, DbError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = SettingError(path, file.errorString());
        return false;
    }
    QStringList lines;
    QString content = QString::fromUtf8(file.readAll());
    // An editor on Windows may start the file with a byte-order mark.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of a Windows line ending. A # further along a
        // line stays part of the string; "host=db", "# main", "dbname=x" on three lines give
        // "host=db dbname=x".
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            lines << trimmed;
    }
    const QString text = lines.join(QLatin1Char(' '));
    PgSettings settings;
    QString reason;
    if (text.isEmpty())
        reason = QStringLiteral("it holds no connection string");
    else if (!ParsePgSettings(text, &settings, &reason))
        reason = QStringLiteral("it is no connection string: %1").arg(reason);
    else if (settings.contains(QStringLiteral("password")))
        reason = QStringLiteral("it holds a password. Keep the password in ~/.pgpass (readable by you only, mode "
                                "0600) or in a service file, and remove it from the connection file");
    else if (const QString host = UnverifiedRemoteHost(WithPgDefaults(settings)); !host.isEmpty())
        reason = UnverifiedHostMessage(host);
    // An empty reason means that each test passed; *conninfo is written only then, and holds the
    // text without the defaults used for the host test.
    if (!reason.isEmpty()) {
        *error = SettingError(path, reason);
        return false;
    }
    *conninfo = text;
    return true;
}

std::unique_ptr<Database> ConnectAsFileSays(const QString& path, DbError* error)
{
    QString conninfo;
    if (!ReadConnectionFile(path, &conninfo, error))
        return nullptr;
    DbError failure;
    std::unique_ptr<Database> db = Database::Connect(conninfo, &failure);
    RecordSet tables;
    // A failed connection or query has already filled failure, and && then skips the count. A
    // count below 5, say 4, is turned into a failure here.
    if (db
        && db->TryOpenRecordset(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                               "current_schema() AND lower(table_name) IN ('users', 'orders', "
                                               "'products', 'preferences', 'resellers')"),
                                &tables,
                                &failure)
        && tables.Fields(0).value.toInt() != 5)
        failure = {PgErrorNumber("3D000"), QStringLiteral("The database is not a Velmora database")};
    if (failure.number == 0) {
        AddLaterTables(*db);
        return db;
    }
    *error = {failure.number,
              QStringLiteral("The database of the connection file %1 cannot be opened: %2")
                  .arg(QDir::toNativeSeparators(path), failure.text)};
    return nullptr;
}
