#pragma once

// What the Alerts page shows when there is no alert: whether anything could
// raise one. A summary card says how many servers are watching; sections list
// the watched servers as chips (the first 30 until expanded), the snoozed
// ones with their time left and "Unsnooze", and those with alerts off with
// "Enable". Clicking a chip opens that server. The content follows the model
// at once and is worked out again every 30 seconds while shown (a snooze
// that ends moves its server without any model change); the tick stops while
// the view is hidden.

#include "ui/shell/CoverageRules.h"

#include <QScrollArea>
#include <QStringList>
#include <QTimer>

class AppViewModel;
class ChangeCoalescer;
class QPushButton;

class AlertsCoverageView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int tickMilliseconds = 30000;

    explicit AlertsCoverageView(AppViewModel& model, QWidget* parent = nullptr);

    bool isWatchingExpanded() const { return m_expanded; }
    // `focused`: the toggle had the focus; the rebuilt one takes it.
    void toggleWatchingExpanded(bool focused = false);
    bool isTicking() const { return m_tick.isActive(); }
    // What the periodic tick does: work everything out again.
    void tick();
    // How many times the content was worked out (it is built again only
    // when what it shows changed).
    int buildCount() const { return m_builds; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    // What the content shows: it is built again only when this changes.
    QStringList shownFacts(const CoveragePartition& partition) const;
    QWidget* summaryCard(qsizetype watching, qsizetype total);
    QWidget* section(const QString& title, qsizetype count, const QColor& countColor, QWidget* body);
    QWidget* watchingBody(const QList<Server>& watching);
    QWidget* snoozedBody(const QList<Server>& snoozed);
    QWidget* alertsOffBody(const QList<Server>& alertsOff);
    QWidget* caption(const QString& text);
    QPushButton* smallButton(const QString& title);

    AppViewModel& m_model;
    ChangeCoalescer* m_changes;
    QTimer m_tick;
    bool m_expanded = false;
    int m_builds = 0;
    QStringList m_shownFacts;
};
