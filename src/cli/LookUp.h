#pragma once

#include <QString>

// A table whose rows a command names by key or by name.
struct LookUpTable
{
    // "reseller", as the messages name a row.
    const char* what;
    const char* table;
    const char* keyColumn;
    // The program's own lookup by name (data/DBUtil.h); 0 for none.
    int (*byName)(const QString& name);
};

extern const LookUpTable kResellers;
extern const LookUpTable kUserStatuses;
extern const LookUpTable kDeviceTypes;
extern const LookUpTable kProducts;

// The key of the row that `given` names: a whole number above 0 is taken as a key when a row has it, anything
// else (and a number that no row has as its key) as a name. 0 when no row is named so; the command's output then
// says so.
int FindKey(const LookUpTable& table, const QString& given);
// The key of the row of that name; 0 for none or an empty name, without a word.
int FindKeyByName(const LookUpTable& table, const QString& name);
