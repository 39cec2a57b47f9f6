#pragma once

#include "common/GridHelpers.h"

#include <QDate>
#include <QString>
#include <optional>

class QComboBox;
struct DbError;
enum class RowWrite;
class QWidget;

// The error numbers that the conversions report, as the messages show them ("Wrong date format (error 13)").
inline constexpr int kErrorTypeMismatch = 13;
inline constexpr int kErrorOverflow = 6;

// The one date conversion of every window, in the user's regional date order; a time of day is dropped.
// On failure *errorNumber (when given) is the error to report; *date is left alone.
bool ConvertDateText(const QString& text, QDate* date, int* errorNumber);
// "Wrong date format (error 13)": what a window shows when a date it was given does not convert.
QString WrongDateFormatMessage(int errorNumber);
// True for an empty text or a text the date conversion reads; shows nothing.
bool IsValidDate(const QString& text);
// The date in the database form dd-mm-yyyy; today for an empty text. A text that is no date shows
// "Wrong date format (error 13)" and gives today.
QString FormatDateForDatabase(const QString& text);

// The one number conversion of every window: the text read as a number in the user's locale (or in the
// C form), a fraction rounded to the nearest whole number, a half to the even neighbour. Error 13 for a text
// that is no number (an empty one included), 6 for a number out of range; *value is left alone on failure.
// A number in the user's locale or in the C form; false for a text that is none, an infinity or NaN.
bool ReadNumberText(QStringView text, double* value);
bool ConvertToInteger16(const QString& text, qint16* value, int* errorNumber);
bool ConvertToLong(const QString& text, qint32* value, int* errorNumber);
// A price: the text read as a number (as above), rounded to two decimals (a half away from zero), at most
// 15 digits so that every cent survives the column's floating point. *rounded tells whether the text had more
// decimals than that. Error 13 for no number, 6 beyond the range.
inline constexpr double kPriceLimit = 9999999999999.99;
bool ConvertToPrice(const QString& text, double* price, bool* rounded, int* errorNumber);
// A price as the windows show it: two decimals in the user's locale, without group separators.
QString FormatPrice(double price);

// Item data of the chosen entry; with none chosen, of the entry at `fallback`, or 0 when it is -1.
int GetComboItemData(const QComboBox& combo, qint16 fallback);
// Position of the first entry whose text equals `text`, ignoring letter case; -1 when none.
int FindComboIndex(const QComboBox& combo, const QString& text);
// The key an editor writes from a drop-down list: the chosen entry's; with none chosen, the key the stored
// record holds (an entry that is no longer in the list must not be replaced by another), or for a new record
// (no stored key) the first entry's.
int ChosenKey(const QComboBox& combo, std::optional<int> storedKey);
// Choose the first entry that matches; the box stays as it was when none does.
void SelectComboByItemData(QComboBox& combo, int itemData);
void SelectComboByText(QComboBox& combo, const QString& text);

// Shows a database failure, "Error N: text": one a window survives, and the one that ends the program.
void ReportDatabaseError(const DbError& error);
// Runs a statement that saves what a window holds; a failure is reported and gives false, so that the window
// stays open with what was typed.
bool ExecuteSaving(const QString& sql);
// True for an editor's update that was written; otherwise shows why not and gives false, the window staying open
// with what was typed. `what` names the row: "user", "order".
bool ReportRowWrite(RowWrite outcome, const DbError& error, const QString& what);

// Asks before listing more rows than gNumOfRecordsToWarnAbout; true when the user declines.
bool ConfirmLargeSelection(qint64 count);

// The platform's Open and Save dialogs with the program's file-type list; "" when cancelled. Each kind of file
// ("template", "attachment", "import", ...) opens at the folder last used for it in this run; the first time
// at the samples folder beside the database.
inline constexpr const char* kFileTypeList = "All (*.*)|*.*|Csv (*.csv)|*.csv|Text (*.txt)|*.txt";
QString ChooseOpenFile(const QString& title, const char* kind);
QString ChooseSaveFile(const QString& title, const char* kind);
// The save dialog for a log, which is added to: an existing file is taken without asking to replace it.
QString ChooseAppendFile(const QString& title, const char* kind);

// Opens a document with the program registered for its type. A relative name is looked for in the
// program's directory first, then in the current one. Above 32 on success, as the shell answers.
int OpenDocument(QWidget* window, const QString& document);

// The address test: a full stop, an at sign, at least 7 characters, no apostrophe and no number sign.
bool IsValidEmail(const QString& text);
