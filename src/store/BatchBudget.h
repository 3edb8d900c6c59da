#pragma once

// Maintenance work is cut into write transactions that end once they have
// worked for a short while: a flush of live samples waits for at most one of
// them, however large the backlog. Every batch does at least one unit of work,
// so a run always gets on.

#include <QElapsedTimer>

class BatchBudget {
public:
        // Work that is counted; writing out what a batch gathered (rows,
    // sources, receipts) and the commit come on top of it.
    static constexpr qint64 milliseconds = 25;

    BatchBudget() { m_timer.start(); }
    bool spent() const { return m_timer.elapsed() >= milliseconds; }

private:
    QElapsedTimer m_timer;
};
