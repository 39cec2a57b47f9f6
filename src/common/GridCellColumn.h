#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// The cells of one grid column, rows counted from 0. Each cell is one 32-bit reference: 0 for an empty cell,
// a whole number written in its plain decimal form kept as the number, or the place of its text in the
// column's one text block (of up to 2 GiB). A text takes a byte a character while Latin-1 holds it, two
// (UTF-16) otherwise.
// Texts that repeat (dates, products, states) are stored once while the column holds few distinct ones.
class GridCellColumn
{
public:
    int Rows() const { return int(m_cells.size()); }
    // New rows are empty.
    void Resize(int rows);
    void SetText(int row, QStringView text);
    QString Text(int row) const { return TextOf(m_cells[row]); }
    // Empties rows first..last (inclusive).
    void Clear(int first, int last);
    void RemoveRow(int row);
    // Puts the cell that stood at first + order[j] at first + j.
    void Permute(int first, const std::vector<int>& order);

    // The reference of a cell: 0 for an empty cell; cells with the same reference hold the same text.
    quint32 Ref(int row) const { return m_cells[row]; }
    QString TextOf(quint32 ref) const;
    // A reference to a whole number holds the number; `number` receives it.
    static bool IsNumberRef(quint32 ref, quint32* number);

private:
    quint32 Store(QStringView text, int row);
    void Reserve(qsizetype needed, int row);
    struct SharedText
    {
        quint32 ref = 0;
        quint32 hash = 0;
    };
    quint32 FindShared(const char* entry, qsizetype size, quint32 hash) const;
    void InsertShared(SharedText text);
    void Release(quint32 ref);
    void Compact();
    qsizetype EntrySize(quint32 ref) const;

    std::vector<quint32> m_cells;
    QByteArray m_texts;
    // Open-addressing table of the references of the texts stored so far, while they are few.
    std::vector<SharedText> m_shared;
    int m_sharedCount = 0;
    bool m_sharing = true;
    // Bytes of texts no cell refers to any more (an estimate: a shared text counts once per cell dropped).
    qsizetype m_garbage = 0;
};
