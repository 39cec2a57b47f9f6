#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// The out-of-range failure: error 9, subscript out of range.
struct SubscriptOutOfRange : std::runtime_error
{
    SubscriptOutOfRange()
        : std::runtime_error("Subscript out of range")
    {
    }
    static constexpr int kNumber = 9;
};

// Cuts one line into fields at commas, keeping commas inside a double-quoted field, and writes them into
// fields[0], fields[1], ... in order; slots beyond the last field keep what they held. The caller fixes
// the number of slots. Throws SubscriptOutOfRange when the line has more fields than slots, after
// the slots that fit were written. Returns the number of fields written.
qsizetype SplitCommaLine(const QString& line, QStringList& fields);
