#pragma once

// An always-on probe: code counts events and sums the time of expensive steps;
// every 5 s what was recorded is written to standard error (control
// characters escaped) and the tables start afresh. Recording is one lock and
// one hash update.

#include <QHash>
#include <QString>

#include <mutex>

class QTimer;

class PerfProbe {
public:
    struct Duration {
        double total = 0; // seconds
        qint64 count = 0;
    };

    // Created on first use from any thread; schedules its report timer on the
    // main thread once an application object exists.
    static PerfProbe& shared();

    // A probe of its own, without a timer (for tests and tools).
    explicit PerfProbe(bool scheduleReports = false);

    // Absolute wall-clock time in seconds, the start argument of recordDuration.
    static double now();

    void count(const QString& name);
    void recordDuration(const QString& name, double start);

    // Swaps the tables out and writes them; nothing when nothing was recorded.
    void report();

    // The report for one interval, or empty text when both tables are empty.
    static QString reportText(double elapsed, const QHash<QString, qint64>& counts,
        const QHash<QString, Duration>& durations);

private:
    void scheduleTimer();

    std::mutex m_lock;
    QHash<QString, qint64> m_counts;
    QHash<QString, Duration> m_durations;
    double m_lastReport;
    QTimer* m_timer = nullptr;
};
