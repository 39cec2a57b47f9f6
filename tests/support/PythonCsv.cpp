/*
 * Has a short Python script print the parsed file as a JSON array of arrays and turns that into
 * string lists.
 */
#include "support/PythonCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

QList<QStringList> ReadCsvWithPython(const QString& path)
{
    QProcess python;
    // The path goes in as an argument, so it needs no quoting, and newline='' leaves line breaks
    // inside quoted fields to the csv module.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  path});
    // A parse error makes Python exit with a nonzero code, so it ends up here just like a run of
    // over 60 seconds.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        qFatal("python3 could not read %s: %s", qPrintable(path), python.readAllStandardError().constData());
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}
