#pragma once

#include "import/ImportRun.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TextLineReader;

// Reads the order file on a thread of its own: each line is cut and converted there and waits in a bounded
// queue, so that only the database work is left on the run's own thread.
class ImportReader
{
public:
    ImportReader(TextLineReader& file, const LineConversion& conversion, int skipLines);
    // Stops the thread, also when the run ends before the file does.
    ~ImportReader();
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    // The next line that is not empty and not skipped, valid until the next call; nullptr at the end of the file
    // or at a read failure (the file's HasError(), to be read after that).
    const FileLine* Next();
    // Takes the lists to be freed on the reader's thread; `lines` is left empty.
    void Free(std::vector<QList<WrittenLine>>& lines);

private:
    using Batch = std::vector<FileLine>;
    void Read();
    // Queues a batch, waiting while the queue is full; false when the run stopped reading.
    bool Hand(Batch& batch, bool last);

    TextLineReader& m_file;
    LineConversion m_conversion;
    const int m_skipLines;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    // Batches the run is done with, freed on the reader's thread, the latest ones later (ImportReader.cpp).
    std::deque<Batch> m_spent;
    std::vector<QList<WrittenLine>> m_spentLines;
    bool m_done = false;
    bool m_stopped = false;
    Batch m_taken;
    size_t m_next = 0;
    // Started last, when everything it uses is there.
    std::thread m_thread;
};
