#pragma once

#include "data/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// One table of the program's database edited in place, as the lookup editors' grids edit it: its rows read
// through a connection of its own, the user's edits kept until Save writes them. Rows and columns count from
// 1 as in the grid; column 1 is the key, which only the engine writes.
class BoundTable
{
public:
    enum class Kind { Key, Text, Whole, Number, YesNo, Date, Password };
    struct Column
    {
        QString name;
        Kind kind;
        // The numbers a whole-number column takes.
        qint32 least = std::numeric_limits<qint32>::min();
        qint32 most = std::numeric_limits<qint32>::max();
    };
    // Why Save stopped: a value that does not fit its column (`text` says which), or the engine's refusal.
    struct Failure
    {
        int row = 0;
        int col = 0;
        QString text;
        DbError database;
    };

    // What a password cell shows, whatever the password is.
    static const QString kMask;

    // Opens a connection of its own to the program's database (the program's one when another is refused)
    // and reads the table in the order of its key. `passwordColumn` (may be empty) is shown masked and stored
    // protected. A failure takes the course of SetDatabaseFailureHandler.
    static std::unique_ptr<BoundTable> Open(const QString& table, const QString& passwordColumn);

    int ColumnCount() const { return int(m_columns.size()); }
    const Column& ColumnAt(int col) const { return m_columns[col - 1]; }
    // The table's rows and the new ones typed since, without the empty row offered for the next one.
    int RowCount() const { return int(m_rows.size()); }
    // The text a cell shows; a password cell shows kMask when it holds a password.
    QString Text(int col, int row) const;
    // What was typed into a password cell since the row was read ("" to remove it); nullopt when nothing was.
    std::optional<QString> TypedPassword(int col, int row) const
    {
        const Row& r = m_rows[row - 1];
        return r.edited[col - 1] ? std::optional<QString>(r.texts[col - 1]) : std::nullopt;
    }
    // The row's key, read from the table; 0 for a row not saved yet.
    qint64 Key(int row) const { return m_rows[row - 1].key; }

    // The whole-number column `name` takes only numbers from `least` to `most`; nothing for another column.
    void LimitWhole(const QString& name, qint32 least, qint32 most);

    // The user typed `text` into a cell; a cell of row RowCount() + 1 starts a new row. The key column takes
    // no edits.
    void Edit(int col, int row, const QString& text);

    // Removes a row, from the table at once when it was saved. False with *error set when the engine refused.
    bool DeleteRow(int row, DbError* error);
    // Writes every edited row, an update of its edited columns by key or an insert, all in one transaction:
    // every value is checked first, and a row the engine refuses undoes the others. False on failure, with
    // every edit kept.
    bool Save(Failure* failure);

private:
    struct Row
    {
        qint64 key = 0;
        QStringList stored; // as read; nothing for a password
        QStringList texts; // as shown; a password column holds what was typed, or nothing
        QList<bool> edited;
        bool hasPassword = false; // the stored password is not empty
        QString sealed; // the stored password: the other computers' copies are kept when it is typed again
    };

    BoundTable(std::unique_ptr<Database> own, Database* connection, const QString& table, std::vector<Column> columns);
    void ReadRows();
    // The value as it stands in a statement, or false with failure->text set.
    bool Literal(int col, const Row& row, int rowNumber, QString* literal, Failure* failure) const;
    QString RowStatement(const Row& row, const QStringList& literals) const;

    // The editor's own connection, or null when it works on the program's.
    std::unique_ptr<Database> m_own;
    Database* m_connection;
    QString m_table;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
};
