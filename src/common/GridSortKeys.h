#pragma once

#include <QStringView>
#include <QtGlobal>
#include <vector>

struct UCollator;

// Sort keys of the grid's text comparison, in one block: the default locale's collation ignoring letter case,
// byte for byte the keys QCollator makes for it (ICU's; in the C locale, where QCollator orders by the UTF-8
// text, that text). Keys compare as bytes, eight at a time.
class GridSortKeys
{
public:
    GridSortKeys();
    ~GridSortKeys();
    GridSortKeys(const GridSortKeys&) = delete;
    GridSortKeys& operator=(const GridSortKeys&) = delete;

    void Reserve(int count);
    // Keys are numbered from 0 in the order they are added.
    void Add(QStringView text);
    size_t Size(int key) const { return m_starts[key + 1] - m_starts[key]; }
    // Eight bytes of a key from `offset` on, as a number that orders as they do (zeros past the key's end).
    quint64 Prefix(int key, size_t offset) const;
    // Negative, 0 or positive as key a orders before, with or after key b.
    int Compare(int a, int b) const;

private:
    UCollator* m_collator = nullptr;
    std::vector<char> m_bytes;
    std::vector<size_t> m_starts{0};
};
