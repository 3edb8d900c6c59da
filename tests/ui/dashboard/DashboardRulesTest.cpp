// The dashboard's plain rules: search, grouping into sections, the typed rows
// and their cards, the fleet counts and tiles, and the banners' texts.

#include "ui/dashboard/BannerTexts.h"
#include "ui/dashboard/DashboardRows.h"
#include "ui/dashboard/DashboardSections.h"
#include "ui/dashboard/FleetSummary.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The hostname comes from the name in lower case, so "PROD-Web" gets "prod-web.example.net". A
// search term found in the name therefore also hits the hostname, and one found in ".example.net"
// hits each server built here unless its hostname is replaced.
Server server(const QString& name, std::optional<QUuid> group = std::nullopt, QStringList tags = {})
{
    Server s = Server::makeNew();
    s.name = name;
    s.hostname = name.toLower() + QStringLiteral(".example.net");
    s.groupId = group;
    s.tags = std::move(tags);
    return s;
}

QStringList names(const QList<Server>& servers)
{
    QStringList list;
    for (const Server& s : servers)
        list.append(s.name);
    return list;
}

// Flattens each section to one string such as "Prod:a,c", so a whole grouping compares as a list
// of strings. "-" stands for a section without a name, which keeps the untitled card apart from
// one titled "Ungrouped".
QStringList describe(const QList<GroupedSection>& sections)
{
    QStringList list;
    for (const GroupedSection& section : sections)
        list.append(section.name.value_or(QStringLiteral("-")) + QLatin1Char(':') + names(section.servers).join(QLatin1Char(',')));
    return list;
}

// Sets the two container totals and leaves the rest of the statistics at their defaults. Merely
// having such a sample is what lets a server count as online in the fleet tests, even if nothing
// runs on it.
ServerStats sample(qint64 running, qint64 stopped = 0)
{
    ServerStats stats;
    stats.docker.totalRunning = running;
    stats.docker.totalStopped = stopped;
    return stats;
}

} // namespace

TEST(DashboardSections, SearchMatchesNameHostnameOrTagIgnoringCase)
{
    // Each of the first three servers matches "web" through one intended field: the name in mixed
    // case, a replaced hostname under a name that does not match, and a tag. If one field were no
    // longer searched, the expected list would lose an entry.
    Server capitals = server(QStringLiteral("PROD-Web"));
    Server host = server(QStringLiteral("alpha"));
    host.hostname = QStringLiteral("web.internal");
    const Server tagged = server(QStringLiteral("beta"), std::nullopt, { QStringLiteral("Webfront") });
    const Server other = server(QStringLiteral("gamma"));
    const QList<Server> all { capitals, host, tagged, other };

    struct Case {
        const char* search;
        QStringList expected;
    };
    // The expected names stay in the order of the input list, since filtering drops servers but
    // does not reorder them. An empty search keeps all four.
    const Case cases[] = {
        { "", { "PROD-Web", "alpha", "beta", "gamma" } },
        { "web", { "PROD-Web", "alpha", "beta" } },
        { "WEB", { "PROD-Web", "alpha", "beta" } },
        { "internal", { "alpha" } },
        { "front", { "beta" } },
        { "gam", { "gamma" } },
        { " web", {} }, // as typed: no trimming
        { "nothing", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(filteredServers(all, QString::fromUtf8(c.search))), c.expected) << c.search;
}

TEST(DashboardSections, GroupingFollowsSortOrderThenUngrouped)
{
    // Prod is listed first in the cases that use several groups but has the higher sort order, so
    // a result in list order would be told apart from a sorted one.
    const ServerGroup prod { QUuid::createUuid(), QStringLiteral("Prod"), 1 };
    const ServerGroup stage { QUuid::createUuid(), QStringLiteral("Stage"), 0 };
    const ServerGroup late { QUuid::createUuid(), QStringLiteral("Late"), 0 }; // same order as Stage, stored after it
    const ServerGroup empty { QUuid::createUuid(), QStringLiteral("Empty"), 5 };
    const QUuid deleted = QUuid::createUuid();

    struct Case {
        const char* what;
        QList<Server> servers;
        QList<ServerGroup> groups;
        QStringList expected;
    };
    // In the case of equal sort orders the groups arrive as Prod 1, Stage 0, Late 0 and must come
    // out as Stage, Late, Prod. That takes a stable sort. The servers are given in yet another
    // order, which shows that they do not decide the order of the sections.
    const Case cases[] = {
        { "ungrouped only: one untitled card", { server("a"), server("b") }, { prod }, { "-:a,b" } },
        { "group plus Ungrouped", { server("a", prod.id), server("b"), server("c", prod.id) }, { prod },
            { "Prod:a,c", "Ungrouped:b" } },
        { "a deleted group's server is ungrouped", { server("a", prod.id), server("b", deleted) }, { prod },
            { "Prod:a", "Ungrouped:b" } },
        { "an empty group has no card", { server("a", prod.id) }, { prod, empty }, { "Prod:a" } },
        { "equal sort orders keep their stored order", { server("a", late.id), server("b", stage.id), server("c", prod.id) },
            { prod, stage, late }, { "Stage:b", "Late:a", "Prod:c" } },
        { "nothing", {}, { prod }, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(groupedSections(c.servers, c.groups)), c.expected) << c.what;

    // A group's section carries the group's UUID in upper case without braces, while the ungrouped
    // section has a fixed word as its id. The two forms cannot collide.
    const QList<GroupedSection> sections = groupedSections({ server("a", prod.id), server("b") }, { prod });
    EXPECT_EQ(sections[0].id, prod.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sections[1].id, QStringLiteral("ungrouped"));
}

TEST(DashboardRows, CardsRowsAndKeys)
{
    const ServerGroup prod { QUuid::createUuid(), QStringLiteral("Prod"), 0 };
    const Server a = server("a", prod.id);
    const Server b = server("b", prod.id);
    const Server c = server("c");
    // Only the three text-dependent heights are set. The 16, 8 and 18 expected below come from the
    // defaults, so changing a default spacing means changing these sums too.
    DashboardRowMetrics metrics;
    metrics.titleHeight = 14;
    metrics.headerHeight = 28;
    metrics.serverHeight = 36;
    const QList<DashboardRow> rows = dashboardRows(groupedSections({ a, b, c }, { prod }), metrics);

    using Kind = DashboardRow::Kind;
    QList<Kind> kinds;
    for (const DashboardRow& row : rows)
        kinds.append(row.kind);
    // Eight rows for three servers: 0 to 3 are Prod's top, header, a and b; 4 to 6 are the top,
    // header and c of Ungrouped; 7 closes the list. The indices used below rely on this layout.
    EXPECT_EQ(kinds, QList<Kind>({ Kind::sectionTop, Kind::columnHeader, Kind::server, Kind::server, Kind::sectionTop,
                         Kind::columnHeader, Kind::server, Kind::listEnd }));
    // The first row of a card follows the header's divider; every later one has its own.
    EXPECT_TRUE(rows[2].firstInCard);
    EXPECT_FALSE(rows[3].firstInCard);
    EXPECT_TRUE(rows[6].firstInCard);
    EXPECT_EQ(rows[2].key, a.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(rows[0].title, QStringLiteral("Prod"));
    EXPECT_EQ(rows[4].title, QStringLiteral("Ungrouped"));
    // 16 of list padding, then the title and its spacing; 18 between cards.
    EXPECT_EQ(rows[0].height, 16 + 14 + 8);
    EXPECT_EQ(rows[4].height, 18 + 14 + 8);

    // The first card spans its header and two rows; the top row holds its
    // upper shadow, the next section's top row its lower shadow.
    const CardSpan first { 0, 28 + 36 + 36 };
    EXPECT_EQ(rows[1].cards, QList<CardSpan>({ first }));
    // Row b lies below the header and row a, so its card began 28 + 36 = 64 pixels higher up. The
    // height stays 100 in each row of the card.
    EXPECT_EQ(rows[3].cards, QList<CardSpan>({ { -(28 + 36), first.height } }));
    EXPECT_EQ(rows[0].cards, QList<CardSpan>({ { rows[0].height, first.height } }));
    // The row between two cards touches both: the first ended at this row's top, hence -100, and
    // the second starts at its bottom edge.
    ASSERT_EQ(rows[4].cards.size(), 2);
    EXPECT_EQ(rows[4].cards[0], (CardSpan { -first.height, first.height }));
    EXPECT_EQ(rows[7].cards, QList<CardSpan>({ { -(28 + 36), 28 + 36 } }));

    // The untitled card of a fleet without groups starts after the list's padding.
    const QList<DashboardRow> alone = dashboardRows(groupedSections({ c }, {}), metrics);
    EXPECT_EQ(alone[0].height, 16);
    EXPECT_FALSE(alone[0].title.has_value());
    // Without sections there is no closing row either, so an empty result is an empty list.
    EXPECT_TRUE(dashboardRows({}, metrics).isEmpty());
}

TEST(FleetSummary, CountsInOnePass)
{
    const Server up = server("up");
    const Server failing = server("failing");
    const Server waiting = server("waiting");
    const Server docker = server("docker");
    const QList<Server> servers { up, failing, waiting, docker };
    const QHash<QUuid, ServerStats> stats { { up.id, sample(2) }, { failing.id, sample(0, 4) }, { docker.id, sample(5) } };
    const QHash<QUuid, QString> errors { { failing.id, QStringLiteral("refused") } };

    const FleetCounts counts = fleetCounts(servers, errors, stats, 3);
    // In order: 4 servers, 2 online (up and docker), 1 in error, 2 + 0 + 5 = 7 running containers
    // and 3 unread. The 4 stopped containers are left out, and the failing server is not online
    // although it has a sample.
    EXPECT_EQ(counts, (FleetCounts { 4, 2, 1, 7, 3 }));
    // A failing server's sample still counts its containers.
    EXPECT_EQ(fleetCounts(servers, errors, { { failing.id, sample(6) } }, 0).containers, 6);
    // A server that has never delivered a sample is neither online nor in error.
    EXPECT_EQ(fleetCounts({ waiting }, {}, {}, 0), (FleetCounts { 1, 0, 0, 0, 0 }));
    // Figures from servers cannot overflow the sum.
    const qint64 huge = std::numeric_limits<qint64>::max() - 1;
    // One value alone is still one below the maximum, so the expected result can only come from
    // adding both and stopping at the limit.
    EXPECT_EQ(fleetCounts(servers, {}, { { up.id, sample(huge) }, { docker.id, sample(huge) } }, 0).containers,
        std::numeric_limits<qint64>::max());

    struct Case {
        FleetCounts counts;
        QStringList tiles;
        std::optional<QString> badge;
    };
    // The server and online tiles stay even at zero, while errors and containers appear only above
    // zero. Labels turn singular at exactly 1, large numbers get no thousands separator, and an
    // unread count of zero gives no badge.
    const Case cases[] = {
        { { 0, 0, 0, 0, 0 }, { "0 Servers", "0 Online" }, std::nullopt },
        { { 4, 2, 2, 0, 0 }, { "4 Servers", "2 Online", "2 Errors" }, std::nullopt },
        { { 3, 3, 0, 7, 3 }, { "3 Servers", "3 Online", "7 Containers" }, QStringLiteral("3") },
        { { 12000, 1, 1, 1, 1 }, { "12000 Servers", "1 Online", "1 Error", "1 Container" }, QStringLiteral("1") },
        { { 1, 0, 1, 2, 0 }, { "1 Server", "0 Online", "1 Error", "2 Containers" }, std::nullopt },
    };
    for (const Case& c : cases) {
        QStringList tiles;
        for (const SummaryTile& tile : summaryTiles(c.counts))
            tiles.append(tile.value + QLatin1Char(' ') + tile.label);
        EXPECT_EQ(tiles, c.tiles);
        EXPECT_EQ(unreadBadgeText(c.counts), c.badge);
    }
    // With each of these counts at 1 all four tiles exist, so the indices below are fixed:
    // servers, online, errors, containers.
    const QList<SummaryTile> all = summaryTiles({ 1, 1, 1, 1, 0 });
    EXPECT_EQ(all[0].icon, QStringLiteral("server.rack"));
    EXPECT_EQ(all[1].color, ThemeColor::green);
    EXPECT_EQ(all[2].color, ThemeColor::orange);
    EXPECT_EQ(all[3].icon, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(all[3].color, ThemeColor::blue);
}

TEST(BannerTexts, DaemonBannerAndFailureLine)
{
    EXPECT_EQ(offlineBannerText(), QStringLiteral("No network — polling paused. Stats will resume when connectivity returns."));
    // No run in progress and no outdated server means no banner at all, not one with an empty
    // text.
    EXPECT_EQ(daemonBannerContent(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(daemonBannerContent(std::nullopt, 1),
        (DaemonBannerContent { QStringLiteral("1 server is running an older daemon."), QStringLiteral("Update") }));
    EXPECT_EQ(daemonBannerContent(std::nullopt, 2),
        (DaemonBannerContent { QStringLiteral("2 servers are running an older daemon."), QStringLiteral("Update All") }));
    // A run in progress wins, whatever the outdated list says meanwhile; no button.
    EXPECT_EQ(daemonBannerContent(DaemonUpgradeProgress { 1, 3 }, 0),
        (DaemonBannerContent { QStringLiteral("Updating daemons… 1 of 3"), std::nullopt }));
    // Five outdated servers would otherwise give the "Update All" banner. Zero finished is still a
    // run in progress.
    EXPECT_EQ(daemonBannerContent(DaemonUpgradeProgress { 0, 3 }, 5)->message, QStringLiteral("Updating daemons… 0 of 3"));

    // A result line counts as a failure only with the FAILED verdict. The OK line has the same
    // indent and server name, so neither of those may decide it.
    EXPECT_TRUE(isDaemonUpgradeFailureLine(QStringLiteral("  web-1: FAILED — sudo: a password is required")));
    EXPECT_FALSE(isDaemonUpgradeFailureLine(QStringLiteral("  web-1: OK")));
    EXPECT_FALSE(isDaemonUpgradeFailureLine(QStringLiteral("Upgrading web-1...")));
    EXPECT_EQ(daemonUpgradeFailureText(0), std::nullopt);
    EXPECT_EQ(daemonUpgradeFailureText(1), QStringLiteral("Daemon update failed on 1 server"));
    EXPECT_EQ(daemonUpgradeFailureText(2), QStringLiteral("Daemon update failed on 2 servers"));
}
