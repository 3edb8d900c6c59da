/*
 * Keeps one shared timer whose subscribers are the gauges that now show a mark. Gauges report
 * through follow, and beforeRunning picks the interval from the motion setting before the timer
 * runs.
 */
#include "ui/dashboard/TimingMarkTicker.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QWidget>

TimingMarkTicker& TimingMarkTicker::shared()
{
    // Made on first use and not deleted, so no static destructor takes it down at exit.
    static TimingMarkTicker* ticker = new TimingMarkTicker;
    return *ticker;
}

TimingMarkTicker::TimingMarkTicker(QObject* parent)
    : SubscriberTimer(normalIntervalMilliseconds, parent)
{
}

void TimingMarkTicker::follow(QWidget* gauge, bool showsMark)
{
    if (gauge->isVisible() && showsMark)
        subscribe(gauge);
    else
        unsubscribe(gauge);
}

void TimingMarkTicker::beforeRunning()
{
    // The root in force may change (tests make one per case); follow the current one.
    TarnelThemeRoot* root = TarnelThemeRoot::instance();
    if (root != m_root) {
        // Without this, a former root that still lives would go on triggering updateTimer.
        if (m_root)
            disconnect(m_root, nullptr, this, nullptr);
        m_root = root;
        if (root)
            connect(root, &TarnelThemeRoot::reduceMotionChanged, this, &TimingMarkTicker::updateTimer);
    }
    setIntervalMilliseconds(
        TarnelThemeRoot::reduceMotionEnabled() ? reducedIntervalMilliseconds : normalIntervalMilliseconds);
}
