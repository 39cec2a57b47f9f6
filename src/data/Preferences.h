#pragma once

#include <QString>

// The preferences store: named text values in the Preferences table, stored encoded. On PostgreSQL, whose text
// holds no NUL, a value is stored without its NULs.
// A get of a key without a row stores the default under it and returns it; when another user stored the key
// meanwhile, their value.
QString GetPrefValueFromDatabase(const QString& inPrefName, const QString& inDefault);
// A run without windows reads what the windows remember and writes none of it: from then on a get of a key
// without a row returns the default and stores nothing, and a set does nothing.
void KeepPreferencesUnwritten();
// Updates the key's row; a key without a row stays without one.
void SetPrefValueInDatabase(const QString& inPrefName, const QString& inValue);

// The five system settings, public values of frmPref for the whole run.
struct SystemSettings
{
    int gLastSelectedTab = 1;
    int gNumOfRecordsToWarnAbout = 5000;
    int gNumOfEmailsInBulk = 50;
    qint16 gDebugMode = 0;
    QString gDefaultEmailAddress;

    // Loads the settings; called once while the main window loads, right after the database opens.
    void init();
    // Reads the five keys in order with their defaults; a stored text that is no whole number gives the default.
    void LoadPreferences();
    // Writes the five keys in the same order, numbers as decimal text.
    void SavePreferences() const;
};

SystemSettings& gSystemSettings();
