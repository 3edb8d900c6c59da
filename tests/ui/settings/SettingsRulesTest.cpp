// The rules of the General, Data and Daemon panes.

#include "ui/settings/DaemonPaneRules.h"
#include "ui/settings/DataPaneRules.h"
#include "ui/settings/GeneralPaneRules.h"
#include "ui/settings/SettingsTabs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Server server(const QString& name)
{
    Server s = Server::makeNew();
    s.name = name;
    s.hostname = name + QStringLiteral(".example.net");
    s.username = QStringLiteral("deploy");
    return s;
}

} // namespace

TEST(SettingsTabs, OrderTitlesAndSymbols)
{
    QStringList titles;
    for (const SettingsTabInfo& tab : settingsTabs())
        titles.append(tab.title);
    EXPECT_EQ(titles, QStringList({ "General", "Appearance", "Data", "History", "Updates", "Daemon", "About" }));
    EXPECT_EQ(settingsTabIndex(SettingsTab::daemon), 5);
    EXPECT_EQ(settingsTabAt(3), SettingsTab::history);
    EXPECT_EQ(settingsTabAt(99), SettingsTab::general);
}

TEST(GeneralRules, TheIntervalField)
{
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* text;
        const QLocale* locale;
        std::optional<double> seconds;
    } cases[] = {
        { "30", &c, 30 },
        { " 45.5 ", &c, 45.5 },
        { "0.5", &c, 1 },   // below one second is raised to one
        { "0", &c, 1 },
        { "-20", &c, 1 },
        { "abc", &c, std::nullopt },
        { "", &c, std::nullopt },
        { "inf", &c, std::nullopt },
        { "nan", &c, std::nullopt },
        { "1e999", &c, std::nullopt },
        { "2,5", &german, 2.5 },
        { "1.234,5", &german, 1234.5 },
        { "2.5.1", &german, std::nullopt },
    };
    for (const auto& k : cases)
        EXPECT_EQ(parsePollingInterval(QString::fromUtf8(k.text), *k.locale), k.seconds) << k.text;
    EXPECT_EQ(formatPollingInterval(2.5, german), QStringLiteral("2,5"));
    EXPECT_EQ(formatPollingInterval(60, c), QStringLiteral("60"));
}

TEST(DataRules, DeploymentCountText)
{
    EXPECT_EQ(deploymentCountText(0), QStringLiteral("No deploy events recorded."));
    EXPECT_EQ(deploymentCountText(1), QStringLiteral("1 event stored. Kept indefinitely by default."));
    EXPECT_EQ(deploymentCountText(2), QStringLiteral("2 events stored. Kept indefinitely by default."));
    EXPECT_EQ(deploymentCountText(12000), QStringLiteral("12000 events stored. Kept indefinitely by default."));
}

TEST(DataRules, TheExportSelectionIsJudgedAgainstTheServersThereAreNow)
{
    const Server a = server(QStringLiteral("a"));
    const Server b = server(QStringLiteral("b"));
    const Server c = server(QStringLiteral("c"));
    ExportSelection selection;
    selection.selectAllOnce({ a, b, c });
    EXPECT_TRUE(selection.allChosen({ a, b, c }));
    EXPECT_EQ(selection.toggleTitle({ a, b, c }), QStringLiteral("Deselect all"));
    selection.selectAllOnce({ a }); // only the first time
    EXPECT_EQ(selection.chosen({ a, b, c }).size(), 3);

    selection.toggleAll({ a, b, c });
    EXPECT_TRUE(selection.chosen({ a, b, c }).isEmpty());
    EXPECT_EQ(selection.toggleTitle({ a, b, c }), QStringLiteral("Select all"));
    selection.toggleAll({ a, b, c });

    // c is removed and d added: the count of ids no longer decides.
    const Server d = server(QStringLiteral("d"));
    selection.follow({ a, b, d });
    EXPECT_FALSE(selection.ids().contains(c.id));
    EXPECT_FALSE(selection.isChosen(d.id)); // added later: not chosen
    EXPECT_EQ(selection.toggleTitle({ a, b, d }), QStringLiteral("Select all"));
    selection.toggleAll({ a, b, d });
    EXPECT_EQ(selection.chosen({ a, b, d }).size(), 3);

    // The model's order, whatever the order of choosing.
    selection.toggleAll({ a, b, d });
    selection.setChosen(d.id, true);
    selection.setChosen(a.id, true);
    const QList<Server> chosen = selection.chosen({ a, b, d });
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].id, a.id);
    EXPECT_EQ(serverAddressCaption(a), QStringLiteral("deploy@a.example.net"));
}

TEST(DaemonRules, CountersAndRows)
{
    const Server one = server(QStringLiteral("one"));
    const Server two = server(QStringLiteral("two"));
    const Server three = server(QStringLiteral("three"));
    const QList<Server> servers = { one, two, three };
    const struct {
        QHash<QUuid, DalvernStatus> status;
        QList<Server> outdated;
        DaemonCounters counters;
    } cases[] = {
        { {}, {}, { 0, 0, 3 } },
        { { { one.id, DalvernStatus::unknown() }, { two.id, DalvernStatus::notInstalled() } }, {}, { 0, 0, 3 } },
        { { { one.id, DalvernStatus::installed(QStringLiteral("8"), std::nullopt) },
              { two.id, DalvernStatus::installed(QStringLiteral("8"), std::nullopt) },
              { three.id, DalvernStatus::installed(QStringLiteral("7"), std::nullopt) } },
            { three }, { 2, 1, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(daemonCounters(servers, c.status, c.outdated), c.counters);

    const QHash<QUuid, DalvernStatus> status = { { three.id, DalvernStatus::installed(QStringLiteral("7"), std::nullopt) } };
    EXPECT_EQ(outdatedDaemonRows({ three, one }, status),
        QList<OutdatedDaemonRow>({ { three.id, QStringLiteral("three"), QStringLiteral("v7 → v8") },
            { one.id, QStringLiteral("one"), QString() } }));
    EXPECT_EQ(bundledDaemonVersionText(), QStringLiteral("v8"));
    EXPECT_EQ(upgradeAllButtonTitle(), QStringLiteral("Upgrade All to v8"));
    EXPECT_EQ(daemonUpgradeResultText({ 1, 1 }), QStringLiteral("1 succeeded, 1 failed"));
    EXPECT_EQ(daemonUpgradeResultText({ 2, 0, 1 }), QStringLiteral("2 succeeded, 0 failed; 1 with a warning, see the log"));
    EXPECT_EQ(daemonUpgradeProgressText(0, 3), QStringLiteral("Upgrading 1 of 3…"));
    EXPECT_EQ(daemonUpgradeProgressText(3, 3), QStringLiteral("Upgrading 3 of 3…"));
}
