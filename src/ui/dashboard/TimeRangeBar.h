#pragma once

// The control strip that sets the time window of a server's history charts:
// a chip per range at the leading edge, and jump back, jump forward and "Now"
// at the trailing edge. The window itself is the model's (selected range and
// window end, none meaning live), so every view that reads it shows the same
// one; the bar keeps no state of its own.
//
// A chip makes its range current and the window live (the detail view
// reloads history when the range changes). A jump or "Now" runs the model's
// window operation at once, then starts the server's history reload from the
// event loop; overlapping reloads are the model's to order (only the newest
// is applied).
//
//   auto* bar = new TimeRangeBar(model, server.id);

#include "app/TimeRange.h"
#include "ui/dashboard/TimeRangeRules.h"

#include <optional>

#include <QColor>
#include <QUuid>
#include <QWidget>

class AppViewModel;
class ChangeCoalescer;
class QPushButton;
class QToolButton;
class RangeChipGroup;

class TimeRangeBar : public QWidget {
    Q_OBJECT

public:
    TimeRangeBar(AppViewModel& model, const QUuid& serverId, QWidget* parent = nullptr);

    RangeChipGroup* chips() const { return m_chips; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QPushButton* nowButton() const { return m_now; }

    void selectRange(TimeRange range);
    void jumpBack();
    void jumpForward();
    void snapToNow();

    // Follows the model at once (normally once per event-loop pass).
    void refresh();

private:
    void reloadHistoryLater();

    // What the controls show now, with the theme's colours they were set in.
    struct AppliedControls {
        TimeRangeControls controls;
        QColor symbol;
        QColor nowTint;
        bool operator==(const AppliedControls&) const = default;
    };
    std::optional<AppliedControls> m_applied;

    AppViewModel& m_model;
    QUuid m_serverId;
    ChangeCoalescer* m_changes;
    RangeChipGroup* m_chips;
    QToolButton* m_back;
    QToolButton* m_forward;
    QPushButton* m_now;
};
