#pragma once

#include "app/OrdersFixture.h"
#include "import/Import.h"
#include "import/ImportRun.h"

#include <QDir>
#include <QFile>
#include <QLocale>

// Records what the engine asked of its window.
struct RecordingHost : ImportHost
{
    QString panels[3];
    QStringList createdProducts;
    QStringList selectedProducts;

    void ShowStatus(int panel, const QString& text) override { panels[panel] = text; }
    void CreateProduct(const QString& productName) override { createdProducts << productName; }
    void SelectListedProduct(const QString& productName) override { selectedProducts << productName; }
};

// A database with products "Zeta Notes" and "Ski Tracker", a reseller whose file holds the 26 values in the
// order of the mapping (field n+1 is value n), and order files written into the database's folder.
struct ImportFixture : OrdersFixture
{
    RecordingHost host;
    int reseller = 0;
    int zeta = 0;
    int ski = 0;
    QString previousDir = QDir::currentPath();

    explicit ImportFixture(SqlEngine engine = TestEngine())
        : OrdersFixture(engine)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        zeta = AddProduct(QStringLiteral("Zeta Notes"));
        ski = AddProduct(QStringLiteral("Ski Tracker"));
        reseller = AddReseller(QStringLiteral("Handango"));
        QStringList columns{QStringLiteral("ResellerID")}, numbers{QString::number(reseller)};
        for (int value = 0; value < kImportValueCount; ++value) {
            columns << QLatin1String(kMappingColumns[value]);
            numbers << QString::number(value + 1);
        }
        db.Exec(QStringLiteral("INSERT INTO FileFormatMapping (%1) VALUES (%2)")
                    .arg(columns.join(QLatin1Char(',')), numbers.join(QLatin1Char(','))));
        // "Error.log" goes to the current folder.
        QDir::setCurrent(db.Dir());
    }
    ~ImportFixture() { QDir::setCurrent(previousDir); }

    void Map(ImportValue value, int fieldNumber) const
    {
        db.Exec(QStringLiteral("UPDATE FileFormatMapping SET %1=%2 WHERE ResellerID=%3")
                    .arg(QLatin1String(kMappingColumns[value]))
                    .arg(fieldNumber)
                    .arg(reseller));
    }

    // The values of a plain line; tests change the ones they are about.
    static QStringList Values()
    {
        return {
            "R-1",    "Tom's Palm", "Palm OS", "3/5/2003", "1",       "Zeta Notes", "a comment",  "REG-1",
            "New",    "19.95",      "s1",      "s2",       "s3",      "s4",         "Anna Smith", "anna@example.com",
            "1 Road", "Flat 2",     "Cork",    "Munster",  "Ireland", "T12",        "555-1",      "555-2",
            "555-3",  "555-4"};
    }
    static QString Line(const QStringList& values) { return values.join(QLatin1Char(',')); }
    // A line of the default values with one changed.
    static QString Line(ImportValue value, const QString& text)
    {
        QStringList values = Values();
        values[value] = text;
        return Line(values);
    }

    QString WriteFile(const QByteArray& bytes, const QString& name = QStringLiteral("orders.csv")) const
    {
        const QString path = QDir(db.Dir()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }
    QString WriteLines(const QStringList& lines) const
    {
        return WriteFile(lines.join(QStringLiteral("\r\n")).toUtf8());
    }

    ImportInputs Inputs(ExistingAction users = ExistingAction::Update,
                        ExistingAction orders = ExistingAction::Skip,
                        const QString& logFile = QString()) const
    {
        ImportInputs inputs;
        inputs.resellerID = reseller;
        inputs.defaultUserStatus = 1;
        inputs.defaultDevice = 3;
        inputs.userAction = users;
        inputs.orderAction = orders;
        inputs.logFile = logFile;
        return inputs;
    }

    // Runs the import of `path` as the import button does; the file dialog answers `path`.
    ImportResult Import(const QString& path, const ImportInputs& inputs)
    {
        prompter.fileNames.enqueue(path);
        return ImportResellerFile(inputs, host);
    }
    ImportResult Import(const QString& path) { return Import(path, Inputs()); }

    QString LogText(const QString& path) const
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    QVariant Value(const QString& sql) const { return db.Scalar(sql); }
    int Count(const char* table) const
    {
        return Value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
    }
    // Each row of `sql` as its fields joined by a space.
    QStringList Rows(const QString& sql) const
    {
        QStringList rows;
        for (RecordSet rs = gDatabase->OpenRecordset(sql); !rs.Eof(); rs.MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rs.FieldCount(); ++i)
                fields << rs.Fields(i).value.toString();
            rows << fields.join(QLatin1Char(' '));
        }
        return rows;
    }

    // The database refuses to insert the order `resellerOrderID` with the message "refused". On SQLite a
    // trigger's RAISE(`sqliteRaise`): ABORT undoes the failing statement only, ROLLBACK the whole transaction.
    // On PostgreSQL a trigger function's exception, which always undoes the whole transaction.
    void RefuseOrder(const QString& resellerOrderID, const char* sqliteRaise = "ABORT") const
    {
        const QString id = QuoteForDatabase(resellerOrderID);
        if (gDatabase->Engine() == SqlEngine::Sqlite) {
            db.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Orders WHEN NEW.ResellerOrderID=%1 "
                                   "BEGIN SELECT RAISE(%2, 'refused'); END")
                        .arg(id, QLatin1String(sqliteRaise)));
            return;
        }
        DbError error;
        if (!gDatabase->ExecuteScript(
                QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.ResellerOrderID = %1 "
                               "THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
                               "CREATE TRIGGER refuse BEFORE INSERT ON Orders FOR EACH ROW EXECUTE FUNCTION refuse();")
                    .arg(id),
                &error))
            throw DatabaseFailure(error);
    }
};

// The arguments of `velmora-bench import` for a file of the fixture's reseller, with the actions' numbers.
inline QStringList BenchImportArgs(const ImportFixture& fx, const QString& file, int users, int orders)
{
    return {"import",
            "--dir",
            fx.db.Dir(),
            "--file",
            file,
            "--reseller",
            QString::number(fx.reseller),
            "--status",
            "1",
            "--device",
            "1",
            "--users",
            QString::number(users),
            "--orders",
            QString::number(orders),
            "--no-shell"};
}

inline const char* kFileFormatMessage
    = "Please check your file format, ensure is matches the specified resellers' format and try again";
