#pragma once

// The History tab: how much stored history is kept per server, as a size
// step on a seven-step slider or as custom periods per level (the customise
// sheet). It shows what the displayed setting keeps (a timeline and a row
// per level) and costs (per server and for all servers); a setting that only
// extends retention is applied at once, a shorter one waits in a warning box
// for confirmation (HistoryPaneState holds the rules).
//
// Coming on screen loads the stored setting and, the first time ever, a
// notice about automatic averaging. Hiding (another tab, the window closing)
// drops what was not confirmed, closes the sheet and the notice. Escape
// reverts a pending shrink. While shown, the pane follows changes of the
// stored setting made elsewhere.

#include "ui/settings/HistoryCustomiseSheet.h"
#include "ui/settings/HistoryPaneState.h"
#include "ui/settings/SettingsScaffold.h"

#include <QPointer>

#include <array>
#include <optional>

class AppViewModel;
class HistoryShrinkWarning;
class HistorySizeSlider;
class HistoryTimelineView;
class QPushButton;
class QShortcut;

class HistoryPane : public SteadyScrollArea {
    Q_OBJECT

public:
    // `initialState`, when given, is where the pane starts each time it shows.
    explicit HistoryPane(AppViewModel& model, std::optional<HistoryPaneState> initialState = std::nullopt,
        QWidget* parent = nullptr);

    const HistoryPaneState& state() const { return m_state; }
    bool showsInitialNotice() const { return m_showInitialNotice; }
    HistoryCustomiseSheet* customiseSheet() const { return m_sheet; }

    HistorySizeSlider* slider() const { return m_slider; }
    QLabel* sizeEstimate() const { return m_sizeEstimate; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* headline() const { return m_headline; }
    HistoryTimelineView* timeline() const { return m_timeline; }
    QLabel* periodLabel(int level) const { return m_periods.at(size_t(level)); }
    QLabel* previousPeriodLabel(int level) const { return m_previous.at(size_t(level)); }
    QLabel* usage() const { return m_usage; }
    HistoryShrinkWarning* warningBox() const { return m_warning; }
    QWidget* customiseRow() const { return m_customiseRow; }
    QLabel* summary() const { return m_summary; }
    QLabel* extensionNote() const { return m_extensionNote; }
    QPushButton* customiseButton() const { return m_customise; }
    QLabel* notice() const { return m_notice; }

    // The actions, as the controls call them.
    void previewStep(int step);
    void commitStep(int step);
    void openCustomiseSheet();
    void finishCustomising(std::optional<RetentionPolicy> policy);
    void revertPending();
    void confirmShrink();
    void resetPending();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadState();
    void storedSettingChanged();
    void perform(const HistoryPaneEffect& effect);
    void render();
    QWidget* buildSizeCard();
    QWidget* buildEstimateCard();
    QWidget* buildCustomiseRow();

    AppViewModel& m_model;
    QShortcut* m_escape = nullptr;
    std::optional<HistoryPaneState> m_initialState;
    HistoryPaneState m_state;
    HistorySetting m_stored; // the stored setting as last seen
    bool m_showInitialNotice = false;
    QPointer<HistoryCustomiseSheet> m_sheet;

    HistorySizeSlider* m_slider = nullptr;
    QLabel* m_sizeEstimate = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_headline = nullptr;
    HistoryTimelineView* m_timeline = nullptr;
    std::array<QLabel*, 4> m_periods {};
    std::array<QLabel*, 4> m_previous {};
    QLabel* m_usage = nullptr;
    HistoryShrinkWarning* m_warning = nullptr;
    QWidget* m_customiseRow = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_extensionNote = nullptr;
    QPushButton* m_customise = nullptr;
    QLabel* m_notice = nullptr;
};
