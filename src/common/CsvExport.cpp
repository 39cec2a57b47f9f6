/*
 * Writes a grid's visible columns to a CSV file. ExportGridToChosenFile() asks for the path,
 * refuses the open database and reports a failure; ExportGridToCsv() does the writing and touches
 * no dialog, so it also serves a caller that has a path already. Lines collect in a string that is
 * converted and written in blocks, and nothing appears under the target name until the final
 * commit.
 */
#include "common/CsvExport.h"

#include "common/Globals.h"
#include "common/Grid.h"
#include "common/ListingProgress.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Maintenance.h"

#include <QSaveFile>
#include <algorithm>

namespace {

// Text gathered before it is converted and written, so the file is written in large blocks.
constexpr qsizetype kChunkChars = 1 << 20;

bool NeedsQuotes(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    return false;
}

// Only fields that need quotes get them: 5" disk becomes "5"" disk", while plain text is added
// unchanged.
void AppendField(QString& line, const QString& text)
{
    if (!NeedsQuotes(text)) {
        line += text;
        return;
    }
    line += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

QString WriteFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("The list could not be exported to %1: %2").arg(path, reason);
}

} // namespace

QString CsvLine(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        AppendField(line, fields[i]);
    }
    line += QLatin1String("\r\n");
    return line;
}

bool ExportGridToCsv(const Grid& grid, const QString& path, ListingProgress& progress, QString* failure)
{
    // Grid columns count from 1, and row 0 holds the captions. The visible columns are fixed once
    // here, so the header and each data row have the same fields in the same order.
    QList<int> columns;
    for (int col = 1; col <= grid.MaxCols(); ++col)
        if (!grid.ColHidden(col))
            columns << col;
    const auto rowTexts = [&](int row) {
        QStringList texts;
        texts.reserve(columns.size());
        for (const int col : columns)
            texts << grid.CellText(col, row);
        return texts;
    };

    QSaveFile file(path);
    // A failure here returns before progress.Start(), so the progress display is neither started
    // nor finished.
    if (!file.open(QIODevice::WriteOnly)) {
        *failure = WriteFailure(path, file.errorString());
        return false;
    }
    file.write("\xEF\xBB\xBF");
    QString chunk = CsvLine(rowTexts(0));
    const auto flush = [&] {
        file.write(chunk.toUtf8());
        chunk.clear();
    };

    const int rows = grid.MaxRows();
    int written = 0;
    progress.Start(rows);
    for (int row = 1; row <= rows; ++row) {
        const QStringList texts = rowTexts(row);
        if (std::any_of(texts.cbegin(), texts.cend(), [](const QString& text) { return !text.isEmpty(); })) {
            chunk += CsvLine(texts);
            ++written;
        }
        // The size is checked after a whole line has been added, so a block can run past
        // kChunkChars by part of a line, but a line is never split between blocks.
        if (chunk.size() >= kChunkChars)
            flush();
        progress.Step(row, rows);
    }
    // Writes the last, partly filled block; it has to come before commit(), or the end of the list
    // would be lost.
    flush();
    progress.Finish(written);
    // QSaveFile keeps the first write error and commit() then drops the temporary file.
    if (!file.commit()) {
        *failure = WriteFailure(path, file.errorString());
        return false;
    }
    return true;
}

void ExportGridToChosenFile(const Grid& grid, ListingProgress& progress)
{
    const QString path = ChooseSaveFile(QStringLiteral("Export List"), "export");
    if (path.isEmpty())
        return;
    // Checked before anything is written, because the commit would put the list in the place of
    // the database file.
    if (gDatabase && IsDatabaseFile(*gDatabase, path)) {
        prompter().Message(QStringLiteral("The list cannot be written over the open database %1").arg(path),
                           Prompter::Buttons::Ok,
                           Prompter::Icon::Warning);
        return;
    }
    QString failure;
    bool exported = false;
    {
        // The inner block ends the wait cursor's life before a failure message is shown.
        WaitCursor wait;
        exported = ExportGridToCsv(grid, path, progress, &failure);
    }
    if (!exported)
        prompter().Message(failure, Prompter::Buttons::Ok, Prompter::Icon::Warning);
}
