/*
 * Decides whether a chosen history setting applies at once or waits for confirmation, and words
 * the warning shown meanwhile. `saved` is the setting in force and `displayed` the one on screen;
 * pendingSource is set while a shorter one waits. Choices pass through select, and confirming or
 * reverting ends the wait by making the two settings equal again. Nothing here touches the model:
 * the caller applies what is returned.
 */
#include "ui/settings/HistoryPaneState.h"

#include "ui/settings/HistoryText.h"

namespace {

double levelSum(const RetentionPolicy& policy)
{
    const auto levels = policy.estimatedLevelBytes();
    return levels[0] + levels[1] + levels[2] + levels[3];
}

const QString cannotBeUndone = QStringLiteral("This can’t be undone.");

} // namespace

HistoryPaneState HistoryPaneState::plain(const HistorySetting& setting)
{
    return { setting, setting, std::nullopt, false };
}

// Returns the setting to apply now, or nothing when it is unchanged or has to be confirmed first.
std::optional<HistorySetting> HistoryPaneState::select(const HistorySetting& setting, Source source)
{
    displayed = setting;
    showsExtensionNote = false;
    if (setting.policy == saved.policy) {
        // The same periods can arrive by another control; taking the saved setting back keeps its
        // step as it was.
        displayed = saved;
        pendingSource.reset();
        return std::nullopt;
    }
    // Longer in some levels and shorter in one still counts as shorter.
    if (setting.policy.isShorter(saved.policy)) {
        // `saved` stays untouched, so reverting can return to it and the warning can compare the
        // two.
        pendingSource = source;
        return std::nullopt;
    }
    saved = setting;
    pendingSource.reset();
    showsExtensionNote = true;
    return setting;
}

QString HistoryPaneState::confirmationTitle() const
{
    if (pendingSource == Source::custom)
        return QStringLiteral("Apply shorter periods?");
    return QStringLiteral("Shrink history to %1 per server?").arg(historySizeLabels().at(displayed.estimatedStep()));
}

QString HistoryPaneState::revertButtonTitle() const
{
    // Custom periods have no step, and so no size to name on the button.
    if (!saved.step)
        return QStringLiteral("Revert");
    return QStringLiteral("Keep %1").arg(historySizeLabels().at(*saved.step));
}

QString HistoryPaneState::confirmButtonTitle() const
{
    return pendingSource == Source::custom ? QStringLiteral("Apply") : QStringLiteral("Shrink");
}

QString HistoryPaneState::shrinkWarning(qint64 serverCount) const
{
    if (serverCount < 1)
        return cannotBeUndone;
    const auto before = saved.policy.levelDays();
    const auto after = displayed.policy.levelDays();
    // Shortening one of the first three levels averages data into the next; the last has none
    // after it, so shortening it deletes. Level 0 going from 30 days to 7 with the last level
    // unchanged gives the text about averaging alone.
    const bool averaged = after[0] < before[0] || after[1] < before[1] || after[2] < before[2];
    const QString period = RetentionPolicy::periodLabel(after[3]);
    const bool one = serverCount == 1;
    const QString count = QString::number(serverCount);

    QString first;
    if (!averaged) {
        first = one ? QStringLiteral("Data older than %1 will be deleted on your server.").arg(period)
                    : QStringLiteral("Data older than %1 will be deleted on all %2 servers.").arg(period, count);
    } else if (after[3] < before[3]) {
        first = one ? QStringLiteral("Stored data on your server will be averaged down to match, and anything "
                                     "older than %1 deleted.")
                          .arg(period)
                    : QStringLiteral("Stored data on all %1 servers will be averaged down to match, and anything "
                                     "older than %2 deleted.")
                          .arg(count, period);
    } else {
        first = one ? QStringLiteral("Stored data on your server will be averaged down to match.")
                    : QStringLiteral("Stored data on all %1 servers will be averaged down to match.").arg(count);
    }

    // Three servers going from 40 MB to 25 MB free 45 MB. Under a million bytes, or below zero
    // when other levels grew, no figure is given.
    const double freed = double(serverCount) * (levelSum(saved.policy) - levelSum(displayed.policy));
    if (freed >= 1000000.0)
        return first + QStringLiteral(" This frees up to %1 and can’t be undone.").arg(formatHistorySize(freed));
    return first + QLatin1Char(' ') + cannotBeUndone;
}

std::optional<QString> HistoryPaneState::previousPeriodText(int level) const
{
    if (!pendingSource)
        return std::nullopt;
    const qint64 before = saved.policy.levelDays().at(size_t(level));
    if (before == displayed.policy.levelDays().at(size_t(level)))
        return std::nullopt;
    return QStringLiteral("was ") + RetentionPolicy::periodLabel(before);
}

// Drops any pending shrink but keeps `saved`; whether the step is shorter is judged when it is
// committed.
void previewHistoryStep(HistoryPaneState& state, int step)
{
    state.displayed = HistorySetting::fromPolicy(HistorySetting::presets().at(size_t(step)));
    state.pendingSource.reset();
    state.showsExtensionNote = false;
}

HistoryPaneEffect commitHistorySetting(HistoryPaneState& state, const HistorySetting& setting,
    HistoryPaneState::Source source)
{
    HistoryPaneEffect effect;
    effect.apply = state.select(setting, source);
    // Read after select, which sets or clears the pending source.
    effect.announce = state.isPending();
    return effect;
}

HistoryPaneEffect commitHistoryStep(HistoryPaneState& state, int step)
{
    return commitHistorySetting(state, HistorySetting::fromPolicy(HistorySetting::presets().at(size_t(step))),
        HistoryPaneState::Source::slider);
}

HistoryPaneEffect confirmHistoryShrink(HistoryPaneState& state)
{
    if (!state.pendingSource)
        return {};
    // Moved before the caller applies it, so the model's change signal matches `saved` and is not
    // taken for an outside change.
    state.saved = state.displayed;
    state.pendingSource.reset();
    return { state.displayed, false };
}

void revertHistoryPending(HistoryPaneState& state)
{
    state = HistoryPaneState::plain(state.saved);
}

// Returns whether the state was replaced, and so whether to redraw.
bool followStoredHistorySetting(HistoryPaneState& state, const HistorySetting& stored)
{
    if (stored == state.saved)
        return false;
    state = HistoryPaneState::plain(stored);
    return true;
}
