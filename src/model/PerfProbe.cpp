/*
 * Gathers event counts and summed step times in two hash tables behind one mutex and prints them
 * at intervals. A caller takes a start from now(), runs its step and hands that start to
 * recordDuration(). The timer calls report(), which swaps both tables out under the lock and
 * formats its local copies through reportText(), so recording threads wait for the swap but not
 * for the output.
 */
#include "model/PerfProbe.h"

#include "model/TerminalText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

PerfProbe& PerfProbe::shared()
{
    // Never destroyed: records may arrive from threads during shutdown.
    static PerfProbe* instance = new PerfProbe(true);
    return *instance;
}

PerfProbe::PerfProbe(bool scheduleReports)
    : m_lastReport(now())
{
    if (scheduleReports)
        scheduleTimer();
}

double PerfProbe::now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void PerfProbe::scheduleTimer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The queued call runs in the event loop of the application's thread, so the timer is created
    // and started where its events are handled, whichever thread built the probe.
    QMetaObject::invokeMethod(app, [this, app] {
        delete m_timer;
        m_timer = new QTimer(app);
        m_timer->setInterval(5000);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { report(); });
        m_timer->start();
    }, Qt::QueuedConnection);
}

void PerfProbe::count(const QString& name)
{
    std::lock_guard guard(m_lock);
    ++m_counts[name];
}

void PerfProbe::recordDuration(const QString& name, double start)
{
    const double end = now(); // before the lock: waiting for it is not counted
    std::lock_guard guard(m_lock);
    Duration& entry = m_durations[name];
    entry.total += end - start;
    entry.count += 1;
}

void PerfProbe::report()
{
    QHash<QString, qint64> counts;
    QHash<QString, Duration> durations;
    double elapsed = 0;
    {
        // Both tables and the interval bound change hands in one locked step, so a record falls
        // into this report or the next, not into both.
        std::lock_guard guard(m_lock);
        counts.swap(m_counts);
        durations.swap(m_durations);
        const double current = now();
        elapsed = current - m_lastReport;
        m_lastReport = current;
    }
    QStringList lines = reportText(elapsed, counts, durations).split(QLatin1Char('\n'));
    // Empty report text splits into one empty piece; removing it leaves no lines, and nothing is
    // printed.
    lines.removeLast(); // after the final line feed
    if (!lines.isEmpty())
        terminal::printLines(stderr, lines);
}

QString PerfProbe::reportText(double elapsed, const QHash<QString, qint64>& counts,
    const QHash<QString, Duration>& durations)
{
    if (counts.isEmpty() && durations.isEmpty())
        return {};
    // Names may carry server text; escaped before they are padded to the column.
    const auto keyColumn = [](const QString& key) {
        // The last argument cuts keys longer than 40 characters, so the figures stay aligned.
        return terminal::sanitized(key).leftJustified(40, QLatin1Char(' '), true);
    };
    QStringList lines;
    lines << QStringLiteral("\u2500\u2500 PerfProbe (last %1s) \u2500\u2500").arg(QString::asprintf("%.1f", elapsed));
    if (!counts.isEmpty()) {
        lines << QStringLiteral("Counts:");
        QList<std::pair<QString, qint64>> sorted(counts.keyValueBegin(), counts.keyValueEnd());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [key, count] : sorted) {
            lines << QStringLiteral("  ") + keyColumn(key) + QLatin1Char(' ') + QString::asprintf("%6lld", count)
                    + QStringLiteral("  (") + QString::asprintf("%.1f", double(count) / elapsed) + QStringLiteral("/s)");
        }
    }
    if (!durations.isEmpty()) {
        lines << QStringLiteral("Durations:");
        QList<std::pair<QString, Duration>> sorted(durations.keyValueBegin(), durations.keyValueEnd());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
        for (const auto& [key, d] : sorted) {
            // Totals are in seconds, the printed figures in milliseconds: 0.5 s over 4 calls gives
            // a mean of 125 ms, and over a 5 s interval 10.0 % wall. Steps that overlap in several
            // threads can add up to more than 100 %.
            const double mean = d.count == 0 ? 0.0 : d.total / double(d.count) * 1000.0;
            lines << QStringLiteral("  ") + keyColumn(key) + QStringLiteral(" total=") + QString::asprintf("%6.1f", d.total * 1000.0)
                    + QStringLiteral("ms n=") + QString::asprintf("%5lld", d.count) + QStringLiteral(" avg=")
                    + QString::asprintf("%7.3f", mean) + QStringLiteral("ms (~")
                    + QString::asprintf("%.1f", d.total / elapsed * 100.0) + QStringLiteral("% wall)");
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
