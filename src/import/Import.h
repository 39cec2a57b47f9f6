#pragma once

#include <QString>
#include <QStringList>

// What becomes of a line whose user or order exists already.
enum class ExistingAction { Skip = 0, Update = 1, Ask = 2 };

// The choices of one run, as the import window passes them.
struct ImportInputs
{
    int resellerID = 0;
    int defaultUserStatus = 0;
    int defaultDevice = 0;
    ExistingAction userAction = ExistingAction::Update;
    ExistingAction orderAction = ExistingAction::Skip;
    QString logFile;
    // A preview runs the same steps inside a transaction that is rolled back: it writes nothing, neither to
    // the database nor to a log, asks and shows nothing, and reports in ImportResult::preview instead.
    bool preview = false;
};

// What the engine needs of the window that runs it; the benchmark and the tests have hosts of their own.
class ImportHost
{
public:
    virtual ~ImportHost() = default;
    // The status bar's panels 0 to 2 ("Processing Record:3", "New Users:1", "New Orders:2"): a few times a second,
    // before every message or question and at the end of the run, each panel when its count changed.
    virtual void ShowStatus(int panel, const QString& text) = 0;
    // The start of each line, counting from 1; for a host that follows the run line by line (the benchmark).
    virtual void LineStarted(int /*record*/) { }
    // The product editor for a new product with its name box filled, modal over the import window.
    virtual void CreateProduct(const QString& productName) = 0;
    // Chooses the product of this name in the main window's product selector, when it is there.
    virtual void SelectListedProduct(const QString& productName) = 0;
};

struct ImportCounts
{
    int records = 0;
    int newUsers = 0;
    int skippedUsers = 0;
    int updatedUsers = 0;
    int newOrders = 0;
    int skippedOrders = 0;
    int updatedOrders = 0;
    // Existing users and orders that a preview with Ask would have asked about.
    int askedUsers = 0;
    int askedOrders = 0;
    bool operator==(const ImportCounts&) const = default;
};

// A line of the file that would fail or show a message; line 0 for the run as a whole.
struct ImportProblem
{
    int line = 0;
    QString field;
    QString reason;
    bool operator==(const ImportProblem&) const = default;
};

struct PreviewProduct
{
    QString name;
    bool exists = false;
    bool operator==(const PreviewProduct&) const = default;
};

// What a preview found, besides the counts.
struct ImportPreview
{
    QList<ImportProblem> problems;
    // The products the file names, in the order they first appear.
    QList<PreviewProduct> products;
    // The 26 values of the first lines as the mapping cuts them (empty for a value without a field number).
    QList<QStringList> firstLines;
};

// The number of lines a preview cuts into their values.
inline constexpr int kPreviewLines = 20;

// How a run ended; the user has been told in message boxes either way.
enum class ImportOutcome { NoMapping, NoFile, Refused, ProductNotFound, Finished, Failed };

struct ImportResult
{
    ImportOutcome outcome = ImportOutcome::NoFile;
    ImportCounts counts;
    ImportPreview preview;
    // The lines written in groups sent to the server together (PostgreSQL), rather than line by line.
    int groupedLines = 0;
};

// Imports one order file of a reseller: asks for the file through the prompter, turns each line into a
// user and an order, and tells the outcome in message boxes and the log.
ImportResult ImportResellerFile(const ImportInputs& inputs, ImportHost& host);

// The number of slots a line is split into.
inline constexpr int kImportFieldSlots = 51;

// The text in slot `index`, or `defaultValue` for an index below 0; SubscriptOutOfRange above 50.
QString GetFileField(const QStringList& fields, int index, const QString& defaultValue);
// The amount in slot `index` ("(7)", "-7", "$-7" are all -7), or `defaultValue` for an index below 0;
// SubscriptOutOfRange above 50, ImportFailure (type mismatch) for a text that is no number.
double GetFileAmount(const QStringList& fields, int index, double defaultValue);

// A failure that ends a run: its error number and description ("Overflow", 6). A type mismatch (a quantity
// or price that is no number) is told as a file that does not match the reseller's format.
struct ImportFailure
{
    ImportFailure(int n, QString d, bool mismatch = false, int v = -1, QString t = QString())
        : number(n)
        , description(std::move(d))
        , typeMismatch(mismatch)
        , value(v)
        , text(std::move(t))
    {
    }
    int number = 0;
    QString description;
    bool typeMismatch = false;
    // The value whose conversion failed (its index in the mapping's order) and its text; -1 for none.
    int value = -1;
    QString text;
};

inline const char* kImportTitle = "Import orders";

// True when the reseller, user status and device type of these keys are all still in their tables.
bool ImportChoicesExist(int resellerID, int userStatusID, int deviceTypeID);
