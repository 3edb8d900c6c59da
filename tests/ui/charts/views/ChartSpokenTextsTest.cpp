// What a screen reader hears of the charts, read off the plain functions: a
// card's summary (its window and each series' latest value in it), a marker
// strip's name, a marker's text and the order the keyboard visits markers in.

#include "data/ChartSamples.h"
#include "ui/charts/ChartSpokenTexts.h"
#include "ui/charts/data/ChartDateText.h"

#include <gtest/gtest.h>

using chartsamples::t0; // 2023-11-14 22:13:20 UTC

namespace {

ChartSeries seriesOf(const QString& label, const QList<ChartPoint>& points)
{
    ChartSeries series;
    series.label = label;
    series.data = points;
    return series;
}

DeploymentEvent spokenDeployment(double at, const QString& repo, const QStringList& from, const QStringList& containers)
{
    DeploymentEvent e;
    // The time comes in as seconds, like t0, and is stored as whole milliseconds in UTC.
    e.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000), Qt::UTC);
    e.imageRepo = repo;
    e.tagsFrom = from;
    e.tagsTo = { QStringLiteral("1.4.2") };
    e.containerNames = containers;
    return e;
}

} // namespace

TEST(ChartSpokenTexts, TheSummaryNamesTheWindowAndEachSeriesLatestValueInIt)
{
    // Language and time zone are fixed, so the expected texts do not depend on the settings of the
    // machine running the test.
    const ChartDateText dates("en_US", QTimeZone::utc());
    const ChartWindow hour { t0, t0 + 3600 };
    const ChartWindow week { t0, t0 + 7 * 86400 };
    // For the hour window the first point is too early and the last too late, so the latest is
    // 1843.25 at t0 + 3000, which is 22:13:20 plus 50 minutes, or 23:03. The other series of that
    // case ends at 23:02; the summary gives one time for both, the newer one.
    const QList<ChartPoint> used { { t0 - 60, 900 }, { t0 + 60, 1000 }, { t0 + 3000, 1843.25 }, { t0 + 4000, 9999 } };
    const struct {
        const char* what;
        QList<ChartSeries> series;
        // The unit also sets the format: 12.34 with "%" reads 12.3%, with one decimal and no
        // space, while other units follow two decimals and a space. An empty unit leaves just the
        // number.
        QString unit;
        // When start equals end the summary has no times at all, only "no data", even with a point
        // exactly at t0.
        ChartWindow window;
        // Loading changes the text only when no point can be reported; otherwise the latest values
        // are still read out.
        bool loading;
        const char* summary;
    } cases[] = {
        { "two series; a point after the window is not the latest",
            { seriesOf("Used MB", used), seriesOf("Total MB", { { t0 + 2940, 4096 } }) }, "MB", hour, false,
            "22:13 to 23:13, latest at 23:03: Used MB 1843.25 MB, Total MB 4096.00 MB" },
        { "percent", { seriesOf("CPU %", { { t0 + 600, 12.34 } }) }, "%", hour, false,
            "22:13 to 23:13, latest at 22:23: CPU % 12.3%" },
        { "no unit", { seriesOf("1 min", { { t0 + 600, 0.5 } }) }, "", hour, false,
            "22:13 to 23:13, latest at 22:23: 1 min 0.50" },
        { "a series without points in the window is left out",
            { seriesOf("Used", { { t0 - 10, 1 } }), seriesOf("Total", { { t0 + 60, 2 } }) }, "GB", hour, false,
            "22:13 to 23:13, latest at 22:14: Total 2.00 GB" },
        { "only points outside the window", { seriesOf("CPU %", { { t0 - 10, 1 }, { t0 + 3601, 2 } }) }, "%", hour,
            false, "22:13 to 23:13, no data" },
        { "no series", {}, "%", hour, false, "22:13 to 23:13, no data" },
        { "loading without points", { seriesOf("CPU %", {}) }, "%", hour, true, "22:13 to 23:13, loading" },
        { "loading with points", { seriesOf("CPU %", { { t0 + 600, 5 } }) }, "%", hour, true,
            "22:13 to 23:13, latest at 22:23: CPU % 5.0%" },
        { "a week names the days", { seriesOf("CPU %", { { t0 + 6 * 86400, 7 } }) }, "%", week, false,
            "Nov 14 22:13 to Nov 21 22:13, latest at Nov 20 22:13: CPU % 7.0%" },
        { "an empty window", { seriesOf("CPU %", { { t0, 5 } }) }, "%", { t0, t0 }, false, "no data" },
    };
    for (const auto& c : cases) {
        TimeSeriesChartInputs inputs;
        inputs.title = QStringLiteral("Chart");
        inputs.series = c.series;
        inputs.unit = c.unit;
        inputs.timeWindow = c.window;
        inputs.isLoading = c.loading;
        EXPECT_EQ(chartSummary(inputs, dates), QString::fromUtf8(c.summary)) << c.what;
    }
}

TEST(ChartSpokenTexts, AMarkerSaysWhatItsTooltipShows)
{
    const ChartDateText dates("en_US", QTimeZone::utc());
    // One name more than the text lists: five are spelled out and the sixth becomes "+1 more".
    const QStringList six { "web-1", "web-2", "web-3", "web-4", "web-5", "web-6" };
    const DeploymentEvent full = spokenDeployment(t0 + 900, QStringLiteral("ghcr.io/acme/web"),
        { QStringLiteral("1.4.0"), QStringLiteral("1.4.1") }, six);
    // The event is at t0 + 900 and now is t0 + 3600, so 2700 s give "45 min. ago". The date is
    // taken from the same formatter, so this checks its place in the text, not its format.
    EXPECT_EQ(deployMarkerText(full, t0 + 3600, dates),
        QStringLiteral("Deployment, 45 min. ago, ") + dates.mediumDateTime(t0 + 900)
            + QStringLiteral(", ghcr.io/acme/web, [1.4.0, 1.4.1] \u2192 1.4.2, containers web-1, web-2, web-3, "
                             "web-4, web-5, +1 more"));
    // No old tags, no containers, a repository too long to show whole.
    const QString longRepo = QString(30, QLatin1Char('a')) + QString(30, QLatin1Char('b'));
    const DeploymentEvent bare = spokenDeployment(t0, longRepo, {}, {});
    // The missing old tags show as the empty set sign, while the containers part drops out
    // together with its comma.
    EXPECT_EQ(deployMarkerText(bare, t0 + 2 * 86400, dates),
        QStringLiteral("Deployment, 2 days ago, ") + dates.mediumDateTime(t0) + QStringLiteral(", ")
            + shortenedRepo(longRepo) + QStringLiteral(", \u2205 \u2192 1.4.2"));

    EXPECT_EQ(deployStripName(QStringLiteral("CPU Usage")), QStringLiteral("Deployments under CPU Usage"));
    // Without a chart title the name must not end in a dangling "under".
    EXPECT_EQ(deployStripName(QString()), QStringLiteral("Deployments"));
}

TEST(ChartSpokenTexts, TheKeyboardVisitsMarkersInTimeOrder)
{
    // The events are all default ones, so only the fraction can decide the order.
    const auto marker = [](double fraction) { return PositionedMarker { DeploymentEvent {}, fraction }; };
    // The result holds positions in the input: 0 is at 3, 0.1 at 1, and the two markers at 0.5
    // keep their input order, 0 before 2.
    EXPECT_EQ(markersInKeyboardOrder({ marker(0.5), marker(0.1), marker(0.5), marker(0) }),
        (QList<qsizetype> { 3, 1, 0, 2 }));
    EXPECT_TRUE(markersInKeyboardOrder({}).isEmpty());
}
