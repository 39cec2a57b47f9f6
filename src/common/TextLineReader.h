#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// Reads a text file handed in from outside (an order file) one line at a time, never holding the whole file. Each
// line is read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise, so that one stray byte garbles only
// its own line; a leading byte-order mark is dropped. A line ends at CR LF, a lone CR or a lone LF; the last line
// may lack an end.
class TextLineReader
{
public:
    // How the last line read was decoded.
    enum class Encoding { Ascii, Utf8, Windows1252 };

    // Opens the file; false with ErrorString() on failure.
    bool Open(const QString& path);
    // The next line without its end; false at the end of the file and on a read failure (HasError()).
    bool ReadLine(QString* line);
    Encoding LastLineEncoding() const { return m_encoding; }
    // Where the last line read starts in the file, and its bytes without its end: ReadAt reads it again.
    qint64 LastLineOffset() const { return m_lineOffset; }
    qsizetype LastLineSize() const { return m_lineSize; }
    // The `size` bytes at `offset` as one line, decoded as ReadLine decodes it; false on a read failure or when
    // the file holds fewer bytes there. For a reader of its own: it moves the file's position.
    bool ReadAt(qint64 offset, qsizetype size, QString* line);
    bool HasError() const { return m_failed; }
    QString ErrorString() const { return m_file.errorString(); }
    // Whether the file's size or modification time now differ from what they were when it was opened.
    bool ChangedSinceOpened() const;
    void Close();

private:
    bool Fill();
    QString Decode(const char* bytes, qsizetype size);
    // The line of `size` bytes at m_pos, decoded; m_pos moves `skip` bytes past it.
    QString TakeLine(qsizetype size, qsizetype skip);

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // Where in the file m_buffer starts.
    qint64 m_bufferOffset = 0;
    qint64 m_lineOffset = 0;
    qsizetype m_lineSize = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    Encoding m_encoding = Encoding::Ascii;
    qint64 m_openedSize = 0;
    QDateTime m_openedModified;
};

// Windows-1252 bytes as text; the five bytes the code page leaves unassigned stand for the C1 controls.
QString DecodeWindows1252(const char* bytes, qsizetype size);
// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const char* bytes, qsizetype size);
