#pragma once

#include <QString>

// The stored-text encoding of the free texts: an apostrophe is stored as U+00FF, a bar as U+00FE, so that
// an encoded text can stand between apostrophes in a statement. A genuine ÿ or þ is stored as a
// private-use character of its own, so that it too survives the round trip; those two private-use
// characters, typed as such, are stored as U+FFFD. The length is kept.
QString EncodeForDatabase(const QString& text);
QString DecodeFromDatabase(const QString& text);

// A text stored verbatim, as an SQL literal: between apostrophes with every apostrophe doubled.
QString QuoteForDatabase(const QString& text);
