#include "import/ImportReader.h"

#include "common/TextLineReader.h"

#include <algorithm>

namespace {

// Lines are handed over in batches, so that the two threads meet rarely: a batch is handed at 64 lines or at
// its share of the queue's bytes, whichever comes first. The queue holds a megabyte of lines, some hundreds of
// short ones: many milliseconds of the run's work. A full queue lets the reader go on once it is half empty, so
// that each thread wakes the other only every few batches.
constexpr size_t kBatchLines = 64;
constexpr size_t kBatchBytes = size_t(256) << 10;
constexpr size_t kQueueBytes = size_t(1) << 20;
// A run keeps copies of the lines it has not imported yet: on PostgreSQL two groups' lines, 400 at most. Their texts
// are freed with the last copy: the reader's batches are kept until the run's copies are gone, so that the texts
// are freed here and not on the run's thread, which the database waits on (a fifth of that thread's time). Long
// lines are freed sooner, wherever their last copy goes.
constexpr size_t kKeptBatches = 12;
constexpr size_t kKeptBytes = size_t(2) << 20;

size_t TextBytes(const QString& text)
{
    return size_t(text.size()) * sizeof(QChar);
}

} // namespace

const size_t ImportReader::kHeldBytes = kQueueBytes + kKeptBytes + kBatchBytes;

size_t LineBytes(const FileLine& line)
{
    // The record's texts share the fields' characters.
    size_t bytes = sizeof(FileLine) + TextBytes(line.text) + size_t(line.fields.size()) * sizeof(QString);
    for (const QString& field : line.fields)
        bytes += TextBytes(field);
    return bytes + size_t(line.record.bound.capacity());
}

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
    if (m_next == m_taken.lines.size()) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_done; });
        if (m_queue.empty())
            return nullptr;
        m_spentBytes += m_taken.bytes;
        m_spent.push_back(std::move(m_taken));
        m_taken = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= m_taken.bytes;
        m_next = 0;
        const bool wake = m_readerWaits && m_queuedBytes <= kQueueBytes / 2;
        lock.unlock();
        if (wake)
            m_changed.notify_all();
    }
    return &m_taken.lines[m_next++];
}

size_t ImportReader::PeakHeldBytes()
{
    const std::lock_guard lock(m_mutex);
    return m_peakHeldBytes;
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
        FileLine& line = batch.lines.emplace_back();
        line.number = number;
        line.windows1252 = m_file.LastLineEncoding() == TextLineReader::Encoding::Windows1252;
        line.utf8 = m_file.LastLineEncoding() == TextLineReader::Encoding::Utf8;
        line.droppedNul = droppedNul;
        line.text = text;
        line.offset = m_file.LastLineOffset();
        line.size = m_file.LastLineSize();
        line.hash = qHash(text);
        ConvertLine(m_conversion, line);
        batch.bytes += LineBytes(line);
        if ((batch.lines.size() == kBatchLines || batch.bytes >= kBatchBytes) && !Hand(batch, false))
            return;
    }
    Hand(batch, true);
}

bool ImportReader::Hand(Batch& batch, bool last)
{
    std::vector<Batch> spent;
    bool runWaits = false;
    {
        std::unique_lock lock(m_mutex);
        // A batch longer than the queue's bytes waits for an empty queue.
        if (!m_queue.empty() && m_queuedBytes + batch.bytes > kQueueBytes) {
            m_readerWaits = true;
            m_changed.wait(lock, [&] {
                return m_queue.empty()
                    || (m_queuedBytes <= kQueueBytes / 2 && m_queuedBytes + batch.bytes <= kQueueBytes) || m_stopped;
            });
            m_readerWaits = false;
        }
        if (m_stopped)
            return false;
        runWaits = m_queue.empty() || last;
        if (!batch.lines.empty()) {
            m_queuedBytes += batch.bytes;
            m_queue.push_back(std::move(batch));
        }
        m_done = last;
        while (!m_spent.empty() && (m_spent.size() > kKeptBatches || m_spentBytes > kKeptBytes)) {
            m_spentBytes -= m_spent.front().bytes;
            spent.push_back(std::move(m_spent.front()));
            m_spent.pop_front();
        }
        m_peakHeldBytes = std::max(m_peakHeldBytes, m_queuedBytes + m_spentBytes + m_taken.bytes);
    }
    batch = Batch();
    batch.lines.reserve(kBatchLines);
    // The run waits only on an empty queue.
    if (runWaits)
        m_changed.notify_all();
    return true;
}
