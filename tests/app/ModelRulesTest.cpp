// The model's rules that are plain functions: delays, texts and CSV lines.

#include "app/AppViewModel.h"
#include "ssh/Keychain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ModelRules, MonitoringDelay)
{
    struct Case {
        double interval;
        qint64 failures;
        std::optional<qint64> alertDelay;
        double expected;
    };
    const Case cases[] = {
        { 60, 0, std::nullopt, 60 }, { 60, 1, std::nullopt, 120 }, { 60, 2, std::nullopt, 240 },
        { 60, 3, std::nullopt, 300 }, { 5, 1, std::nullopt, 10 }, { 5, 4, std::nullopt, 80 },
        { 5, 5, std::nullopt, 160 }, { 5, 9, std::nullopt, 160 },
        // Back-off never polls a failing server more often than a healthy one.
        { 600, 1, std::nullopt, 600 }, { 400, 3, std::nullopt, 400 },
        // Pending alert conditions shorten the wait, never lengthen it.
        { 60, 0, 3, 3 }, { 60, 0, 90, 60 }, { 60, 2, 3, 240 },
        // An unusable interval is read as the fallback.
        { 0, 0, std::nullopt, 60 }, { std::nan(""), 0, std::nullopt, 60 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AppViewModel::monitoringDelay(c.interval, c.failures, c.alertDelay), c.expected)
            << c.interval << " s, " << c.failures << " failures";
}

TEST(ModelRules, ConnectionErrorTexts)
{
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 1), QStringLiteral("Unable to reach server"));
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 2), QStringLiteral("Unable to reach server (2 consecutive failures)"));
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 13), QStringLiteral("Unable to reach server (13 consecutive failures)"));
    EXPECT_EQ(AppViewModel::connectionErrorText(false, 1), QStringLiteral("No network connection"));
    EXPECT_EQ(AppViewModel::connectionErrorText(false, 7), QStringLiteral("No network connection"));

    // A host key that ssh itself refused asks for the editor, however many failures.
    const QString changed = QStringLiteral("Command failed (exit 255): @@@@@\n"
                                           "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                                           "Host key verification failed.");
    const QString hostKey = QStringLiteral("Host key changed — open Edit Server to check it");
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 1, changed, true), hostKey);
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 4, changed, true), hostKey);
    EXPECT_EQ(AppViewModel::connectionErrorText(false, 1, changed, true), QStringLiteral("No network connection"));
    // A revoked key is no changed key: there is nothing to trust.
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 2, changed, true, true), QStringLiteral("Host key revoked — open Edit Server to see why"));
    // Nor is a plain key where an authority vouches for the host.
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 2, changed, true, false, true),
        QStringLiteral("Host key not certified — open Edit Server to see why"));
    // The same words in a failure text alone (a server can print them) count for nothing.
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 1, changed), QStringLiteral("Unable to reach server"));
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 3, QStringLiteral("Command failed (exit 255): Host key verification failed.")),
        QStringLiteral("Unable to reach server (3 consecutive failures)"));
    // A keyring left locked says so until it is unlocked, however many failures.
    const QString locked = QString::fromUtf8(Keychain::KeychainLocked().what());
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 3, locked), QStringLiteral("Keyring locked — unlock it or test the server in Edit Server"));
    EXPECT_EQ(AppViewModel::connectionErrorText(true, 2, QStringLiteral("Command failed (exit 255): Connection refused")),
        QStringLiteral("Unable to reach server (2 consecutive failures)"));
}

TEST(ModelRules, SnoozeRemainingText)
{
    const std::pair<double, const char*> cases[] = { { 59.9, "< 1m" }, { 60, "1m" }, { 3599, "59m" }, { 3600, "1h" },
        { 3659, "1h" }, { 3660, "1h 1m" }, { 5400, "1h 30m" }, { 86399, "23h 59m" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AppViewModel::remainingText(seconds), QString::fromLatin1(text)) << seconds;
    EXPECT_FALSE(AppViewModel::remainingText(0));
    EXPECT_FALSE(AppViewModel::remainingText(-5));
}

TEST(ModelRules, CsvLinesAndFileNames)
{
    ServerStats s;
    s.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    s.cpu = { 12.345, 4 };
    s.memory = { 7957.4, 1234.5, 6722.9, 15.55 };
    s.uptime = QStringLiteral("up 2 days, 3 hours");
    s.loadAverage = { 0.5 };
    s.docker.totalRunning = 3;
    s.docker.totalStopped = 1;
    EXPECT_EQ(AppViewModel::csvLine(s).toStdString(),
        "2023-11-14T22:13:20Z,12.3,4,7957,1234,6723,15.6,up 2 days; 3 hours,0.50,,,3,1");
    EXPECT_EQ(AppViewModel::csvHeader().split(QLatin1Char(',')).size(), 13);

    struct Case {
        const char* uptime;
        const char* field;
    };
    const Case texts[] = {
        { "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "+1", "\"'+1\"" },
        { "-1", "\"'-1\"" },
        { "@SUM(A1)", "\"'@SUM(A1)\"" },
        { "up\n3 days", "\"up\n3 days\"" },
        { "Unknown", "Unknown" },
        { "", "" },
    };
    for (const Case& c : texts) {
        s.uptime = QString::fromUtf8(c.uptime);
        const QString line = AppViewModel::csvLine(s);
        EXPECT_TRUE(line.contains(QLatin1Char(',') + QString::fromUtf8(c.field) + QStringLiteral(",0.50,")))
            << line.toStdString();
    }

    EXPECT_EQ(AppViewModel::csvFileName(QStringLiteral("web/api 1"), 1700000000), QStringLiteral("web_api_1_stats_1700000000.csv"));
    EXPECT_EQ(AppViewModel::csvFileName(QStringLiteral("db-é_2"), 5), QStringLiteral("db-__2_stats_5.csv"));
}
