/*
 * Joins the rules of HistoryPaneState to the widgets and the app's model. The controls call small
 * actions that pass m_state to a state function; render then redraws the pane from m_state and the
 * model. Commits and confirmations return an effect, which perform carries out in a fixed order:
 * apply to the model, redraw, announce. Showing the pane loads its state and hiding it drops what
 * is pending, while m_stored remembers the last setting seen in the model, so that unrelated
 * settings changes are ignored.
 */
#include "ui/settings/HistoryPane.h"

#include "app/AppViewModel.h"
#include "ui/settings/HistoryCustomiseSheet.h"
#include "ui/settings/HistoryShrinkWarning.h"
#include "ui/settings/HistorySizeSlider.h"
#include "ui/settings/HistoryText.h"
#include "ui/settings/HistoryTimelineView.h"
#include "ui/settings/SettingsModelCalls.h"
#include "ui/shell/Panels.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Wraps, so long notes grow in height; the pane has no horizontal scrolling to fall back on.
ThemedLabel* caption(const QString& text, int pixelSize = 11)
{
    auto* label = new ThemedLabel(text, ThemeColor::secondaryLabel);
    label->setFont(sizedFont(pixelSize));
    label->setWordWrap(true);
    return label;
}

} // namespace

// m_state starts from the default setting just so the widgets have something to draw; loadState
// replaces it when the pane is first shown.
HistoryPane::HistoryPane(AppViewModel& model, std::optional<HistoryPaneState> initialState, QWidget* parent)
    : SteadyScrollArea(parent)
    , m_model(model)
    , m_initialState(std::move(initialState))
    , m_state(HistoryPaneState::plain(HistorySetting::defaultSetting()))
    , m_stored(model.settings().historySetting)
{
    setObjectName(QStringLiteral("historyPane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFont(sizedFont(13));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(new PaneHeader(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Choose a history size target."),
        QStringLiteral("Choose an estimated size per server, keeping recent history in the most detail.")));
    column->addWidget(buildSizeCard());
    column->addWidget(buildEstimateCard());
    m_warning = new HistoryShrinkWarning;
    connect(m_warning, &HistoryShrinkWarning::revertRequested, this, &HistoryPane::revertPending);
    connect(m_warning, &HistoryShrinkWarning::confirmRequested, this, &HistoryPane::confirmShrink);
    // The warning takes the place of the customise row below it: render shows one of the two,
    // depending on whether a shrink is pending.
    column->addWidget(m_warning);
    column->addWidget(buildCustomiseRow());
    column->addWidget(caption(QStringLiteral("Estimates are for a typical server sampled every 60 seconds. Faster "
                                             "polling and larger inventories can use more.")));
    m_notice = caption(QStringLiteral("Older history is now averaged automatically; daily trends remain available "
                                      "with the default periods."));
    m_notice->setObjectName(QStringLiteral("historyNotice"));
    column->addWidget(m_notice);
    column->addSpacing(1);
    column->addStretch(1);
    setWidget(content);
    // After setWidget, which switches the content's background filling on.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    // Esc reverts a pending shrink; otherwise it closes the window.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // render enables the shortcut only while a shrink is pending. Left enabled, it would swallow
    // the Escape meant for the window.
    connect(m_escape, &QShortcut::activated, this, &HistoryPane::revertPending);
    // The signal covers any setting; the slot filters out changes that do not touch the history.
    connect(&m_model, &AppViewModel::settingsChanged, this, &HistoryPane::storedSettingChanged);
    // The summary and the shrink warning depend on the number of servers, so a change there needs
    // a redraw.
    connect(&m_model, &AppViewModel::serversChanged, this, &HistoryPane::render);
    render();
}

// The labels are created empty, here and in the other build methods; render fills them in.
QWidget* HistoryPane::buildSizeCard()
{
    auto* card = new SettingsCard;
    card->layout()->setSpacing(12);
    auto* title = new ThemedLabel(QStringLiteral("Space per server"), ThemeColor::label);
    title->setFont(sizedFont(13, QFont::DemiBold));
    m_sizeEstimate = new ThemedLabel(QString(), ThemeColor::secondaryLabel);
    m_sizeEstimate->setObjectName(QStringLiteral("historySizeEstimate"));
    m_sizeLabel = new ThemedLabel(QString(), ThemeColor::accent);
    m_sizeLabel->setObjectName(QStringLiteral("historySizeValue"));
    m_sizeLabel->setFont(sizedFont(22, QFont::DemiBold));
    auto* row = new QHBoxLayout;
    // Aligned on the baseline because the texts differ in size, 13 pixels against 22.
    row->addWidget(title, 0, Qt::AlignBaseline);
    row->addStretch(1);
    row->addWidget(m_sizeEstimate, 0, Qt::AlignBaseline);
    row->addWidget(m_sizeLabel, 0, Qt::AlignBaseline);
    // layout() returns a plain QLayout, which has no addLayout. The cast is unchecked and relies
    // on SettingsCard using a vertical box layout.
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);

    m_slider = new HistorySizeSlider;
    // A preview changes only what is displayed; a commit can change the stored setting or raise
    // the warning.
    connect(m_slider, &HistorySizeSlider::preview, this, &HistoryPane::previewStep);
    connect(m_slider, &HistorySizeSlider::commit, this, &HistoryPane::commitStep);
    card->layout()->addWidget(m_slider);

    auto* ticks = new QHBoxLayout;
    ticks->setContentsMargins(0, 0, 0, 0);
    for (qsizetype i = 0; i < historySizeLabels().size(); ++i) {
        // Stretches go between the labels but not outside them, so the first and last sit flush
        // with the card's edges.
        if (i > 0)
            ticks->addStretch(1);
        ticks->addWidget(caption(historySizeLabels()[i]));
    }
    static_cast<QVBoxLayout*>(card->layout())->addLayout(ticks);
    return card;
}

QWidget* HistoryPane::buildEstimateCard()
{
    auto* card = new SettingsCard;
    card->layout()->setSpacing(12);
    m_headline = new ThemedLabel(QString(), ThemeColor::label);
    m_headline->setObjectName(QStringLiteral("historyHeadline"));
    m_headline->setFont(sizedFont(13, QFont::DemiBold));
    card->layout()->addWidget(m_headline);
    m_timeline = new HistoryTimelineView(false);
    card->layout()->addWidget(m_timeline);

    auto* table = new QWidget;
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int level = 0; level < 4; ++level) {
        rows->addWidget(new Divider);
        auto* row = new QWidget;
        row->setMinimumHeight(32);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        line->addWidget(new HistoryPatternSwatch(level, QSize(24, 12)), 0, Qt::AlignVCenter);
        line->addWidget(new ThemedLabel(historyLevelName(level), ThemeColor::label));
        line->addStretch(1);
        line->addSpacing(4);
        auto* periods = new QVBoxLayout;
        periods->setSpacing(2);
        m_periods[size_t(level)] = new ThemedLabel(QString(), ThemeColor::label);
        m_periods[size_t(level)]->setObjectName(QStringLiteral("historyPeriodText%1").arg(level));
        m_periods[size_t(level)]->setFont(sizedFont(13, QFont::DemiBold));
        m_periods[size_t(level)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter); // level with the name beside it
        // Sits under the current period and is shown only while a pending shrink changes this
        // level.
        m_previous[size_t(level)] = caption(QString());
        m_previous[size_t(level)]->setObjectName(QStringLiteral("historyPreviousPeriod%1").arg(level));
        m_previous[size_t(level)]->setAlignment(Qt::AlignRight | Qt::AlignTop);
        periods->addWidget(m_periods[size_t(level)]);
        periods->addWidget(m_previous[size_t(level)]);
        line->addLayout(periods);
        rows->addWidget(row);
    }
    rows->addWidget(new Divider);
    card->layout()->addWidget(table);
    card->layout()->addWidget(caption(QStringLiteral("This is an estimate, not a storage limit. Exact source records "
                                                     "and older imports can exceed it until reconciled or expired.")));
    m_usage = caption(QString(), 12);
    m_usage->setObjectName(QStringLiteral("historyUsage"));
    card->layout()->addWidget(m_usage);
    return card;
}

QWidget* HistoryPane::buildCustomiseRow()
{
    m_customiseRow = new QWidget;
    m_customiseRow->setObjectName(QStringLiteral("historyCustomiseRow"));
    m_summary = new ThemedLabel(QString(), ThemeColor::secondaryLabel);
    m_summary->setObjectName(QStringLiteral("historySummary"));
    m_extensionNote = caption(QStringLiteral("Extra detail builds up from now on."));
    m_extensionNote->setObjectName(QStringLiteral("historyExtensionNote"));
    m_customise = new QPushButton(QStringLiteral("Customise…"));
    m_customise->setObjectName(QStringLiteral("historyCustomise"));
    connect(m_customise, &QPushButton::clicked, this, &HistoryPane::openCustomiseSheet);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(m_summary);
    texts->addWidget(m_extensionNote);
    auto* row = new QHBoxLayout(m_customiseRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(texts, 1);
    row->addWidget(m_customise, 0, Qt::AlignTop);
    return m_customiseRow;
}

void HistoryPane::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window.
    // Reloading then would throw away a shrink that is still waiting for an answer.
    if (!event->spontaneous())
        loadState();
}

void HistoryPane::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // A minimised window keeps the pane as it is; another tab or closing drops what waits.
    if (!event->spontaneous())
        resetPending();
}

void HistoryPane::loadState()
{
    // Set before setSettings below: if that call signals a settings change, storedSettingChanged
    // finds nothing new and returns.
    m_stored = m_model.settings().historySetting;
    m_state = m_initialState.value_or(HistoryPaneState::plain(m_stored));
    // Remembered for this showing of the pane, because the stored flag is set right below while
    // the notice still has to be drawn.
    m_showInitialNotice = !m_model.settings().historyRetentionNoticeSeen;
    if (m_showInitialNotice) {
        AppSettings settings = m_model.settings();
        settings.historyRetentionNoticeSeen = true;
        m_model.setSettings(settings);
        if (m_model.persistsData()) {
            try {
                m_model.persistence().saveSettings(m_model.settings());
            } catch (...) {
                // The flag stays set in memory; the window's saver writes it too.
            }
        }
    }
    render();
}

// Two checks guard the state. The first drops signals about other settings. The second, in
// followStoredHistorySetting, drops the echo of the pane's own change: select or confirm has
// already moved the saved setting, so the two are equal and the note about extra detail stays. A
// change from elsewhere replaces the state, along with any pending shrink.
void HistoryPane::storedSettingChanged()
{
    const HistorySetting& stored = m_model.settings().historySetting;
    if (stored == m_stored)
        return;
    m_stored = stored;
    if (followStoredHistorySetting(m_state, stored))
        render();
}

void HistoryPane::previewStep(int step)
{
    previewHistoryStep(m_state, step);
    render();
}

// Committing the step that is already saved yields an empty effect, so this just redraws.
void HistoryPane::commitStep(int step)
{
    perform(commitHistoryStep(m_state, step));
}

void HistoryPane::openCustomiseSheet()
{
    // One sheet at a time, and none while a shrink waits, since a second choice would replace the
    // one being confirmed.
    if (m_sheet || m_state.isPending())
        return;
    // Starts from the saved policy, not from a step that is merely being previewed.
    m_sheet = new HistoryCustomiseSheet(m_state.saved.policy, this);
    connect(m_sheet, &HistoryCustomiseSheet::chosen, this, &HistoryPane::finishCustomising);
    // open() returns at once; the answer arrives later through chosen.
    m_sheet->open();
}

// Runs inside the sheet's own signal, so the sheet is hidden now and deleted later, once control
// is back in the event loop. No policy means cancelled: the sheet goes and the state stays as it
// is.
void HistoryPane::finishCustomising(std::optional<RetentionPolicy> policy)
{
    if (m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (policy)
        perform(commitHistorySetting(m_state, HistorySetting::fromPolicy(*policy), HistoryPaneState::Source::custom));
}

// By the time this runs, m_state already holds the outcome; the model is the one that has to catch
// up. The announcement comes after render, which gives the warning its texts and makes it visible.
void HistoryPane::perform(const HistoryPaneEffect& effect)
{
    if (effect.apply)
        applyHistorySetting(m_model, *effect.apply);
    render();
    if (effect.announce) {
        m_warning->announce(m_state.confirmationTitle() + QLatin1Char(' ')
            + m_state.shrinkWarning(m_model.servers().size()));
        // The box sits below the fold: bring it into view once laid out.
        QTimer::singleShot(0, this, [this] {
            // The shrink may have been reverted before the timer fires. With the pane as context,
            // the call is dropped if the pane is destroyed first.
            if (m_warning->isVisible())
                ensureWidgetVisible(m_warning, 0, SettingsPane::padding);
        });
    }
}

// Redrawing also puts the slider back on the saved setting's step.
void HistoryPane::revertPending()
{
    revertHistoryPending(m_state);
    render();
}

// Without a pending shrink the effect is empty and nothing is applied.
void HistoryPane::confirmShrink()
{
    perform(confirmHistoryShrink(m_state));
}

void HistoryPane::resetPending()
{
    revertHistoryPending(m_state);
    if (m_sheet) {
        // Closed without an answer: nothing is applied.
        disconnect(m_sheet, nullptr, this, nullptr);
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    // The notice lasts for one showing; the flag set in loadState keeps it away next time.
    m_showInitialNotice = false;
    render();
}

// The one place that writes the changing texts and visibility. It keeps nothing between calls, so
// it can be run after any change to the state or the model.
void HistoryPane::render()
{
    const HistorySetting& shown = m_state.displayed;
    const RetentionPolicy& policy = shown.policy;
    const HistorySizeValue size = historySizeValue(shown);
    m_sizeEstimate->setVisible(size.estimate.has_value());
    m_sizeEstimate->setText(size.estimate.value_or(QString()));
    m_sizeLabel->setText(size.label);
    // The estimated step gives custom periods a place on the slider too.
    m_slider->showStep(shown.estimatedStep(), size.label);
    m_headline->setText(historyHeadline(shown));
    m_timeline->setPolicy(policy);
    for (int level = 0; level < 4; ++level) {
        m_periods[size_t(level)]->setText(historyLevelPeriodText(policy, level));
        const std::optional<QString> previous = m_state.previousPeriodText(level);
        m_previous[size_t(level)]->setVisible(previous.has_value());
        m_previous[size_t(level)]->setText(previous.value_or(QString()));
    }
    m_usage->setText(historyUsageSentence(policy));

    const qint64 servers = m_model.servers().size();
    m_warning->setVisible(m_state.isPending());
    if (m_escape)
        m_escape->setEnabled(m_state.isPending());
    // These texts describe a pending change, comparing saved with displayed, so they are left
    // alone when none is waiting.
    if (m_state.isPending())
        m_warning->setTexts(m_state.confirmationTitle(), m_state.shrinkWarning(servers), m_state.revertButtonTitle(),
            m_state.confirmButtonTitle());
    m_customiseRow->setVisible(!m_state.isPending());
    m_summary->setText(historySummaryText(servers, policy));
    m_extensionNote->setVisible(m_state.showsExtensionNote);
    m_notice->setVisible(m_showInitialNotice);
}
