#pragma once

#include <atomic>
#include <functional>

// How long work running on a thread of its own is stopped, and how far it has come. The work polls it; a
// cancelled database step fails with SQLITE_INTERRUPT and leaves the database as it was (data/Maintenance.h).
class WorkControl
{
public:
    // From any thread.
    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled; }
    // How far the step has come, 0 to 100; -1 while it cannot tell.
    int Percent() const { return m_percent; }

    // Called by the step, on its thread, every few milliseconds of its work.
    void Report(int percent)
    {
        m_percent = percent;
        if (onReport)
            onReport();
    }
    // Set before the step starts; runs on the step's thread.
    std::function<void()> onReport;

private:
    std::atomic<bool> m_cancelled = false;
    std::atomic<int> m_percent = -1;
};
