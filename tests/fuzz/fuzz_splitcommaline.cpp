// The comma-line splitter on any line: it fills at most its slots, keeps every character of a field whole
// (no surrogate split from its partner) and never yields more text than the line holds.
#include "FuzzInput.h"
#include "common/SplitCommaLine.h"

#include <QStringList>

namespace {
bool HasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
            return true;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = TextOf(data, size);
    const QString untouched = QStringLiteral("\x01untouched");
    QStringList fields(51, untouched);
    bool overflow = false;
    try {
        SplitCommaLine(line, fields);
    } catch (const SubscriptOutOfRange&) {
        overflow = true;
    }
    FUZZ_CHECK(fields.size() == 51);
    qsizetype total = 0;
    int written = 0;
    for (const QString& field : fields) {
        if (field == untouched)
            break;
        ++written;
        total += field.size();
        if (!HasLoneSurrogate(line))
            FUZZ_CHECK(!HasLoneSurrogate(field));
    }
    FUZZ_CHECK(written >= 1);
    FUZZ_CHECK(!overflow || written == 51);
    FUZZ_CHECK(total <= line.size());
    return 0;
}
