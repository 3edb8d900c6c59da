// What a dashboard row shows: health colour, middle, cells, badges, age and
// the texts read to assistive technology.

#include "ui/dashboard/ServerRowState.h"
#include "ui/shell/TarnelTheme.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds servers and samples by hand, passes them to serverRowState with this fixed present, and
// compares the row that comes back. The sample and the error are passed as pointers, and null
// stands for not having one; together they decide whether the middle shows an error, a wait or
// cells. metricCellState, which judges one value against two thresholds, is then tested on its own
// at its edges.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// The warning levels differ, 70 for CPU, 75 for memory and 80 for disk, so a mix-up between them
// can show; the critical level is 90 for all three.
Server makeServer()
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("web-1");
    server.thresholds.cpuWarning = 70;
    server.thresholds.cpuCritical = 90;
    server.thresholds.memoryWarning = 75;
    server.thresholds.memoryCritical = 90;
    server.thresholds.diskWarning = 80;
    server.thresholds.diskCritical = 90;
    return server;
}

DiskStats disk(const QString& mount, double percent)
{
    DiskStats d;
    d.mountPoint = mount;
    d.usagePercent = percent;
    return d;
}

// Without a third argument the sample has one disk, "/" at 25 %, which is why most rows below end
// in 25.0%. An explicit {} means no disks.
ServerStats stats(double cpu, double memory, QList<DiskStats> disks = { disk(QStringLiteral("/"), 25) })
{
    ServerStats s;
    // 300 s before now, which the row words as "5 min. ago".
    s.timestamp = now.addSecs(-300);
    s.cpu.usagePercent = cpu;
    s.memory.usagePercent = memory;
    s.disk = std::move(disks);
    return s;
}

} // namespace

TEST(ServerRowState, HealthMiddleAndTrailing)
{
    const Server server = makeServer();
    const QString error = QStringLiteral("Command failed (exit 255): ssh: connect to host refused");

    // An error over an older sample: orange, the error in the middle, badges and age from the sample.
    ServerStats older = stats(10, 10);
    older.docker.totalRunning = 2;
    // The two flags are the selection and then the daemon update. With both pointers set, the
    // error takes the middle, while badge and age still come from the sample.
    ServerRowState row = serverRowState(server, &older, &error, false, false, now);
    EXPECT_EQ(row.healthColor, ThemeColor::orange);
    EXPECT_EQ(row.middle, RowMiddle::error);
    EXPECT_EQ(row.errorText, error);
    EXPECT_EQ(row.containerText, QStringLiteral("2"));
    EXPECT_EQ(row.ageText, QStringLiteral("5 min. ago"));

    // Neither sample nor error: gray, waiting, only the update badge.
    row = serverRowState(server, nullptr, nullptr, false, true, now);
    EXPECT_EQ(row.healthColor, ThemeColor::gray);
    EXPECT_EQ(row.middle, RowMiddle::waiting);
    EXPECT_TRUE(row.showsUpdateBadge);
    EXPECT_EQ(row.containerText, std::nullopt);
    EXPECT_EQ(row.ageText, std::nullopt);
    EXPECT_EQ(row.accessibleText, QStringLiteral("web-1, waiting for data, daemon update available"));

    struct Case {
        const char* what;
        ServerStats sample;
        ThemeColor health;
        QStringList cells;
    };
    // Health is the worst level among CPU, memory and the visible disks: with disks at 40 and 95
    // the row is red although its disk cell reads 40.0%. Cells keep one decimal, so 42.26 becomes
    // 42.3%. Not-a-number reads as a dash and does not worsen the health.
    const Case cases[] = {
        { "healthy", stats(42.26, 30), ThemeColor::green, { "42.3%", "30.0%", "25.0%" } },
        { "tiny and zero", stats(0.05, 0), ThemeColor::green, { "<0.1%", "0.0%", "25.0%" } },
        { "exactly 0.1", stats(0.1, 10), ThemeColor::green, { "0.1%", "10.0%", "25.0%" } },
        { "negative keeps its sign", stats(-3, 10), ThemeColor::green, { "-3.0%", "10.0%", "25.0%" } },
        { "CPU at its warning", stats(70, 10), ThemeColor::orange, { "70.0%", "10.0%", "25.0%" } },
        { "memory at its critical", stats(10, 90), ThemeColor::red, { "10.0%", "90.0%", "25.0%" } },
        { "no visible disk", stats(10, 10, {}), ThemeColor::green, { "10.0%", "10.0%", "—" } },
        { "second disk critical", stats(10, 10, { disk("/", 40), disk("/data", 95) }), ThemeColor::red,
            { "10.0%", "10.0%", "40.0%" } },
        { "not a number", stats(std::numeric_limits<double>::quiet_NaN(), 10), ThemeColor::green, { "—", "10.0%", "25.0%" } },
    };
    for (const Case& c : cases) {
        row = serverRowState(server, &c.sample, nullptr, false, false, now);
        EXPECT_EQ(row.middle, RowMiddle::cells) << c.what;
        EXPECT_EQ(row.healthColor, c.health) << c.what;
        QStringList cells;
        for (const MetricCellState& cell : row.cells)
            cells.append(cell.text);
        EXPECT_EQ(cells, c.cells) << c.what;
    }

    // The disk cell shows the first visible disk only, coloured by its own value.
    const ServerStats twoDisks = stats(10, 10, { disk("/", 40), disk("/data", 95) });
    row = serverRowState(server, &twoDisks, nullptr, false, false, now);
    // 40 is below the disk warning of 80, so the cell stays green while the 95 % disk turns the
    // row red.
    EXPECT_EQ(row.cells[2].barColor, ThemeColor::green);
    EXPECT_EQ(row.cells[2].barFraction, 0.4);

    // No visible disk: a placeholder, an empty bar, the colour of 0.
    const ServerStats noDisk = stats(10, 10, { disk("/boot/efi", 99), disk("/", 1) });
    // A copy, so that the exclusion does not reach the later cases, which use server again.
    Server hideRoot = server;
    hideRoot.excludedDiskMounts = { QStringLiteral("/") };
    row = serverRowState(hideRoot, &noDisk, nullptr, false, false, now);
    EXPECT_EQ(row.cells[2].text, QStringLiteral("—"));
    EXPECT_TRUE(row.cells[2].isPlaceholder);
    EXPECT_EQ(row.cells[2].barFraction, 0);
    EXPECT_EQ(row.cells[2].barColor, ThemeColor::green);

    // Containers: 0 running of 3 shows the badge with 0; none at all no badge.
    ServerStats stopped = stats(10, 10);
    // Stopped containers are enough for the badge to appear, but its number counts the running
    // ones.
    stopped.docker.totalStopped = 3;
    EXPECT_EQ(serverRowState(server, &stopped, nullptr, false, false, now).containerText, QStringLiteral("0"));
    const ServerStats none = stats(10, 10);
    EXPECT_EQ(serverRowState(server, &none, nullptr, false, false, now).containerText, std::nullopt);

    Server viaJump = server;
    // An empty JumpHost will do: the row asks whether there is one, not what it holds.
    viaJump.jumpHost = JumpHost {};
    row = serverRowState(viaJump, &none, nullptr, true, false, now);
    EXPECT_TRUE(row.showsJumpHost);
    EXPECT_TRUE(row.isSelected);
    // The row is selected here, yet the spoken text does not say so; the jump host comes last,
    // after the age.
    EXPECT_EQ(row.accessibleText,
        QStringLiteral("web-1, CPU 10.0%, memory 10.0%, disk 25.0%, updated 5 min. ago, via jump host"));
}

TEST(ServerRowState, CellsAtThresholdsAndBars)
{
    struct Case {
        std::optional<double> value;
        ThemeColor color;
        double fraction;
        const char* accessible;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Colour follows the raw value, speech the rounded one: 79.9 is spoken as 80% but stays green.
    // The bar is held between 0 and 1. A missing value counts as 0, whereas not-a-number is spoken
    // as a dash. 1e30 is also a dash, though it still gives a full red bar.
    const Case cases[] = {
        { 79.9, ThemeColor::green, 0.799, "80%" },
        { 80.0, ThemeColor::orange, 0.8, "80%" },
        { 90.0, ThemeColor::red, 0.9, "90%" },
        { 42.5, ThemeColor::green, 0.425, "43%" }, // half away from zero
        { -2.5, ThemeColor::green, 0, "-3%" },
        { 150, ThemeColor::red, 1, "150%" },
        { std::nullopt, ThemeColor::green, 0, "0%" },
        { nan, ThemeColor::green, 0, "—" },
        { 1e30, ThemeColor::red, 1, "—" },
    };
    for (const Case& c : cases) {
        const MetricCellState cell = metricCellState(c.value, 80, 90);
        // The -1 merely labels the row without a value in a failure message.
        EXPECT_EQ(cell.barColor, c.color) << c.value.value_or(-1);
        EXPECT_NEAR(cell.barFraction, c.fraction, 1e-12) << c.value.value_or(-1);
        EXPECT_EQ(cell.accessibleValue, QString::fromUtf8(c.accessible)) << c.value.value_or(-1);
    }
}

TEST(ServerRowState, BarTrackPerScheme)
{
    // Black at 0.08 in the light look, white at 0.08 in the dark ones.
    for (const Look look : allLooks()) {
        const QColor track = themeColor(ThemeColor::barTrack, look);
        // The tolerance leaves room for an alpha kept in 8 bits: 0.08 × 255 is 20.4, and 20 / 255
        // is about 0.078.
        EXPECT_NEAR(track.alphaF(), 0.08, 0.003) << lookName(look).toStdString();
        // Red alone tells the two apart, being 0 in black and 255 in white.
        EXPECT_EQ(track.red(), look == Look::light ? 0 : 255) << lookName(look).toStdString();
    }
    EXPECT_EQ(serverRowHeaderTitles()[0], QStringLiteral("SYSTEM"));
    EXPECT_EQ(updateBadgeTooltip(), QStringLiteral("Daemon update available — v8"));
}
