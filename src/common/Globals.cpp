/*
 * Converts typed texts to numbers, prices and dates, reports database errors and asks for files.
 * The conversions return false on failure and give an error number where the caller passes a
 * pointer for it, leaving it to the caller whether to show a message. The number conversions share
 * ReadNumberText(), so they accept the same spellings. The file choosers share one routine that
 * remembers a folder for each kind of file.
 */
#include "common/Globals.h"

#include "common/CrossWindowValues.h"
#include "common/Prompter.h"
#include "data/Database.h"
#include "data/DateText.h"
#include "data/RowVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// The shared steps of the whole-number conversions: read, round a half to even, check the range.
bool ConvertToWhole(const QString& text, double minimum, double maximum, double* whole, int* errorNumber)
{
    // Rounding comes before the range check: for a 16-bit value 32767.4 becomes 32767 and passes,
    // while 32767.5 becomes 32768 and overflows. Halves go to the even neighbour, so 2.5 gives 2
    // and 3.5 gives 4. On failure *whole is left as it was.
    double number = 0;
    int error = 0;
    if (!ReadNumberText(text, &number))
        error = kErrorTypeMismatch;
    else if (const double rounded = std::nearbyint(number); rounded < minimum || rounded > maximum)
        error = kErrorOverflow;
    else
        *whole = rounded;
    if (error != 0 && errorNumber)
        *errorNumber = error;
    return error == 0;
}

// The limits pass through double, which holds each 16-bit and 32-bit value exactly; the largest
// 64-bit values would not survive that.
template <typename Whole>
bool ConvertToWholeOf(const QString& text, Whole* value, int* errorNumber)
{
    double whole = 0;
    if (!ConvertToWhole(
            text, std::numeric_limits<Whole>::min(), std::numeric_limits<Whole>::max(), &whole, errorNumber))
        return false;
    *value = static_cast<Whole>(whole);
    return true;
}

} // namespace

// The user's locale is tried first and the C form only if that fails. The order matters: under a
// German locale "1.500" is 1500, not 1.5. Infinity and NaN are refused, and *value changes only on
// success.
bool ReadNumberText(QStringView text, double* value)
{
    bool ok = false;
    double number = QLocale().toDouble(text, &ok);
    if (!ok)
        number = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

bool ConvertDateText(const QString& text, QDate* date, int* errorNumber)
{
    if (ParseDateText(text, date))
        return true;
    if (errorNumber)
        *errorNumber = kErrorTypeMismatch;
    return false;
}

QString WrongDateFormatMessage(int errorNumber)
{
    return QStringLiteral("Wrong date format (error %1)").arg(errorNumber);
}

bool IsValidDate(const QString& text)
{
    QDate date;
    return text.isEmpty() || ConvertDateText(text, &date, nullptr);
}

// An empty text stands for today. A wrong text shows a message, but the result does not tell the
// caller so; IsValidDate() answers that beforehand.
QString FormatDateForDatabase(const QString& text)
{
    QDate date = QDate::currentDate();
    int error = 0;
    if (!text.isEmpty() && !ConvertDateText(text, &date, &error))
        prompter().Message(WrongDateFormatMessage(error));
    return DatabaseDateForm(date);
}

bool ConvertToInteger16(const QString& text, qint16* value, int* errorNumber)
{
    return ConvertToWholeOf(text, value, errorNumber);
}

bool ConvertToLong(const QString& text, qint32* value, int* errorNumber)
{
    return ConvertToWholeOf(text, value, errorNumber);
}

bool ConvertToPrice(const QString& text, double* price, bool* rounded, int* errorNumber)
{
    double number = 0;
    if (!ReadNumberText(text, &number)) {
        if (errorNumber)
            *errorNumber = kErrorTypeMismatch;
        return false;
    }
    // Cents through fifteen significant digits first, so that 12.345 (12.3449... in binary) counts as a half.
    const double cents = QString::number(number * 100, 'g', 15).toDouble();
    // Halves go away from zero here, unlike in the whole-number conversions: 12.345 gives 1234.5
    // cents, then 1235, and so 12.35. The limit is then checked on the rounded cents.
    const double whole = std::round(cents);
    if (std::abs(whole) > kPriceLimit * 100) {
        if (errorNumber)
            *errorNumber = kErrorOverflow;
        return false;
    }
    *price = whole / 100 + 0.0; // no "-0.00"
    // Tells the caller that the price differs from what was typed: true for 12.345, false for
    // 12.3.
    if (rounded)
        *rounded = whole != cents;
    return true;
}

// Without group separators, 1234.5 shows as 1234.50 with the locale's decimal sign, a form that
// ReadNumberText() reads back.
QString FormatPrice(double price)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(price, 'f', 2);
}

void ReportDatabaseError(const DbError& error)
{
    prompter().Message(DatabaseErrorText(error), Prompter::Buttons::Ok, Prompter::Icon::Critical);
}

bool ExecuteSaving(const QString& sql)
{
    DbError error;
    if (gDatabase->TryExecute(sql, &error))
        return true;
    ReportDatabaseError(error);
    return false;
}

// Gives true only for a completed write. `error` is looked at for Failed alone, and `what` is the
// noun put into the messages, such as "order".
bool ReportRowWrite(RowWrite outcome, const DbError& error, const QString& what)
{
    switch (outcome) {
    case RowWrite::Written:
        return true;
    case RowWrite::Gone:
        prompter().Message(
            QStringLiteral("This %1 is no longer in the database; the changes were not saved.").arg(what));
        break;
    case RowWrite::Changed:
        prompter().Message(QStringLiteral("This %1 was changed by another user since you opened it; your changes were "
                                          "not saved. Note them, cancel this window and open the %1 again.")
                               .arg(what));
        break;
    case RowWrite::Failed:
        ReportDatabaseError(error);
        break;
    }
    return false;
}

namespace {

// Opens the dialog at the kind's folder and keeps the folder of the file chosen. Kept for the run only: the
// import's preview, which asks for its file too, must leave the database as it was.
QString ChooseFile(const char* kind, const std::function<QString()>& ask)
{
    QString folder = g().fileFolders.value(QLatin1String(kind));
    // A remembered folder may have been removed since; the samples folder, or else the program's
    // own, then takes its place.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const QString samples = QDir(gAppPath).filePath(QStringLiteral("samples"));
        folder = QFileInfo(samples).isDir() ? samples : gAppPath;
    }
    // The folder is set just for this one dialog and cleared afterwards, so that a dialog opened
    // by other code does not inherit it. Cancelling gives an empty path and keeps the folder
    // remembered earlier.
    prompter().fileDialogFolder = folder;
    const QString path = ask();
    prompter().fileDialogFolder.clear();
    if (!path.isEmpty())
        g().fileFolders.insert(QLatin1String(kind), QFileInfo(path).absolutePath());
    return path;
}

} // namespace

QString ChooseOpenFile(const QString& title, const char* kind)
{
    // Capturing by reference works because ChooseFile() calls the function before it returns and
    // does not keep it. Open, save and append dialogs given the same kind share one remembered
    // folder.
    return ChooseFile(kind, [&] { return prompter().OpenFileName(title, QString::fromLatin1(kFileTypeList)); });
}

QString ChooseSaveFile(const QString& title, const char* kind)
{
    return ChooseFile(kind, [&] { return prompter().SaveFileName(title, QString::fromLatin1(kFileTypeList)); });
}

QString ChooseAppendFile(const QString& title, const char* kind)
{
    return ChooseFile(kind, [&] { return prompter().AppendFileName(title, QString::fromLatin1(kFileTypeList)); });
}

bool IsValidEmail(const QString& text)
{
    return text.contains(QLatin1Char('.')) && text.contains(QLatin1Char('@')) && text.length() >= 7
        && !text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('#'));
}
