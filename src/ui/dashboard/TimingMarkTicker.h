#pragma once

// The one timer behind every warm-up and recovery mark: ten ticks a second,
// one a second with Reduce Motion. It runs only while some mark is shown; a
// gauge subscribes while its mark is visible and, on each tick, repaints the
// mark alone (the mark reads the present time from the model's clock).
//
//   TimingMarkTicker::shared().subscribe(this);   // mark shown
//   connect(&TimingMarkTicker::shared(), &TimingMarkTicker::tick, this, [this] { update(markRect()); });

#include "ui/shell/SubscriberTimer.h"

#include <QPointer>

class QWidget;
class TarnelThemeRoot;

class TimingMarkTicker : public SubscriberTimer {
    Q_OBJECT

public:
    static TimingMarkTicker& shared();

    explicit TimingMarkTicker(QObject* parent = nullptr);

    // Subscribes the gauge while it is visible and shows a mark; otherwise
    // lets it go.
    void follow(QWidget* gauge, bool showsMark);

    static constexpr int normalIntervalMilliseconds = 100;
    static constexpr int reducedIntervalMilliseconds = 1000;

protected:
    void beforeRunning() override;

private:
    QPointer<TarnelThemeRoot> m_root;
};
