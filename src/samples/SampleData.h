#pragma once

#include "data/Database.h"

#include <QStringList>

// The sample files beside a sample database, relative to its folder ("samples/orders-handy-apps.csv", ...).
QStringList SampleFileNames();

// A database to try the program with at once: DIR/Velmora.mdb holding two products with their e-mails, two
// resellers with the layouts of their order files, the seeded lookup tables, a mail account for a test
// server on the loopback address (127.0.0.1:2525) and debug mode on with a default address; and DIR/samples/
// with the products' templates, an attachment and one order file per reseller. Refuses, and writes nothing,
// when the database is there already, and so when a sample file is unless `existing` is Keep: the sample files
// there already are then left as they are (an earlier sample's, perhaps changed by the user) and only the
// missing ones written.
enum class ExistingSampleFiles { Refuse, Keep };
bool WriteSampleDatabase(const QString& dir,
                         DbError* error,
                         ExistingSampleFiles existing = ExistingSampleFiles::Refuse);
