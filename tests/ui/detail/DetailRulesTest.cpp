// The detail view's plain rules: figures and texts, the header status, which
// sections show, the Docker order and pages, the snooze and alerts buttons
// and where the alerts popover opens,
// and the collector daemon's panel choice and texts.

#include "model/AlertTimingOption.h"
#include "ui/detail/DaemonTexts.h"
#include "ui/detail/DeployTooltipPlacement.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailSections.h"
#include "ui/detail/DockerList.h"
#include "ui/detail/HeaderStatus.h"
#include "ui/detail/PopoverPlacement.h"
#include "ui/detail/SnoozeControlState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <limits>

namespace {

// Neither value can be written as a figure. The formatting tests feed them in to see a dash come
// out in place of "nan", "inf" or a meaningless integer.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// Times are counted from a fixed instant in UTC, so results depend neither on the real clock nor
// on the machine's time zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1800000000 + seconds, Qt::UTC);
}

// The id is derived from the name, so a test that needs to tell two similar containers apart sets
// the id itself, as the sorting test does. Figures and status stay at their defaults.
DockerContainer container(const QString& name, ContainerState state = ContainerState::running)
{
    DockerContainer c;
    c.id = name + QStringLiteral("-id");
    c.name = name;
    c.state = state;
    return c;
}

QStringList names(const QList<DockerContainer>& containers)
{
    QStringList list;
    for (const DockerContainer& c : containers)
        list.append(c.name);
    return list;
}

// Turns sections into plain strings so that a whole page can be compared at once and a mismatch
// prints readably. A section with a mount point gets it as a suffix, as in "diskChart:/data",
// which keeps several disk charts distinct.
QStringList describe(const QList<DetailSectionEntry>& sections)
{
    QStringList list;
    for (const DetailSectionEntry& entry : sections)
        list.append(detailSectionName(entry.section) + (entry.mountPoint.isEmpty() ? QString() : QLatin1Char(':') + entry.mountPoint));
    return list;
}

// Fills in the mount points and leaves the disks' other figures at their defaults; a test that
// reads those sets them itself.
ServerStats sampleWithDisks(const QStringList& mounts)
{
    ServerStats s;
    for (const QString& mount : mounts) {
        DiskStats d;
        d.mountPoint = mount;
        s.disk.append(d);
    }
    return s;
}

} // namespace

// The rows pin down where a figure is rounded and where it is cut. 42.26 percent rounds to 42.3,
// while 2048.9 MB and a 7.9 second interval lose their fraction and show 2048 and 7. A small
// percentage that isn't zero, such as 0.05, reads "<0.1%", so it can't be mistaken for 0. Finite
// values too large for a sensible integer, 1e300 and 1e30, get the same dash as NaN.
TEST(DetailFormat, FiguresAndTheirDash)
{
    struct Case {
        QString shown;
        QString expected;
    };
    // Container memory changes unit at a gigabyte: 1536.4 / 1024 is about 1.5, hence "1.5G", while
    // 512 stays "512.0M". Exactly zero is the exception and shows as "0.0G". An image name keeps
    // what follows its last slash, including a tag or digest, and a name without a slash stays
    // whole.
    const QList<Case> cases {
        { detail::percentText(0), QStringLiteral("0.0%") },
        { detail::percentText(0.05), QStringLiteral("<0.1%") },
        { detail::percentText(0.1), QStringLiteral("0.1%") },
        { detail::percentText(42.26), QStringLiteral("42.3%") },
        { detail::percentText(notANumber), QStringLiteral("—") },
        { detail::percentText(infinite), QStringLiteral("—") },
        { detail::memorySubline(2048.9, 4096), QStringLiteral("2048MB / 4096MB") },
        { detail::memorySubline(notANumber, 1e300), QStringLiteral("—MB / —MB") },
        { detail::pollIntervalText(30), QStringLiteral("30s") },
        { detail::pollIntervalText(7.9), QStringLiteral("7s") },
        { detail::pollIntervalText(infinite), QStringLiteral("—") },
        { detail::pollIntervalText(1e30), QStringLiteral("—") },
        { detail::loadValueText(0.4), QStringLiteral("0.40") },
        { detail::loadValueText(notANumber), QStringLiteral("—") },
        { detail::containerMemoryText(1536.4), QStringLiteral("1.5G") },
        // Under a megabyte: not "0MB".
        { detail::containerMemoryText(0.5), QStringLiteral("0.5M") },
        { detail::containerMemoryText(512), QStringLiteral("512.0M") },
        { detail::containerMemoryText(0), QStringLiteral("0.0G") },
        { detail::containerMemoryText(-infinite), QStringLiteral("—") },
        { detail::thresholdValueText(72.5), QStringLiteral("72%") },
        { detail::thresholdValueText(notANumber), QStringLiteral("—") },
        { detail::shortImageName(QStringLiteral("team/app:1.4")), QStringLiteral("app:1.4") },
        { detail::shortImageName(QStringLiteral("registry.io/team/api@sha256:ab")), QStringLiteral("api@sha256:ab") },
        { detail::shortImageName(QStringLiteral("proxy")), QStringLiteral("proxy") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected);
}

// With fewer than three values there is no text at all, not a partial one, so callers must handle
// an empty optional. The three places lay the same figures out differently: the card splits off
// the first value and puts the other two in a second string, the status bar joins them with middle
// dots, and the system panel with two blanks.
TEST(DetailFormat, LoadTextsNeedThreeValues)
{
    EXPECT_EQ(detail::loadCardText({ 0.52, 0.48 }), std::nullopt);
    EXPECT_EQ(detail::statusBarLoadText({ 0.52, 0.48 }), std::nullopt);
    EXPECT_EQ(detail::systemLoadText({}), std::nullopt);
    // The parentheses around the expected value are needed: the preprocessor splits macro
    // arguments at commas inside braces, though not at those inside parentheses. The other braced
    // values in these tests are wrapped for the same reason.
    EXPECT_EQ(detail::loadCardText({ 0.52, 0.48, 0.4 }),
        (detail::LoadCardText { QStringLiteral("0.52"), QStringLiteral("0.48   0.40") }));
    EXPECT_EQ(detail::statusBarLoadText({ 0.5, 1.25, 2 }), QStringLiteral("0.50 \u00B7 1.25 \u00B7 2.00"));
    EXPECT_EQ(detail::systemLoadText({ 0.52, 0.48, 0.4 }), QStringLiteral("0.52  0.48  0.40"));
}

// The jump host goes through three states: absent, present with an empty host name, and complete.
// The first two give no text, so a jump host being set isn't enough for a row to appear.
TEST(DetailFormat, AddressesAndJumpHost)
{
    Server s = Server::makeNew();
    s.username = QStringLiteral("deploy");
    s.hostname = QStringLiteral("web-1.example.net");
    s.port = 2222;
    EXPECT_EQ(detail::sshTargetText(s), QStringLiteral("deploy@web-1.example.net:2222"));
    EXPECT_EQ(detail::jumpHostText(s), std::nullopt);
    JumpHost jump;
    jump.username = QStringLiteral("ops");
    s.jumpHost = jump;
    EXPECT_EQ(detail::jumpHostText(s), std::nullopt) << "an empty jump host name shows no row";
    s.jumpHost->hostname = QStringLiteral("bastion");
    // No port was set on the jump host, so the 22 comes from the default of JumpHost. The server's
    // own 2222 must not leak into this line.
    EXPECT_EQ(detail::jumpHostText(s), QStringLiteral("via ops@bastion:22"));
}

TEST(DetailFormat, TooltipLinesComeFromTheNearestSample)
{
    ServerStats a = sampleWithDisks({ QStringLiteral("/") });
    a.timestamp = at(0);
    a.memory.usagePercent = 40;
    a.disk[0].availableGB = 12.34;
    a.disk[0].usagePercent = 61.25;
    // The second sample is a copy, disks included, 100 seconds later and with a different memory
    // figure, so the memory text tells which of the two was picked.
    ServerStats b = a;
    b.timestamp = at(100);
    b.memory.usagePercent = 60;
    const QList<ServerStats> samples { a, b };
    const double t0 = double(at(0).toSecsSinceEpoch());
    EXPECT_EQ(detail::memoryTooltipLines({}, t0), QStringList());
    EXPECT_EQ(detail::memoryTooltipLines(samples, t0 + 50), QStringList { QStringLiteral("Usage: 40.0%") })
        << "halfway reports the earlier one";
    // At 51 the distances are 51 and 49, so the later sample wins; one second earlier they were
    // equal.
    EXPECT_EQ(detail::memoryTooltipLines(samples, t0 + 51), QStringList { QStringLiteral("Usage: 60.0%") });
    // A time far before the first sample still reports that first sample, as there is no limit on
    // the distance. A mount point the sample doesn't have gives an empty list below, not a line of
    // dashes.
    EXPECT_EQ(detail::diskTooltipLines(samples, QStringLiteral("/"), t0 - 1000),
        (QStringList { QStringLiteral("Free: 12.3 GB"), QStringLiteral("Usage: 61.2%") }));
    EXPECT_EQ(detail::diskTooltipLines(samples, QStringLiteral("/data"), t0), QStringList());

    // Over many samples, with equal times among them, the nearest is found
    // as a scan from the start would find it.
    QList<ServerStats> many;
    // The times run 0, 0, 7, 10, 10, 17 and so on, ending with a single sample at 1330. The usage
    // is set to the index, so the tooltip's text names the exact sample chosen, even among those
    // with equal times.
    for (int i = 0; i < 400; ++i) {
        ServerStats s = a;
        s.timestamp = at(10 * (i / 3) + (i % 3 == 2 ? 7 : 0)); // two at each tenth second, one 7 later
        s.memory.usagePercent = i;
        many.append(s);
    }
    // The offsets cover both ends and the ties. 3.5 lies equally far from 0 and 7, and 8.5 from 7
    // and 10, so the earlier time has to win. 9.0 is nearest to 10, where two samples share the
    // time and the first, index 3, is expected. -50 must give index 0, and 1333 and beyond the
    // last one, 399.
    for (double offset : { -50.0, 0.0, 3.5, 5.0, 8.5, 9.0, 1333.0, 1337.0, 99999.0 }) {
        qsizetype best = 0;
        // The strict comparison keeps the lowest index on a tie. A faster search has to reproduce
        // that, not just find some sample at the smallest distance.
        for (qsizetype i = 1; i < many.size(); ++i)
            if (std::abs(double(many[i].timestamp.toSecsSinceEpoch()) - (t0 + offset))
                < std::abs(double(many[best].timestamp.toSecsSinceEpoch()) - (t0 + offset)))
                best = i;
        EXPECT_EQ(detail::memoryTooltipLines(many, t0 + offset),
            QStringList { QStringLiteral("Usage: %1.0%").arg(best) }) << offset;
    }
}

// The rows fix both the order of the rules and their limits. With an interval of 10, an age of 15,
// one and a half intervals, is still online and 16 is slow; 30, three intervals, is still slow and
// 31 is stale. An error outranks the age, so a sample one second old still reads "Connection
// failed", but it counts as late only in the row that has no sample.
TEST(HeaderStatusRules, FirstMatchingRowOnAManualClock)
{
    struct Case {
        std::optional<qint64> sampleAge;
        bool error;
        QString label;
        ThemeColor color;
        bool late;
    };
    const double interval = 10;
    const QList<Case> cases {
        { std::nullopt, false, QStringLiteral("Waiting for first data"), ThemeColor::gray, false },
        { std::nullopt, true, QStringLiteral("Connection failed"), ThemeColor::red, true },
        { 1, true, QStringLiteral("Connection failed"), ThemeColor::red, false },
        { 15, false, QStringLiteral("Online"), ThemeColor::green, false },
        { 16, false, QStringLiteral("Slow to update"), ThemeColor::orange, true },
        { 30, false, QStringLiteral("Slow to update"), ThemeColor::orange, true },
        { 31, false, QStringLiteral("Data stale"), ThemeColor::red, true },
        { -60, false, QStringLiteral("Online"), ThemeColor::green, false },
    };
    const QDateTime now = at(1000);
    for (const Case& c : cases) {
        // The age is subtracted from now, so -60 places the sample a minute in the future, as when
        // two clocks disagree. That must read as online, not as an error or as stale.
        const std::optional<QDateTime> sample = c.sampleAge ? std::optional(now.addSecs(-*c.sampleAge)) : std::nullopt;
        EXPECT_EQ(headerStatus(sample, c.error, interval, now), (HeaderStatus { c.label, c.color, c.late }))
            << "age " << c.sampleAge.value_or(-1);
    }
}

// Vertically the tooltip ends 8 above the strip: 800 - 120 - 8 = 672. That is then kept 12 from
// the view's edges, so a strip at 50 gives 12 instead of -78, and a strip at 900 in a view 400
// high gives 400 - 120 - 12 = 268. Without a strip it sits at the top.
TEST(DeployTooltipRules, CentredOnTheMarkerAboveTheStripInsideTheView)
{
    struct Case {
        const char* what;
        double width, height, fraction;
        std::optional<double> anchor;
        QPointF topLeft;
    };
    constexpr double tooltipHeight = 120;
    // The largest left position, 608, leaves 292 to the right edge of a 900 wide view, which is a
    // 280 wide tooltip and its margin of 12. That also explains 304, the width below which both
    // margins no longer fit; there the left margin wins. A fraction of 7 ends where 1 does, and
    // NaN falls back to the left margin.
    const QList<Case> cases {
        { "an event at the window's start", 900, 1000, 0, 800, { 12, 672 } },
        { "in the middle", 900, 1000, 0.5, 800, { 332, 672 } },
        { "near the trailing edge", 900, 1000, 1, 800, { 608, 672 } },
        { "a view narrower than 304", 300, 1000, 1, 800, { 12, 672 } },
        { "a strip near the top", 900, 1000, 0.5, 50, { 332, 12 } },
        { "no strip", 900, 1000, 0.5, std::nullopt, { 332, 12 } },
        { "a strip below the view", 900, 400, 0.5, 900, { 332, 268 } },
        { "a fraction past the window", 900, 1000, 7, std::nullopt, { 608, 12 } },
        { "no fraction", 900, 1000, notANumber, std::nullopt, { 12, 12 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(deployTooltipTopLeft(c.width, c.height, c.fraction, c.anchor, tooltipHeight), c.topLeft) << c.what;
}

// The alert settings popover opens below its button, centred on it where
// there is room, and otherwise lies on the window, 8 in from its edges.
TEST(PopoverPlacementRules, KeptOnTheWindowAndTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    const QSize popover(420, 403);
    // The alerts button: 64 in from the window's right edge, 4 below its top.
    const auto button = [](QRect window) { return QRect(window.right() - 64, window.top() + 4, 24, 23); };
    // Centring example: the button at 600 is 24 wide, so its middle is 612, and 612 - 210 = 402.
    // The top is the button's bottom plus a gap of 4: 104 + 23 + 4 = 131. At the window's right
    // edge the limit is 270 + 900 - 420 - 8 = 742. Where the window runs off the screen, the
    // screen's edge counts instead: 1440 - 420 - 8 = 1012. A popover 580 high moves up over its
    // button to 700 - 580 - 8 = 112.
    const struct {
        const char* where;
        QRect window;
        QRect anchor;
        QSize size;
        QPoint topLeft;
    } cases[] = {
        { "room to centre on the button", { 100, 100, 1200, 700 }, { 600, 104, 24, 23 }, popover, { 402, 131 } },
        { "the smallest window", { 270, 100, 900, 600 }, button({ 270, 100, 900, 600 }), popover, { 742, 131 } },
        { "near the screen's right edge", { 538, 100, 900, 600 }, button({ 538, 100, 900, 600 }), popover,
            { 1010, 131 } },
        { "partly off the screen", { 800, 100, 900, 600 }, button({ 800, 100, 900, 600 }), popover, { 1012, 131 } },
        { "taller than the room below", { 270, 100, 900, 600 }, button({ 270, 100, 900, 600 }), { 420, 580 },
            { 742, 112 } },
        { "wider than the window", { 100, 100, 400, 600 }, button({ 100, 100, 400, 600 }), popover, { 100, 131 } },
        { "no screen known", { 270, 100, 900, 600 }, button({ 270, 100, 900, 600 }), popover, { 742, 131 } },
    };
    for (const auto& c : cases) {
        // One row stands for an unknown screen and is recognised by its label, so renaming that
        // row here or above would silently turn it into an ordinary one. An empty rectangle means
        // that the window alone limits the position.
        const QRect shownOn = QStringLiteral("no screen known") == QLatin1String(c.where) ? QRect() : screen;
        const QPoint topLeft = popoverTopLeft(c.size, c.anchor, c.window, shownOn);
        EXPECT_EQ(topLeft, c.topLeft) << c.where << ": " << topLeft.x() << "," << topLeft.y();
        const QRect placed(topLeft, c.size);
        // A popover wider than its window can't lie inside it, so that row checks just the
        // position: it starts at the window's left edge. For the others the allowed area is the
        // part of the window that is on the screen.
        if (c.size.width() <= c.window.width()) {
            EXPECT_TRUE(c.window.intersected(shownOn.isEmpty() ? c.window : shownOn).contains(placed)) << c.where;
        }
    }
}

// The time range bar and the CPU and memory charts appear in all three states, while the sections
// between them and the daemon section depend on the facts. Without a sample one placeholder stands
// there, "collecting" or "connectionError".
TEST(DetailSectionsRules, SectionsPerState)
{
    ServerStats healthy = sampleWithDisks({ QStringLiteral("/"), QStringLiteral("/boot"), QStringLiteral("/data") });
    struct Case {
        QString what;
        DetailFacts facts;
        QStringList expected;
    };
    DetailFacts none;
    DetailFacts error;
    error.hasConnectionError = true;
    DetailFacts full;
    // The facts hold the address of the sample, and the copies made for the case list hold it too,
    // so healthy has to outlive the list.
    full.latest = &healthy;
    full.hasLoad = true;
    full.hiddenDiskCharts = { QStringLiteral("/boot") };
    full.pendingInstall = true;
    full.needsDaemonUpdate = true;
    // The error is set on purpose although a sample exists: the expected list has no
    // "connectionError" entry, because that section replaces missing data and must not push out
    // panels that have some.
    full.hasConnectionError = true;
    const QStringList tail { QStringLiteral("daemonSection"), QStringLiteral("spacer") };
    const QStringList charts { QStringLiteral("timeRangeBar"), QStringLiteral("cpuChart"), QStringLiteral("memoryChart") };
    const QList<Case> cases {
        { QStringLiteral("before the first sample"), none,
            QStringList { QStringLiteral("header") } + charts + QStringList { QStringLiteral("collecting") } + tail },
        { QStringLiteral("with a connection error"), error,
            QStringList { QStringLiteral("header") } + charts + QStringList { QStringLiteral("connectionError") } + tail },
        { QStringLiteral("healthy, one disk chart hidden"), full,
            QStringList { QStringLiteral("header"), QStringLiteral("installBanner"), QStringLiteral("updateBanner"),
                QStringLiteral("metricGrid") }
                + charts
                + QStringList { QStringLiteral("loadChart"), QStringLiteral("diskChart:/"), QStringLiteral("diskChart:/data"),
                    QStringLiteral("dockerPanel"), QStringLiteral("diskUsagePanel"), QStringLiteral("systemPanel") }
                + tail },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(detailSections(c.facts)), c.expected) << c.what.toStdString();
}

// Running containers form the first group and the rest the second, whatever their state: stopped,
// dead, exited and paused ones are mixed by name alone. "Exited" lands between "dead-one" and
// "paused", which a comparison by character code would not do, as capitals would come first.
TEST(DockerListRules, RunningFirstThenNamesIgnoringCaseStably)
{
    DockerContainer upper = container(QStringLiteral("API"));
    upper.id = QStringLiteral("second");
    const QList<DockerContainer> sample { container(QStringLiteral("web")), container(QStringLiteral("cache"), ContainerState::stopped),
        container(QStringLiteral("api")), upper, container(QStringLiteral("dead-one"), ContainerState::dead),
        container(QStringLiteral("Exited"), ContainerState::exited), container(QStringLiteral("paused"), ContainerState::paused) };
    const QList<DockerContainer> sorted = sortedContainers(sample);
    EXPECT_EQ(names(sorted),
        (QStringList { QStringLiteral("api"), QStringLiteral("API"), QStringLiteral("web"), QStringLiteral("cache"),
            QStringLiteral("dead-one"), QStringLiteral("Exited"), QStringLiteral("paused") }));
    EXPECT_EQ(sorted[1].id, QStringLiteral("second")) << "equal names keep the sample's order";
}

// A page holds 20 rows and the stored page counts from zero, while the text counts from one. 45
// containers make three pages, the last showing 41 to 45. The pager appears from 21 on. A stored
// page past the end is pulled back to the last one: 30 containers with 2 stored show page 2 of 2.
TEST(DockerListRules, Pages)
{
    struct Case {
        qsizetype count;
        qsizetype stored;
        bool pager;
        QString range;
        QString page;
        bool back;
        bool forward;
    };
    const QList<Case> cases {
        { 20, 0, false, QStringLiteral("1–20 of 20"), QStringLiteral("Page 1 of 1"), false, false },
        { 21, 0, true, QStringLiteral("1–20 of 21"), QStringLiteral("Page 1 of 2"), false, true },
        { 21, 1, true, QStringLiteral("21–21 of 21"), QStringLiteral("Page 2 of 2"), true, false },
        { 45, 1, true, QStringLiteral("21–40 of 45"), QStringLiteral("Page 2 of 3"), true, true },
        { 45, 2, true, QStringLiteral("41–45 of 45"), QStringLiteral("Page 3 of 3"), true, false },
        { 30, 2, true, QStringLiteral("21–30 of 30"), QStringLiteral("Page 2 of 2"), true, false },
    };
    for (const Case& c : cases) {
        const DockerPage page = dockerPage(c.count, c.stored);
        EXPECT_EQ(page.hasPager, c.pager) << c.count;
        EXPECT_EQ(page.rangeText, c.range);
        EXPECT_EQ(page.pageText, c.page);
        EXPECT_EQ(page.canGoBack, c.back);
        EXPECT_EQ(page.canGoForward, c.forward);
    }
    // 45 containers on the third page, then 30: the last page shows, and the
    // previous button goes to the first one.
    EXPECT_EQ(dockerPage(30, 2).previousPage(), 0);
    EXPECT_EQ(dockerPage(21, 0).nextPage(), 1);
    // On the last page the next page is that page itself, so the result stays a valid index even
    // if the button's state isn't checked first.
    EXPECT_EQ(dockerPage(21, 1).nextPage(), 1);
    // An empty list still counts as one page, so "Page 1 of 1" remains possible and no page count
    // is zero.
    EXPECT_EQ(dockerPage(0, 0).pageCount, 1);
}

// The row name joins its parts with commas and leaves out an empty status together with its comma,
// so no name ends in a dangling separator. The figures go through the same kind of rounding as the
// table: 0.05 reads "<0.1%" here too.
TEST(DockerListRules, RowNames)
{
    DockerContainer web = container(QStringLiteral("web"));
    web.cpuPercent = 12.34;
    web.memoryUsageMB = 1536.4;
    web.status = QStringLiteral("Up 3 hours");
    DockerContainer idle = web;
    idle.cpuPercent = 0.05;
    idle.status.clear();
    DockerContainer small = container(QStringLiteral("tiny"));
    small.memoryUsageMB = 0.5; // 512 KiB
    DockerContainer cache = container(QStringLiteral("cache"), ContainerState::exited);
    cache.cpuPercent = 3;
    cache.status = QStringLiteral("Exited (0) 2 days ago");
    const std::pair<DockerContainer, QString> cases[] = {
        { web, QStringLiteral("web, running, CPU 12.3%, memory 1.5G, Up 3 hours") },
        { idle, QStringLiteral("web, running, CPU <0.1%, memory 1.5G") },
        { small, QStringLiteral("tiny, running, CPU 0.0%, memory 0.5M") },
        // A row that is not running shows its status, not its figures.
        { cache, QStringLiteral("cache, exited, Exited (0) 2 days ago") },
        { container(QStringLiteral("odd"), ContainerState::unknown), QStringLiteral("odd, unknown") },
    };
    for (const auto& [c, name] : cases)
        EXPECT_EQ(containerRowName(c), name);
}

// An unknown state gets the secondary label colour, which keeps it apart from the gray of an
// exited container.
TEST(DockerListRules, StateColours)
{
    EXPECT_EQ(containerStateColor(ContainerState::running), ThemeColor::green);
    EXPECT_EQ(containerStateColor(ContainerState::restarting), ThemeColor::orange);
    EXPECT_EQ(containerStateColor(ContainerState::paused), ThemeColor::yellow);
    EXPECT_EQ(containerStateColor(ContainerState::dead), ThemeColor::red);
    EXPECT_EQ(containerStateColor(ContainerState::exited), ThemeColor::gray);
    EXPECT_EQ(containerStateColor(ContainerState::unknown), ThemeColor::secondaryLabel);
}

// The arguments are whether an alert sounds, whether alerts are snoozed, and the time left. A
// sounding alert wins even during a snooze with time left, so the button that silences it stays
// within reach.
TEST(SnoozeControlRules, StatesFirstMatchWins)
{
    const std::optional<QString> left = QStringLiteral("1h 5m");
    EXPECT_EQ(snoozeControlLook(true, true, left).mode, SnoozeControlMode::sounding);
    EXPECT_EQ(snoozeControlLook(true, false, std::nullopt),
        (SnoozeControlLook { SnoozeControlMode::sounding, QStringLiteral("speaker.slash.fill"), ThemeColor::red,
            QStringLiteral("Silence Alert") }));
    EXPECT_EQ(snoozeControlLook(false, true, left),
        (SnoozeControlLook { SnoozeControlMode::snoozed, QStringLiteral("moon.zzz.fill"), ThemeColor::orange,
            QStringLiteral("Snoozed (1h 5m)") }));
    // The two texts treat a missing time differently: the help text keeps its parentheses and
    // leaves them empty, while snoozedForText gives no text at all.
    EXPECT_EQ(snoozeControlLook(false, true, std::nullopt).helpText, QStringLiteral("Snoozed ()"));
    EXPECT_EQ(snoozeControlLook(false, false, std::nullopt),
        (SnoozeControlLook { SnoozeControlMode::idle, QStringLiteral("moon.zzz"), ThemeColor::label,
            QStringLiteral("Snooze 15 min") }));
    EXPECT_EQ(snoozedForText(left), QStringLiteral("Snoozed for 1h 5m"));
    EXPECT_EQ(snoozedForText(std::nullopt), std::nullopt);
    EXPECT_EQ(snoozeSectionTitle(true), QStringLiteral("Change duration"));
    EXPECT_EQ(snoozeSectionTitle(false), QStringLiteral("Snooze alerts"));
    EXPECT_EQ(alertsButtonLook(false).symbol, QStringLiteral("bell.slash"));
    EXPECT_EQ(alertsButtonLook(true).helpText, QStringLiteral("Alerts on — edit thresholds"));
    // A value that isn't among the options gives -1, so the result must be checked before it is
    // used as an index.
    EXPECT_EQ(alertTimingIndex(45), -1);
    EXPECT_EQ(alertTimingIndex(60), 3);
}

// The second argument matters for an unknown status, where it decides between "checking" and
// "check failed"; an installed daemon keeps its active panel with it set. No status at all also
// counts as checking, even when the argument is false.
TEST(DaemonTextsRules, PanelByStatus)
{
    const DalvernStatus installed = DalvernStatus::installed(QStringLiteral("8"), std::nullopt);
    EXPECT_EQ(daemonPanelFor(std::nullopt, false), DaemonPanel::checking);
    EXPECT_EQ(daemonPanelFor(DalvernStatus::unknown(), true), DaemonPanel::checking);
    EXPECT_EQ(daemonPanelFor(DalvernStatus::unknown(), false), DaemonPanel::checkFailed);
    EXPECT_EQ(daemonPanelFor(DalvernStatus::notInstalled(), false), DaemonPanel::setUp);
    EXPECT_EQ(daemonPanelFor(installed, true), DaemonPanel::active);
    EXPECT_EQ(daemonPanelFor(DalvernStatus::otherAccount(QStringLiteral("alice")), false), DaemonPanel::otherAccount);
    EXPECT_EQ(daemonStatusNote(DalvernStatus::otherAccount(QStringLiteral("alice"))),
        QStringLiteral("Tarnel Daemon installed by another account (alice)"));
    // The optional third argument of installed() is a note about the daemon, and it is returned
    // word for word. Without it an installed daemon has no note.
    EXPECT_EQ(daemonStatusNote(DalvernStatus::installed(QStringLiteral("8"), std::nullopt, QStringLiteral("retention.lock belongs to root and cannot be cleared"))),
        QStringLiteral("retention.lock belongs to root and cannot be cleared"));
    EXPECT_EQ(daemonStatusNote(installed), std::nullopt);
    EXPECT_EQ(daemonStatusNote(DalvernStatus::notInstalled()), std::nullopt);
    struct Case {
        std::optional<DalvernStatus> status;
        QString version;
        bool needsUpdate;
    };
    // Versions are compared as numbers against 8: "8.0" and "08" are equal to it, and "10" is
    // newer, though as text it would sort before "8". An installed daemon with an empty version
    // needs the update, as nothing shows it to be current. With no daemon or no status the version
    // reads "?" and no update is asked for.
    const QList<Case> cases {
        { installed, QStringLiteral("8"), false },
        { DalvernStatus::installed(QStringLiteral("7"), std::nullopt), QStringLiteral("7"), true },
        { DalvernStatus::installed(QStringLiteral("8.0"), std::nullopt), QStringLiteral("8.0"), false },
        { DalvernStatus::installed(QStringLiteral("08"), std::nullopt), QStringLiteral("08"), false },
        { DalvernStatus::installed(QStringLiteral("9"), std::nullopt), QStringLiteral("9"), false },
        { DalvernStatus::installed(QStringLiteral("10"), std::nullopt), QStringLiteral("10"), false },
        { DalvernStatus::installed(QString(), std::nullopt), QString(), true },
        { DalvernStatus::notInstalled(), QStringLiteral("?"), false },
        { std::nullopt, QStringLiteral("?"), false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(installedDaemonVersion(c.status), c.version);
        EXPECT_EQ(daemonNeedsUpdate(c.status), c.needsUpdate) << c.version.toStdString();
    }
}

// Three outcomes share one structure: the same version offers a reinstall, an older one an
// upgrade, and a newer one has an empty button title, which stands for no action. A caller has to
// test for that empty title before it shows a button.
TEST(DaemonTextsRules, UpgradeConfirmations)
{
    EXPECT_EQ(upgradeConfirmTexts(QStringLiteral("8")),
        (UpgradeConfirmTexts { QStringLiteral("Reinstall Tarnel Daemon v8?"),
            QStringLiteral("The server already has v8. Reinstalling will re-upload the scripts and re-run the installer. "
                           "Your data is preserved."),
            QStringLiteral("Reinstall v8") }));
    const QString upgradeMessage = QStringLiteral(
        "This will upload the latest scripts and restart the collection service. Your existing data is preserved.");
    EXPECT_EQ(upgradeConfirmTexts(QStringLiteral("7")),
        (UpgradeConfirmTexts { QStringLiteral("Upgrade Tarnel Daemon from v7 to v8?"), upgradeMessage,
            QStringLiteral("Upgrade to v8") }));
    // "?" is what installedDaemonVersion returns when no version is known. It can't be compared as
    // a number and is handled like an older version, with the question mark kept in the title.
    EXPECT_EQ(upgradeConfirmTexts(QStringLiteral("?")),
        (UpgradeConfirmTexts { QStringLiteral("Upgrade Tarnel Daemon from v? to v8?"), upgradeMessage,
            QStringLiteral("Upgrade to v8") }));
    // Equal as numbers: a reinstall, not an upgrade.
    EXPECT_EQ(upgradeConfirmTexts(QStringLiteral("08")).buttonTitle, QStringLiteral("Reinstall v8"));
    EXPECT_EQ(upgradeConfirmTexts(QStringLiteral("8.0")).buttonTitle, QStringLiteral("Reinstall v8"));
    // Newer: no downgrade is offered.
    for (const QString& newer : { QStringLiteral("9"), QStringLiteral("10") }) {
        EXPECT_EQ(upgradeConfirmTexts(newer),
            (UpgradeConfirmTexts { QStringLiteral("Tarnel Daemon v") + newer
                    + QStringLiteral(" is newer than this version of Tarnel"),
                QStringLiteral("Update Tarnel to manage this daemon. It keeps collecting as it is."), QString() }));
    }
    EXPECT_EQ(newerDaemonNote(DalvernStatus::installed(QStringLiteral("10"), std::nullopt)),
        QStringLiteral("Daemon v10 is newer than this version of Tarnel"));
    // "08" equals 8 as a number, so there is no note; a comparison of the texts would see a
    // difference.
    EXPECT_EQ(newerDaemonNote(DalvernStatus::installed(QStringLiteral("08"), std::nullopt)), std::nullopt);
    EXPECT_EQ(newerDaemonNote(DalvernStatus::notInstalled()), std::nullopt);
}

// The last line that starts with "warning:" wins, even when ordinary output follows it, so a
// warning isn't scrolled away by later progress. Without one, the last line that isn't empty is
// shown. The match is strict: an indented warning or a capital W doesn't count, so the fifth log
// yields "end".
TEST(DaemonTextsRules, InstallBannerStatusLine)
{
    struct Case {
        QString log;
        std::optional<QString> line;
    };
    const QList<Case> cases {
        { QStringLiteral("one\nwarning: low disk\ntwo"), QStringLiteral("warning: low disk") },
        { QStringLiteral("warning: a\nx\nwarning: b\ny"), QStringLiteral("warning: b") },
        { QStringLiteral("one\nlast\n\n\n"), QStringLiteral("last") },
        { QString(), std::nullopt },
        { QStringLiteral("  warning: indented\nWarning: capital\nend"), QStringLiteral("end") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(installStatusLine(PendingDaemonInstall::installing(c.log)), c.line) << c.log.toStdString();
    const InstallBannerTexts failed = installBannerTexts(PendingDaemonInstall::failed(QStringLiteral("boom")));
    // The failure's message goes into the explanation, and the status line stays empty so that it
    // isn't shown twice.
    EXPECT_EQ(failed.statusLine, std::nullopt);
    EXPECT_TRUE(failed.showsDismiss);
    EXPECT_EQ(failed.explanation, QStringLiteral("boom"));
    const InstallBannerTexts done = installBannerTexts(PendingDaemonInstall::success());
    EXPECT_TRUE(done.explanation.contains(QStringLiteral("your computer is asleep")));
    EXPECT_EQ(done.statusLine, std::nullopt);
    // The installer's warnings reach the success banner.
    const QString noCron = QStringLiteral("This server has neither systemd nor cron, so the collector stops at the next "
                                          "reboot; install it again then.");
    const InstallBannerTexts warned = installBannerTexts(PendingDaemonInstall::success(noCron));
    // A warning adds a status line but leaves the title alone: the installation still counts as a
    // success.
    EXPECT_EQ(warned.title, done.title);
    EXPECT_EQ(warned.statusLine, noCron);
    EXPECT_TRUE(warned.showsDismiss);
    // While the installer runs there is no way to dismiss the banner; it can be dismissed once the
    // outcome is known, good or bad.
    EXPECT_FALSE(installBannerTexts(PendingDaemonInstall::installing(QStringLiteral("x"))).showsDismiss);
}

// Unlike the banner's status line, this text gathers every warning in the log and accepts indented
// ones. Each loses its prefix, gets a capital first letter and a full stop unless it has one, and
// takes a line of its own: "warning: a" and "  warning: b." become "A." and "B.". A prefix with
// nothing after it is skipped, and a log without warnings gives no text, not an empty one.
TEST(DaemonTextsRules, TheInstallersWarningsAfterAnAction)
{
    const struct {
        QString log;
        std::optional<QString> text;
    } cases[] = {
        { QStringLiteral("$ sudo -n sh install.sh --dir /opt/dalvern\nwarning: this server has neither systemd nor cron, so"
                         " the collector stops at the next reboot; install it again then\ndalvern installed\nVersion set to 8\n"),
            QStringLiteral("This server has neither systemd nor cron, so the collector stops at the next reboot; install it "
                           "again then.") },
        { QStringLiteral("warning: a\nx\n  warning: b.\n"), QStringLiteral("A.\nB.") },
        { QStringLiteral("dalvern installed\nWarning: capital\nwarning:\n"), std::nullopt },
        { QStringLiteral("Imported 3 of 3 samples, 0 deployment events"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(actionWarningText(c.log), c.text) << c.log.toStdString();
}

// While an update is running the button's title drops the version. The last collection is told
// relative to the time passed in, so 300 seconds read as five minutes whatever the real clock
// says; without a collection there is no text.
TEST(DaemonTextsRules, UpdateBannerAndLastCollection)
{
    EXPECT_EQ(updateBannerExplanation(QStringLiteral("7"), QStringLiteral("8")),
        QStringLiteral("This server is collecting with daemon v7. Update to v8 — it takes a few seconds and won't "
                       "interrupt collection."));
    EXPECT_EQ(updateBannerButtonTitle(QStringLiteral("8"), false), QStringLiteral("Update to v8"));
    EXPECT_EQ(updateBannerButtonTitle(QStringLiteral("8"), true), QStringLiteral("Updating…"));
    EXPECT_EQ(lastCollectedText(std::nullopt, at(0)), std::nullopt);
    EXPECT_EQ(lastCollectedText(at(0), at(300)), QStringLiteral("Last collected 5 min. ago"));
}

// The last line of the output that isn't empty is taken over, so trailing line breaks do no harm
// and earlier lines are dropped. A full stop is added when missing and not doubled when present,
// as "Done." shows. Empty output leaves the bare first sentence.
TEST(DaemonTexts, SyncResultSaysWhatTheSyncBroughtIn)
{
    EXPECT_EQ(syncResultText(QStringLiteral("Imported 3 of 3 samples, 0 deployment events\n")),
        QStringLiteral("History synced. Imported 3 of 3 samples, 0 deployment events."));
    EXPECT_EQ(syncResultText(QStringLiteral("first\nDone.\n\n")), QStringLiteral("History synced. Done."));
    EXPECT_EQ(syncResultText(QString()), QStringLiteral("History synced."));
}
