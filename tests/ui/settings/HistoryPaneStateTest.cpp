// The History pane's state: every transition of the confirmation, and the
// texts of the warning box.

#include "ui/settings/HistoryPaneState.h"
#include "ui/settings/HistoryText.h"

#include <gtest/gtest.h>

namespace {

using Source = HistoryPaneState::Source;

HistorySetting preset(int step)
{
    return HistorySetting::fromPolicy(HistorySetting::presets().at(size_t(step)));
}

HistorySetting custom(qint64 full, qint64 five, qint64 hourly, std::optional<qint64> daily)
{
    return HistorySetting::fromPolicy(RetentionPolicy { full, five, hourly, daily });
}

HistoryPaneState pending(const HistorySetting& saved, const HistorySetting& shown, Source source)
{
    HistoryPaneState state = HistoryPaneState::plain(saved);
    EXPECT_EQ(commitHistorySetting(state, shown, source), (HistoryPaneEffect { std::nullopt, true }));
    return state;
}

} // namespace

TEST(HistoryPaneState, Transitions)
{
    const HistorySetting fifty = preset(2);
    const HistoryPaneState settled = HistoryPaneState::plain(fifty);
    const HistoryPaneState shrinking = pending(fifty, preset(1), Source::slider);

    // slider preview: shown, nothing pending or applied, no note.
    HistoryPaneState state = shrinking;
    previewHistoryStep(state, 4);
    EXPECT_EQ(state, (HistoryPaneState { fifty, preset(4), std::nullopt, false }));

    // commit equal to saved: settled at saved, no note, nothing applied.
    state = settled;
    state.showsExtensionNote = true;
    EXPECT_EQ(commitHistoryStep(state, 2), HistoryPaneEffect {});
    EXPECT_EQ(state, settled);

    // commit shorter: pending with the source, announced, nothing applied.
    EXPECT_EQ(shrinking, (HistoryPaneState { fifty, preset(1), Source::slider, false }));

    // commit longer: applied at once, note shown.
    state = settled;
    EXPECT_EQ(commitHistoryStep(state, 3), (HistoryPaneEffect { preset(3), false }));
    EXPECT_EQ(state, (HistoryPaneState { preset(3), preset(3), std::nullopt, true }));

    // revert (button, Escape) and the pane hiding: settled at saved, note cleared.
    state = shrinking;
    revertHistoryPending(state);
    EXPECT_EQ(state, settled);

    // confirm while pending: applies what is shown; the note stays as it was.
    state = shrinking;
    state.showsExtensionNote = true;
    EXPECT_EQ(confirmHistoryShrink(state), (HistoryPaneEffect { preset(1), false }));
    EXPECT_EQ(state, (HistoryPaneState { preset(1), preset(1), std::nullopt, true }));

    // confirm while nothing waits: nothing.
    state = settled;
    EXPECT_EQ(confirmHistoryShrink(state), HistoryPaneEffect {});
    EXPECT_EQ(state, settled);

    // the stored setting changes elsewhere: followed, a pending shrink dropped...
    state = shrinking;
    EXPECT_TRUE(followStoredHistorySetting(state, preset(5)));
    EXPECT_EQ(state, HistoryPaneState::plain(preset(5)));
    // ...but the value coming back from the pane's own apply changes nothing.
    state = settled;
    commitHistoryStep(state, 4);
    EXPECT_FALSE(followStoredHistorySetting(state, preset(4)));
    EXPECT_TRUE(state.showsExtensionNote);

    // dragging while a shrink waits hides the box; the release decides anew against saved.
    state = shrinking;
    previewHistoryStep(state, 0);
    EXPECT_FALSE(state.isPending());
    EXPECT_EQ(commitHistoryStep(state, 0), (HistoryPaneEffect { std::nullopt, true }));
    EXPECT_EQ(state.saved, fifty);

    // longer in one level and shorter in another: held back as a whole.
    state = settled;
    EXPECT_EQ(commitHistorySetting(state, custom(1, 30, 730, std::nullopt), Source::custom),
        (HistoryPaneEffect { std::nullopt, true }));
    EXPECT_EQ(state.pendingSource, Source::custom);
}

TEST(HistoryPaneState, WarningBoxTexts)
{
    const HistoryPaneState slider = pending(preset(2), preset(1), Source::slider);
    EXPECT_EQ(slider.confirmationTitle(), QStringLiteral("Shrink history to 25 MB per server?"));
    EXPECT_EQ(slider.revertButtonTitle(), QStringLiteral("Keep 50 MB"));
    EXPECT_EQ(slider.confirmButtonTitle(), QStringLiteral("Shrink"));

    // From custom periods, by the sheet: lengthens hourly, shortens full detail.
    const HistoryPaneState sheet = pending(custom(14, 60, 365, std::nullopt), custom(7, 60, 730, std::nullopt), Source::custom);
    EXPECT_EQ(sheet.confirmationTitle(), QStringLiteral("Apply shorter periods?"));
    EXPECT_EQ(sheet.revertButtonTitle(), QStringLiteral("Revert"));
    EXPECT_EQ(sheet.confirmButtonTitle(), QStringLiteral("Apply"));
}

TEST(HistoryPaneState, ShrinkWarnings)
{
    const QString undone = QStringLiteral(" This can’t be undone.");
    // Only the daily level ends, on three servers; the estimate is unchanged.
    const HistoryPaneState daily = pending(custom(1, 7, 30, std::nullopt), custom(1, 7, 30, 365), Source::custom);
    EXPECT_EQ(daily.shrinkWarning(3), QStringLiteral("Data older than 1 year will be deleted on all 3 servers.") + undone);
    EXPECT_EQ(daily.shrinkWarning(1), QStringLiteral("Data older than 1 year will be deleted on your server.") + undone);
    EXPECT_EQ(daily.shrinkWarning(0), QStringLiteral("This can’t be undone."));

    // Full detail shortened only, one server.
    const HistoryPaneState full = pending(custom(7, 30, 365, std::nullopt), custom(3, 30, 365, std::nullopt), Source::custom);
    const auto sum = [](const HistorySetting& setting) {
        const auto levels = setting.policy.estimatedLevelBytes();
        return levels[0] + levels[1] + levels[2] + levels[3];
    };
    const double freed = sum(custom(7, 30, 365, std::nullopt)) - sum(custom(3, 30, 365, std::nullopt));
    ASSERT_GE(freed, 1e6);
    EXPECT_EQ(full.shrinkWarning(1), QStringLiteral("Stored data on your server will be averaged down to match. This frees up to ")
            + formatHistorySize(freed) + QStringLiteral(" and can’t be undone."));

    // Averaged and the daily level shortened, many servers; the freed size is for all of them.
    const HistoryPaneState both = pending(preset(3), preset(0), Source::slider);
    const QString text = both.shrinkWarning(4);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Stored data on all 4 servers will be averaged down to match, and anything "
                                               "older than 1 year deleted. This frees up to ")))
        << text.toStdString();

    // Shorter in one level but larger as a whole: nothing is freed.
    const HistoryPaneState larger = pending(preset(2), custom(1, 182, 1825, std::nullopt), Source::custom);
    EXPECT_TRUE(larger.shrinkWarning(2).endsWith(undone));
    EXPECT_TRUE(larger.shrinkWarning(2).startsWith(QStringLiteral("Stored data on all 2 servers will be averaged down to match.")));
}

TEST(HistoryPaneState, PreviousPeriodsShowOnlyWhileAShrinkWaits)
{
    const HistoryPaneState state = pending(preset(3), preset(2), Source::slider); // 100 MB to 50 MB
    EXPECT_EQ(state.previousPeriodText(0), QStringLiteral("was 1 week"));
    EXPECT_EQ(state.previousPeriodText(1), QStringLiteral("was 2 months"));
    EXPECT_EQ(state.previousPeriodText(2), QStringLiteral("was 2 years"));
    EXPECT_EQ(state.previousPeriodText(3), std::nullopt); // forever on both sides

    const HistoryPaneState ended = pending(custom(1, 7, 30, std::nullopt), custom(1, 7, 30, 365), Source::custom);
    EXPECT_EQ(ended.previousPeriodText(3), QStringLiteral("was Forever"));
    EXPECT_EQ(HistoryPaneState::plain(preset(2)).previousPeriodText(0), std::nullopt);
}
