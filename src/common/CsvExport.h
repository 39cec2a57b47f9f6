#pragma once

#include <QString>
#include <QStringList>

class Grid;
class ListingProgress;

// One line of a CSV file (RFC 4180): a field that holds a quote, a comma or a line break stands between
// quotes with its quotes doubled; the line ends with CR LF.
QString CsvLine(const QStringList& fields);

// Writes what the grid shows to `path` as CSV: a header row of the captions, then the data rows in their
// current order, hidden columns left out; rows without any text (the padding of an empty list) are
// passed over. UTF-8 with a byte-order mark, so that spreadsheets read accents. The file is written
// beside the target and renamed over it at the end, so a failure leaves no half file under the name.
// False with *failure, the message to show, when the file cannot be written.
bool ExportGridToCsv(const Grid& grid, const QString& path, ListingProgress& progress, QString* failure);

// "&Export List...": asks for a file (the Save dialog titled "Export List") and exports the grid to it with
// the hourglass showing; a failure is shown in a message, and the open database's own file is refused. A
// cancelled dialog does nothing.
void ExportGridToChosenFile(const Grid& grid, ListingProgress& progress);
