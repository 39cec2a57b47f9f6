#pragma once

#include <QList>
#include <QStringList>

// A CSV file as Python's csv module (strict, with the byte-order mark dropped) reads it: one list of fields
// per row. Runs /usr/bin/python3; a file Python refuses ends the test run.
QList<QStringList> ReadCsvWithPython(const QString& path);
