#include "data/Preferences.h"

#include "data/Database.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"

#include <limits>

namespace {

const QString kLastSelectedTab = QStringLiteral("pref_gLastSelectedTab");
const QString kNumOfRecordsToWarnAbout = QStringLiteral("pref_gNumOfRecordsToWarnAbout");
const QString kNumOfEmailsInBulk = QStringLiteral("pref_gNumOfEmailsInBulk");
const QString kDebugMode = QStringLiteral("pref_gDebugMode");
const QString kDefaultEmailAddress = QStringLiteral("pref_gDefaultEmailAddress");

bool gPreferencesUnwritten = false;

// The settings are the program's own decimal writes; a hand-edited text that is no whole number of the
// setting's size gives the default rather than a wrong value.
template <typename Whole>
Whole ReadWhole(const QString& key, Whole defaultValue)
{
    bool ok = false;
    const qlonglong value = GetPrefValueFromDatabase(key, QString::number(defaultValue)).trimmed().toLongLong(&ok);
    if (!ok || value < std::numeric_limits<Whole>::min() || value > std::numeric_limits<Whole>::max())
        return defaultValue;
    return static_cast<Whole>(value);
}

// A preference is what a window remembers of typed texts, which may hold anything. PostgreSQL's text holds no
// NUL: a value there is stored without its NULs rather than failing the write; SQLite keeps them.
QString StorableValue(const QString& value)
{
    if (gDatabase->Engine() != SqlEngine::Postgres || !value.contains(QChar(0)))
        return value;
    return QString(value).remove(QChar(0));
}

} // namespace

QString GetPrefValueFromDatabase(const QString& inPrefName, const QString& inDefault)
{
    const QString key = QuoteForDatabase(inPrefName);
    const QString query = QStringLiteral("SELECT fieldValue FROM Preferences WHERE fieldName = ") + key;
    RecordSet rs = gDatabase->OpenRecordset(query);
    if (rs.Eof() && !gPreferencesUnwritten) {
        rs.Close();
        // Another user of the database may store the key in the meantime: their row stands and is read back.
        gDatabase->Execute(QStringLiteral("INSERT INTO Preferences (fieldName, fieldValue) VALUES (%1, '%2') "
                                          "ON CONFLICT (fieldName) DO NOTHING")
                               .arg(key, EncodeForDatabase(StorableValue(inDefault))));
        rs = gDatabase->OpenRecordset(query);
    }
    const QString value
        = rs.Eof() ? inDefault : GetDecodedFieldString(rs.Fields(QStringLiteral("fieldValue")), inDefault);
    rs.Close();
    return value;
}

void KeepPreferencesUnwritten()
{
    gPreferencesUnwritten = true;
}

void SetPrefValueInDatabase(const QString& inPrefName, const QString& inValue)
{
    if (gPreferencesUnwritten)
        return;
    gDatabase->Execute(QStringLiteral("UPDATE Preferences SET fieldValue = '%1' WHERE fieldName = %2")
                           .arg(EncodeForDatabase(StorableValue(inValue)), QuoteForDatabase(inPrefName)));
}

void SystemSettings::init()
{
    LoadPreferences();
}

void SystemSettings::LoadPreferences()
{
    const SystemSettings defaults;
    gLastSelectedTab = ReadWhole(kLastSelectedTab, defaults.gLastSelectedTab);
    gNumOfRecordsToWarnAbout = ReadWhole(kNumOfRecordsToWarnAbout, defaults.gNumOfRecordsToWarnAbout);
    gNumOfEmailsInBulk = ReadWhole(kNumOfEmailsInBulk, defaults.gNumOfEmailsInBulk);
    gDebugMode = ReadWhole(kDebugMode, defaults.gDebugMode);
    gDefaultEmailAddress = GetPrefValueFromDatabase(kDefaultEmailAddress, defaults.gDefaultEmailAddress);
}

void SystemSettings::SavePreferences() const
{
    SetPrefValueInDatabase(kLastSelectedTab, QString::number(gLastSelectedTab));
    SetPrefValueInDatabase(kNumOfRecordsToWarnAbout, QString::number(gNumOfRecordsToWarnAbout));
    SetPrefValueInDatabase(kNumOfEmailsInBulk, QString::number(gNumOfEmailsInBulk));
    SetPrefValueInDatabase(kDebugMode, QString::number(gDebugMode));
    SetPrefValueInDatabase(kDefaultEmailAddress, gDefaultEmailAddress);
}

SystemSettings& gSystemSettings()
{
    static SystemSettings settings;
    return settings;
}
