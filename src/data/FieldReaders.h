#pragma once

#include "data/Database.h"

// The readers through which a field that may hold no value becomes a value.
// A date reads as the user's short date, a number as its decimal text, a yes/no as "True" or "False".
QString GetFieldString(const Field& field, const QString& defaultValue);
qint32 GetFieldLong(const Field& field, qint32 defaultValue);
bool GetFieldBool(const Field& field);
QString GetDecodedFieldString(const Field& field, const QString& defaultValue);
