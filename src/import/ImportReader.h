#pragma once

#include "import/ImportRun.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TextLineReader;

// The bytes a line of the file holds once it is cut and converted: its text, its fields and the texts its
// statements bind.
size_t LineBytes(const FileLine& line);

// Reads the order file on a thread of its own: each line is cut and converted there and waits in a queue
// bounded by bytes, so that only the database work is left on the run's own thread and a file of long lines
// costs no more memory than one of short lines.
class ImportReader
{
public:
    // The lines waiting to be read, those being read and those the run is done with but the reader has not freed
    // yet stay within this many bytes, but for the lines longer than a batch's share of it (ImportReader.cpp).
    static const size_t kHeldBytes;

    ImportReader(TextLineReader& file, const LineConversion& conversion, int skipLines);
    // Stops the thread, also when the run ends before the file does.
    ~ImportReader();
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    // The next line that is not empty and not skipped, valid until the next call; nullptr at the end of the file
    // or at a read failure (the file's HasError(), to be read after that).
    const FileLine* Next();
    // The most bytes of lines (LineBytes) the reader held at once so far.
    size_t PeakHeldBytes();

private:
    struct Batch
    {
        std::vector<FileLine> lines;
        size_t bytes = 0;
    };
    void Read();
    // Queues a batch, waiting while the queue is full; false when the run stopped reading.
    bool Hand(Batch& batch, bool last);

    TextLineReader& m_file;
    LineConversion m_conversion;
    const int m_skipLines;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    size_t m_queuedBytes = 0;
    // Batches the run is done with, freed on the reader's thread, the latest ones later (ImportReader.cpp).
    std::deque<Batch> m_spent;
    size_t m_spentBytes = 0;
    size_t m_peakHeldBytes = 0;
    // The reader waits for the queue to be half empty.
    bool m_readerWaits = false;
    bool m_done = false;
    bool m_stopped = false;
    Batch m_taken;
    size_t m_next = 0;
    // Started last, when everything it uses is there.
    std::thread m_thread;
};
