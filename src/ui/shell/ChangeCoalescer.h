#pragma once

// Turns a burst of change signals into one call per event-loop pass. The
// model announces every field change on its own; a view that rebuilds rows or
// recomputes a summary watches the signals it depends on through a coalescer
// and does the work once, after the burst.
//
//   auto* changes = new ChangeCoalescer(this);
//   changes->watch(&model, &AppViewModel::serversChanged);
//   changes->watch(&model, &AppViewModel::latestStatsChanged);
//   connect(changes, &ChangeCoalescer::changed, this, &SidebarView::rebuild);

#include <QObject>

class ChangeCoalescer : public QObject {
    Q_OBJECT

public:
    explicit ChangeCoalescer(QObject* parent = nullptr);

    template <typename Sender, typename Signal>
    void watch(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &ChangeCoalescer::trigger);
    }

    // Asks for one delivery in the next pass of the event loop.
    void trigger();
    bool isPending() const { return m_pending; }
    // Delivers at once when a delivery is pending.
    void flush();

Q_SIGNALS:
    void changed();

private:
    void deliver();
    bool m_pending = false;
};
