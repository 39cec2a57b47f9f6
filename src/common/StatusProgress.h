#pragma once

#include "common/ListingProgress.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

// The progress bar and panel 1 follow the rows, shown at most every 30 ms: nothing paints between two
// repaints (no events run during a listing), and QProgressBar::setValue alone, with its own repaint check,
// would cost more per row than reading the row.
class StatusProgress : public ListingProgress
{
public:
    // Panel 1 ends on the count followed by `countSuffix` (" Orders").
    StatusProgress(QProgressBar& bar, QLabel& panel, QStatusBar& statusBar, QString countSuffix)
        : m_bar(bar)
        , m_panel(panel)
        , m_statusBar(statusBar)
        , m_countSuffix(std::move(countSuffix))
    {
    }

    void Start(int count) override
    {
        m_bar.setRange(0, count);
        m_clock.start();
    }

    void Step(int row, int count) override
    {
        if (m_clock.elapsed() < 30 && row < count)
            return;
        m_bar.setValue(row);
        m_panel.setText(QStringLiteral("%1 of %2").arg(row).arg(count));
        m_bar.repaint();
        m_statusBar.repaint();
        m_clock.restart();
    }

    void Finish(int count) override
    {
        m_bar.setValue(0);
        m_panel.setText(QString::number(count) + m_countSuffix);
    }

private:
    QProgressBar& m_bar;
    QLabel& m_panel;
    QStatusBar& m_statusBar;
    const QString m_countSuffix;
    QElapsedTimer m_clock;
};
