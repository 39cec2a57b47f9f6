/*
 * Creates the sample database and its order files and checks that they fit together. One test runs
 * the program with --sample and follows the paths, accounts and preferences stored in the
 * database; another writes the samples in-process and reads each order file through the layout
 * stored for its reseller, with the program's own parsers. The last puts a file in the way and
 * expects nothing to be written at all.
 */
#include "common/Globals.h"
#include "common/SplitCommaLine.h"
#include "data/DateText.h"
#include "data/FieldReaders.h"
#include "data/StoredText.h"
#include "samples/SampleData.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace {

// Returns the program's exit code, or -1 if it didn't start, crashed or took longer than a minute.
int NewDb(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_NEWDB), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A file that can't be opened reads as empty, so the callers' checks for content fail for a
// missing file too.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes the stored form of each text, so the values compare with plain strings such as "Tom's
// TripLog".
QStringList Column(Database& db, const QString& sql)
{
    QStringList values;
    for (RecordSet rs = db.OpenRecordset(sql); !rs.Eof(); rs.MoveNext())
        values << GetDecodedFieldString(rs.Fields(0), QStringLiteral("<null>"));
    return values;
}

// A stored path below the database's folder, as the e-mails resolve a leading backslash.
QString Resolved(const QString& dir, QString stored)
{
    // For example, \mail\a.txt becomes the folder followed by /mail/a.txt. The path is taken by
    // value because replace() changes it in place; one without a leading backslash is returned as
    // it is.
    return stored.startsWith(QLatin1Char('\\')) ? dir + stored.replace(QLatin1Char('\\'), QLatin1Char('/')) : stored;
}

} // namespace

class TestSampleData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theDatabaseNamesItsFilesAndATestServer();
    void orderFilesMatchTheirResellersLayout_data();
    void orderFilesMatchTheirResellersLayout();
    void refusesToOverwriteAnything_data();
    void refusesToOverwriteAnything();
};

void TestSampleData::theDatabaseNamesItsFilesAndATestServer()
{
    QTemporaryDir dir;
    QCOMPARE(NewDb({QStringLiteral("--sample"), dir.path()}), 0);
    DbError error;
    auto db = Database::Open(dir.filePath(QStringLiteral("Velmora.mdb")), &error);
    QVERIFY2(db, qPrintable(error.text));

    QCOMPARE(Column(*db, QStringLiteral("SELECT ProductName FROM Products ORDER BY ProductName")),
             (QStringList{"Pocket Planner", "Tom's TripLog"}));
    // Attachments are optional, so empty ones are left out of the query, but an empty e-mail file
    // name stays in and fails the backslash check.
    for (const QString& path :
         Column(*db,
                QStringLiteral("SELECT EmailFileName FROM Products UNION ALL SELECT AttachFileName FROM Products "
                               "WHERE AttachFileName <> ''"))) {
        QVERIFY2(path.startsWith(QLatin1Char('\\')), qPrintable(path));
        QVERIFY2(!Contents(Resolved(dir.path(), path)).isEmpty(), qPrintable(path));
    }
    QCOMPARE(Column(*db, QStringLiteral("SELECT name FROM Resellers ORDER BY resellerID")),
             (QStringList{"Handy Apps Store", "PDA Depot"}));
    QCOMPARE(Column(*db, QStringLiteral("SELECT COUNT(*) FROM FileFormatMapping")), QStringList{"2"});
    QCOMPARE(Column(*db, QStringLiteral("SELECT name FROM UserStatuses ORDER BY StatusID")),
             (QStringList{"Active", "Inactive"}));
    // The list has a single entry, so there is exactly one account. Its server is the loopback
    // address: sample mail goes to a server on the same machine.
    QCOMPARE(Column(*db, QStringLiteral("SELECT SMTPServer FROM MailAccounts")), QStringList{"127.0.0.1:2525"});
    // Every product sends through the one account, which needs no login.
    QCOMPARE(Column(*db,
                    QStringLiteral("SELECT COUNT(*) FROM Products, MailAccounts WHERE Products.EmailAccount = "
                                   "MailAccounts.ID AND MailAccounts.authentication = No")),
             QStringList{"2"});
    QCOMPARE(Column(*db, QStringLiteral("SELECT fieldValue FROM Preferences WHERE fieldName = 'pref_gDebugMode'")),
             QStringList{"1"});
    const QStringList address = Column(
        *db, QStringLiteral("SELECT fieldValue FROM Preferences WHERE fieldName = 'pref_gDefaultEmailAddress'"));
    // The size is checked first, as address[0] needs an entry.
    QCOMPARE(address.size(), 1);
    QVERIFY(IsValidEmail(address[0]));
}

void TestSampleData::orderFilesMatchTheirResellersLayout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reseller");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("headerLines");
    // The two files differ in every respect the import has to handle: encoding, line end and a
    // captions line that must be skipped or isn't there.
    QTest::newRow("Handy Apps") << "samples/orders-handy-apps.csv"
                                << "Handy Apps Store" << true << QByteArray("\r\n") << 1;
    QTest::newRow("PDA Depot") << "samples/orders-pda-depot.csv"
                               << "PDA Depot" << false << QByteArray("\r") << 0;
}

void TestSampleData::orderFilesMatchTheirResellersLayout()
{
    QFETCH(QString, file);
    QFETCH(QString, reseller);
    QFETCH(bool, utf8);
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, headerLines);

    QTemporaryDir dir;
    DbError error;
    QVERIFY2(WriteSampleDatabase(dir.path(), &error), qPrintable(error.text));
    auto db = Database::Open(dir.filePath(QStringLiteral("Velmora.mdb")), &error);
    QVERIFY(db);

    QByteArray bytes = Contents(dir.filePath(file));
    // The UTF-8 file must start with the byte-order mark, and the other must not.
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), utf8);
    QStringDecoder strict(QStringDecoder::Utf8); // drops the byte-order mark
    QString text = strict.decode(bytes);
    // In the other file a letter such as é is a single byte above 127 with no valid sequence after
    // it, so strict decoding must report an error there. A file of plain ASCII would decode
    // cleanly and fail this check.
    QCOMPARE(!strict.hasError(), utf8);
    if (!utf8)
        text = QString::fromLatin1(bytes); // Windows-1252, in the range it shares with Latin-1
    // One kind of line end only: every CR and LF belongs to one.
    QCOMPARE(bytes.count('\r') + bytes.count('\n'), bytes.count(lineEnd) * lineEnd.size());
    // The last line must be complete as well. Its line end leaves an empty part after the split,
    // which SkipEmptyParts drops, so the line count isn't one too high.
    QVERIFY(bytes.endsWith(lineEnd));
    QStringList lines = text.split(QString::fromLatin1(lineEnd), Qt::SkipEmptyParts);
    // The captions line is passed over by the reseller's layout.
    QCOMPARE(lines.first().startsWith(QStringLiteral("Order ID,")), headerLines == 1);
    lines.remove(0, headerLines);
    QVERIFY2(lines.size() >= 150, qPrintable(QString::number(lines.size())));
    // The orders must include an apostrophe and a letter beyond ASCII, so that an import of the
    // file meets both.
    QVERIFY(text.contains(QLatin1Char('\'')));
    QVERIFY(text.contains(QStringLiteral("é")));

    // The reseller's layout, read as the import reads it.
    RecordSet mapping = db->OpenRecordset(
        QStringLiteral("SELECT FileFormatMapping.* FROM FileFormatMapping, Resellers WHERE "
                       "FileFormatMapping.ResellerID = Resellers.resellerID AND Resellers.name = %1")
            .arg(QuoteForDatabase(reseller)));
    QVERIFY(!mapping.Eof());
    // The default of -1 equals neither expected count, so a NULL in skipLines can't pass for 0.
    QCOMPARE(GetFieldLong(mapping.Fields(QStringLiteral("skipLines")), -1), headerLines);
    // The layout stores column positions counted from 1: a 3 reads fields[2]. A NULL or 0 gives
    // index -1, for which value() returns an empty text instead of failing. The lambda reads the
    // current row of mapping, which must therefore stay open and unmoved during the loop.
    const auto field = [&](const QStringList& fields, const char* column) {
        return fields.value(GetFieldLong(mapping.Fields(QLatin1String(column)), 0) - 1);
    };
    const QStringList products = Column(*db, QStringLiteral("SELECT ProductName FROM Products"));
    QStringList unknownProducts;
    QSet<QString> orderIDs;
    for (const QString& line : lines) {
        // A new list of 51 empty texts for each line, so a short line can't show values left from
        // the one before.
        QStringList fields(51);
        SplitCommaLine(line, fields);
        QVERIFY2(IsValidEmail(field(fields, "email")), qPrintable(line));
        QVERIFY2(!field(fields, "userName").isEmpty(), qPrintable(line));
        QDate date;
        QVERIFY2(ParseDateText(field(fields, "orderDate"), &date), qPrintable(line));
        qint32 quantity = 0;
        QVERIFY2(ConvertToLong(field(fields, "quantity"), &quantity, nullptr) && quantity > 0, qPrintable(line));
        double price = 0;
        // The price may be written with a dollar sign, which is taken out before the number is
        // read.
        QVERIFY2(ReadNumberText(QString(field(fields, "price")).remove(QLatin1Char('$')), &price) && price > 0,
                 qPrintable(line));
        // The registration code stands last, after any quoted comment with a comma.
        static const QRegularExpression code(QStringLiteral("^[A-Z]{2}-[A-Z]{4}-[A-Z]{4}$"));
        QVERIFY2(code.match(field(fields, "regCode")).hasMatch(), qPrintable(line));
        orderIDs.insert(field(fields, "resellerOrderID"));
        if (!products.contains(field(fields, "productName")))
            unknownProducts << field(fields, "productName");
    }
    // The set drops duplicates, so equal sizes mean that no order ID occurs twice in the file.
    QCOMPARE(orderIDs.size(), lines.size());
    // The PDA Depot file's last line names a product the database lacks, so the import offers to create it.
    QCOMPARE(unknownProducts, utf8 ? QStringList() : QStringList{"Chess Master 3"});
    if (!utf8)
        QVERIFY(lines.last().contains(QStringLiteral("Chess Master 3")));
}

void TestSampleData::refusesToOverwriteAnything_data()
{
    QTest::addColumn<QString>("existing");
    // The obstacle is the database in one case and one of the order files in the other, so both
    // kinds have to be looked for before anything is written.
    QTest::newRow("database") << "Velmora.mdb";
    QTest::newRow("an order file") << "samples/orders-pda-depot.csv";
}

void TestSampleData::refusesToOverwriteAnything()
{
    QFETCH(QString, existing);
    QTemporaryDir dir;
    // The folder has to exist before a file can be put in it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("samples")));
    QFile there(dir.filePath(existing));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.write("mine");
    there.close();

    // The code must be exactly 1, the program's own refusal; a crash or a timeout would give -1.
    QCOMPARE(NewDb({QStringLiteral("--sample"), dir.path()}), 1);
    QCOMPARE(Contents(dir.filePath(existing)), QByteArray("mine"));
    QStringList present;
    for (const QString& name : QStringList{"Velmora.mdb"} + SampleFileNames())
        if (QFile::exists(dir.filePath(name)))
            present << name;
    // Of the database and all the sample files, only the one placed here may exist, so a run that
    // wrote some files before it noticed the obstacle fails.
    QCOMPARE(present, QStringList{existing});
}

VELMORA_TEST(TestSampleData)
#include "tst_sampledata.moc"
