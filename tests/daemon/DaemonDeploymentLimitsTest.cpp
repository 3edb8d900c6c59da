// The daemon's deployment records as a poll keeps them: names and tags of
// one event, and events of one second.

#include "daemon/DalvernService.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

// An altered deployments table may list any number of names or tags in one
// record, and any number of records in one second: an event keeps as many
// names and tags as a poll has containers, and one second as many events as
// fit in what a poll keeps. The cursor still moves past what was dropped.
TEST(DaemonDeploymentRows, KeepWhatAPollKeeps)
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("web");
    const QChar us(0x1F);
    const auto names = [](int count, const QString& prefix) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(prefix + QString::number(i));
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
    };
    QStringList rows;
    // Three events of 20,000 names at one second.
    for (const char* repo : { "api", "web", "worker" })
        rows.append(QStringList { "1800000000", repo, names(3, "old-"), names(20000, "t-"), names(20000, "c-") }.join(us));
    // 150 events of long tags at the next second, and one at the one after.
    const QString longTag = QString(400, u'x');
    for (int i = 0; i < 150; ++i) {
        rows.append(QStringList { "1800000001", QStringLiteral("repo-%1").arg(i, 3, 10, QLatin1Char('0')),
            names(1, longTag), names(1, longTag + u'y'), names(1, "c") }
                        .join(us));
    }
    rows.append(QStringList { "1800000002", "late", names(1, "1"), names(1, "2"), names(1, "c") }.join(us));
    const DeploymentPage page = DalvernService::parseDeployments(
        QStringLiteral("===DEPLOYS===\n") + rows.join(u'\n') + QStringLiteral("\n===END==="), server, 1000, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));

    EXPECT_EQ(page.rows, 154);
    EXPECT_EQ(page.lastSecond, 1800000002);
    EXPECT_EQ(page.cutSeconds, (QList<qint64> { 1800000000, 1800000000, 1800000000 }));
    const auto bytesAt = [&](qint64 second) {
        qsizetype bytes = 0;
        qsizetype events = 0;
        for (const DeploymentEvent& event : page.events) {
            if (event.timestamp.toSecsSinceEpoch() != second)
                continue;
            ++events;
            bytes += event.imageRepo.toUtf8().size();
            for (const QStringList* list : { &event.tagsFrom, &event.tagsTo, &event.containerNames })
                bytes += QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact).size();
        }
        return std::pair { events, bytes };
    };
    ASSERT_GE(page.events.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page.events[i].containerNames.size(), 1000);
        EXPECT_EQ(page.events[i].containerNames.last(), QStringLiteral("c-999"));
        EXPECT_EQ(page.events[i].tagsTo.size(), 1000);
        EXPECT_EQ(page.events[i].tagsFrom.size(), 3);
    }
    EXPECT_LE(bytesAt(1800000000).second, 64 * 1024);
    const auto [longEvents, longBytes] = bytesAt(1800000001);
    EXPECT_LE(longBytes, 64 * 1024);
    EXPECT_GT(longEvents, 50);
    EXPECT_LT(longEvents, 150);
    EXPECT_EQ(page.droppedSeconds, QList<qint64>(150 - longEvents, 1800000001));
    EXPECT_EQ(page.events[3].imageRepo, QStringLiteral("repo-000")); // the first ones of the second
    EXPECT_EQ(page.events.last().imageRepo, QStringLiteral("late"));
}

// The collector's table keeps one record a second and repository: more in
// one page are none it wrote. All of them are refused, each counted as
// dropped in its second, and the others of the page are kept.
TEST(DaemonDeploymentRows, MoreThanOneRecordOfASecondAndRepositoryIsRefused)
{
    Server server = Server::makeNew();
    const QChar us(0x1F);
    const auto row = [&](const char* second, const char* repo, const char* tag) {
        return QStringList { QLatin1String(second), QLatin1String(repo), QStringLiteral("[\"1\"]"),
            QStringLiteral("[\"%1\"]").arg(QLatin1String(tag)), QStringLiteral("[\"c\"]") }
            .join(us);
    };
    const QStringList rows { row("1800000000", "api", "2"), row("1800000000", "api", "3"), row("1800000000", "api", "4"),
        row("1800000000", "web", "2"), row("1800000001", "api", "5") };
    const DeploymentPage page = DalvernService::parseDeployments(
        QStringLiteral("===DEPLOYS===\n") + rows.join(u'\n') + QStringLiteral("\n===END==="), server, 1000,
        QDateTime::fromSecsSinceEpoch(1800000001, Qt::UTC));
    EXPECT_EQ(page.rows, 5);
    EXPECT_EQ(page.lastSecond, 1800000001);
    QStringList kept;
    for (const DeploymentEvent& event : page.events)
        kept.append(event.imageRepo + u':' + event.tagsTo.join(u','));
    EXPECT_EQ(kept, (QStringList { QStringLiteral("web:2"), QStringLiteral("api:5") }));
    EXPECT_EQ(page.droppedSeconds, QList<qint64>(3, 1800000000));
}
