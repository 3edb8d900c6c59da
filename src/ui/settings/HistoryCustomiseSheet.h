#pragma once

// The sheet in which the user sets custom periods for the four history
// levels instead of a size step: one period picker per level (levels stay
// strictly increasing: one choice can move its neighbours), the illustrated
// timeline, the estimated space of each level, the total per server and a
// bar of the levels' shares. It applies nothing itself: "Done" (Return)
// hands the edited policy back, "Cancel" and Escape hand back nothing, and
// the opener closes it.

#include "model/RetentionPolicy.h"

#include <QDialog>

#include <array>
#include <optional>

class HistoryTimelineView;
class QComboBox;
class QLabel;
class QPushButton;
class ShareBar;

class HistoryCustomiseSheet : public QDialog {
    Q_OBJECT

public:
    HistoryCustomiseSheet(const RetentionPolicy& policy, QWidget* parent = nullptr);

    const RetentionPolicy& policy() const { return m_policy; }
    QComboBox* periodPicker(int level) const { return m_pickers.at(size_t(level)); }
    QLabel* spaceLabel(int level) const { return m_spaces.at(size_t(level)); }
    QLabel* totalLabel() const { return m_total; }
    QLabel* yearlyGrowthLabel() const { return m_yearly; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Chooses a period for a level, as its picker does.
    void choosePeriod(int level, qint64 days);

    void accept() override;
    void reject() override;

Q_SIGNALS:
    // The edited policy ("Done"), or nothing ("Cancel", Escape). Emitted once.
    void chosen(std::optional<RetentionPolicy> policy);

private:
    void showPolicy();
    void answer(std::optional<RetentionPolicy> policy);

    RetentionPolicy m_policy;
    HistoryTimelineView* m_timeline;
    std::array<QComboBox*, 4> m_pickers {};
    std::array<QLabel*, 4> m_spaces {};
    QLabel* m_total;
    QLabel* m_yearly;
    ShareBar* m_shares;
    QPushButton* m_done;
    QPushButton* m_cancel;
    bool m_answered = false;
};
