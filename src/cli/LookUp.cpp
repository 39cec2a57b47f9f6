/*
 * Finds the key of a row that the user named on the command line. Each table is described by a
 * constant that holds its SQL names and its lookup function, so one pair of functions serves them
 * all. FindKey tries a number as a key first and falls back to the name, and it alone reports a
 * failure.
 */
#include "cli/LookUp.h"

#include "cli/CliPrompter.h"
#include "data/DBUtil.h"
#include "data/Database.h"

namespace {

// Fits the two-argument lookup to the one-argument function pointer that LookUpTable holds.
int DeviceTypeIDByName(const QString& name)
{
    return GetDeviceTypeIDByName(name, 0);
}

} // namespace

const LookUpTable kResellers{"reseller", "Resellers", "resellerID", GetResellerIDByName};
const LookUpTable kUserStatuses{"user status", "UserStatuses", "StatusID", GetUserStatusIDByName};
const LookUpTable kDeviceTypes{"device type", "DeviceType", "ID", DeviceTypeIDByName};
const LookUpTable kProducts{"product", "Products", "ProductID", GetProductIDByName};

int FindKeyByName(const LookUpTable& table, const QString& name)
{
    return name.isEmpty() ? 0 : table.byName(name);
}

int FindKey(const LookUpTable& table, const QString& given)
{
    bool number = false;
    const int key = given.toInt(&number);
    // With "12", a row whose key is 12 wins over a row named "12".
    if (number && key > 0) {
        RecordSet rs = gDatabase->OpenRecordset(QStringLiteral("SELECT %1 FROM %2 WHERE %1=%3")
                                                    .arg(QLatin1String(table.keyColumn), QLatin1String(table.table))
                                                    .arg(key));
        if (!rs.Eof())
            return key;
    }
    const int found = FindKeyByName(table, given);
    if (found == 0)
        Cli().Tell(
            QStringLiteral("velmora-cli: no %1 has the key or the name \"%2\"").arg(QLatin1String(table.what), given));
    return found;
}
