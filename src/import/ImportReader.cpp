#include "import/ImportReader.h"

#include "common/TextLineReader.h"

namespace {

// Lines are handed over in batches, so that the two threads meet rarely; the queue holds a few thousand lines.
constexpr size_t kBatchLines = 64;
constexpr size_t kQueuedBatches = 32;
// A run keeps copies of the lines it has not imported yet: on PostgreSQL two groups' lines, 400 at most. Their texts
// are freed with the last copy: the reader's batches are kept until the run's copies are gone, so that the texts
// are freed here and not on the run's thread, which the database waits on (a fifth of that thread's time).
constexpr size_t kKeptBatches = 12;

} // namespace

ImportReader::ImportReader(TextLineReader& file, const LineConversion& conversion, int skipLines)
    : m_file(file)
    , m_conversion(conversion)
    , m_skipLines(skipLines)
    , m_thread(&ImportReader::Read, this)
{
}

ImportReader::~ImportReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

const FileLine* ImportReader::Next()
{
    if (m_next == m_taken.size()) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_done; });
        if (m_queue.empty())
            return nullptr;
        m_spent.push_back(std::move(m_taken));
        m_taken = std::move(m_queue.front());
        m_queue.pop_front();
        m_next = 0;
        lock.unlock();
        m_changed.notify_all();
    }
    return &m_taken[m_next++];
}

void ImportReader::Free(std::vector<QList<WrittenLine>>& lines)
{
    const std::lock_guard lock(m_mutex);
    std::move(lines.begin(), lines.end(), std::back_inserter(m_spentLines));
    lines.clear();
}

void ImportReader::Read()
{
    Batch batch;
    QString text;
    int number = 0;
    while (m_file.ReadLine(&text)) {
        ++number;
        if (number <= m_skipLines)
            continue;
        // A NUL is no character of an order file: it is dropped, and a preview tells of it.
        const bool droppedNul = text.contains(QChar(0));
        if (droppedNul)
            text.remove(QChar(0));
        if (text.isEmpty())
            continue;
        FileLine& line = batch.emplace_back();
        line.number = number;
        line.windows1252 = m_file.LastLineEncoding() == TextLineReader::Encoding::Windows1252;
        line.utf8 = m_file.LastLineEncoding() == TextLineReader::Encoding::Utf8;
        line.droppedNul = droppedNul;
        line.text = text;
        ConvertLine(m_conversion, line);
        if (batch.size() == kBatchLines && !Hand(batch, false))
            return;
    }
    Hand(batch, true);
}

bool ImportReader::Hand(Batch& batch, bool last)
{
    std::vector<Batch> spent;
    std::vector<QList<WrittenLine>> spentLines;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < kQueuedBatches || m_stopped; });
        if (m_stopped)
            return false;
        if (!batch.empty())
            m_queue.push_back(std::move(batch));
        m_done = last;
        while (m_spent.size() > kKeptBatches) {
            spent.push_back(std::move(m_spent.front()));
            m_spent.pop_front();
        }
        spentLines.swap(m_spentLines);
    }
    batch.clear();
    batch.reserve(kBatchLines);
    m_changed.notify_all();
    return true;
}
