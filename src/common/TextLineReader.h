#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Reads a text file handed in from outside (an order file, a template) one line at a time, never holding
// the whole file: as UTF-8 when the whole file is valid UTF-8 (a leading byte-order mark dropped), as
// Windows-1252 otherwise. A line ends at CR LF, a lone CR or a lone LF; the last line may lack an end.
class TextLineReader
{
public:
    // Opens the file and reads it once through to tell its encoding; false with ErrorString() on failure.
    bool Open(const QString& path);
    // The next line without its end; false at the end of the file and on a read failure (HasError()).
    bool ReadLine(QString* line);
    bool HasError() const { return m_failed; }
    QString ErrorString() const { return m_file.errorString(); }
    bool IsUtf8() const { return m_utf8; }
    void Close();

private:
    bool Fill();
    bool TellEncoding();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_utf8 = true;
};

// Windows-1252 bytes as text; the five bytes the code page leaves unassigned stand for the C1 controls.
QString DecodeWindows1252(const char* bytes, qsizetype size);
// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const char* bytes, qsizetype size);
