#pragma once

// What the History pane shows and holds back, as a plain value with its
// transitions. A new setting that keeps every level at least as long as
// before only lets more detail build up, so it is applied at once; one that
// keeps any level shorter makes the store average down or delete data it
// already holds, so it is shown but held back until the user confirms it.
//
//   HistoryPaneState state = HistoryPaneState::plain(model.settings().historySetting);
//   const HistoryPaneEffect effect = commitHistorySetting(state, chosen, HistoryPaneState::Source::slider);
//   if (effect.apply) applyHistorySetting(model, *effect.apply);
//   if (effect.announce) announce(state.confirmationTitle() + ' ' + state.shrinkWarning(n));
//
// Invariant: only a commit sets pendingSource, and only when `displayed`
// keeps some level shorter than `saved`; every other change clears it.
// Without anything pending, `displayed` differs from `saved` only while the
// slider's knob is dragged (a preview).

#include "model/RetentionPolicy.h"

#include <QString>

#include <optional>

struct HistoryPaneState {
    enum class Source { slider, custom };

    HistorySetting saved;     // as last loaded, followed or applied
    HistorySetting displayed; // what the slider, texts and timeline show
    std::optional<Source> pendingSource;
    bool showsExtensionNote = false; // the last applied change only extended

    bool operator==(const HistoryPaneState&) const = default;

    // saved = displayed = setting, nothing pending, no note.
    static HistoryPaneState plain(const HistorySetting& setting);

    bool isPending() const { return pendingSource.has_value(); }

    // Shows `setting` and decides: equal to saved settles there; shorter in
    // some level waits for confirmation; otherwise it becomes saved, the note
    // shows, and it is returned to be applied.
    std::optional<HistorySetting> select(const HistorySetting& setting, Source source);

    // "Apply shorter periods?" (from the sheet), or "Shrink history to 25 MB per server?".
    QString confirmationTitle() const;
    // "Keep 50 MB", or "Revert" when saved has custom periods.
    QString revertButtonTitle() const;
    // "Apply" (from the sheet) or "Shrink".
    QString confirmButtonTitle() const;
    // What confirming does to the data of `serverCount` servers, and what it frees.
    QString shrinkWarning(qint64 serverCount) const;
    // The saved period of a level beneath the pending one ("was 1 year"),
    // only while a shrink is pending and the level's period changes.
    std::optional<QString> previousPeriodText(int level) const;
};

// What a transition asks of the pane beyond its new state.
struct HistoryPaneEffect {
    std::optional<HistorySetting> apply; // hand to the model's applyHistorySetting
    bool announce = false;               // a shrink now waits: tell assistive technology

    bool operator==(const HistoryPaneEffect&) const = default;
};

// The knob passes a step while dragged: shown, nothing applied, nothing pending.
void previewHistoryStep(HistoryPaneState& state, int step);
// A final slider position or the sheet's result.
HistoryPaneEffect commitHistorySetting(HistoryPaneState& state, const HistorySetting& setting,
    HistoryPaneState::Source source);
// The preset of a slider step, committed.
HistoryPaneEffect commitHistoryStep(HistoryPaneState& state, int step);
// The confirm button: applies what is pending; nothing when nothing is.
HistoryPaneEffect confirmHistoryShrink(HistoryPaneState& state);
// The revert button, Escape, the pane hiding or its window closing.
void revertHistoryPending(HistoryPaneState& state);
// The stored setting changed elsewhere: followed when it differs from saved.
// True when the state changed.
bool followStoredHistorySetting(HistoryPaneState& state, const HistorySetting& stored);
