#pragma once

#include "data/Database.h"

// The readers through which a field that may hold no value becomes a value.
// A date reads as the user's short date, a number as its decimal text, a yes/no as "True" or "False".
QString GetFieldString(const Field& field, const QString& defaultValue);
qint32 GetFieldLong(const Field& field, qint32 defaultValue);
bool GetFieldBool(const Field& field);
QString GetDecodedFieldString(const Field& field, const QString& defaultValue);

// What GetFieldString (decoded: GetDecodedFieldString) gives for the record set's field `index` with an empty
// default, written into `text`, whose room is reused from row to row: a plain ASCII text goes from the engine's
// bytes to the characters in one pass, without a value in between.
void ReadFieldString(const RecordSet& records, int index, bool decoded, QString& text);
