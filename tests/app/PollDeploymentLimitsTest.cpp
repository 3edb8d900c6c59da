// One poll's deployment events are bounded in bytes as the store writes
// them, whatever the server names: a server whose every image tag changes,
// each row long, stores the first events in repository order that fit, and
// says so once. What a row is counted for is what SQLite takes for it: its
// share of a page, and the overflow pages a long row takes whole, measured
// here with dbstat.

#include "ModelFixture.h"
#include "support/DeploymentRecord.h"

#include "model/JsonCoding.h"
#include "model/SampleLimits.h"

#include <QCoroFuture>

namespace {

class PollDeploymentLimits : public ModelFixture {
protected:
    // The pages of the deployments table, as SQLite counts them.
    qint64 tableBytes() { return runTask(tableBytesOf(m_store.get())); }
    static QCoro::Task<qint64> tableBytesOf(StatsStore* store)
    {
        QFuture<qint64> bytes = store->pool().readAsync([](SqliteConnection& db) {
            return db.queryInt64(QStringLiteral("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name = 'deployments'"))
                .value_or(-1);
        });
        co_return co_await bytes;
    }

    struct Stored {
        qint64 events = 0;
        QStringList repositories;
    };
    Stored stored(const QUuid& id)
    {
        return runTask(read(m_store.get(), id));
    }
    static QCoro::Task<Stored> read(StatsStore* store, QUuid id)
    {
        QFuture<Stored> rows = store->pool().readAsync([id](SqliteConnection& db) {
            Stored result;
            SqliteStatement q = db.prepare(
                QStringLiteral("SELECT image_repo FROM deployments WHERE server_id = ? ORDER BY ts, image_repo"));
            q.bindAll(json::uuidText(id));
            while (q.step()) {
                ++result.events;
                result.repositories.append(q.text(0));
            }
            return result;
        });
        co_return co_await rows;
    }
};

// `count` running containers, each of its own repository, whose tags all
// change from one round to the next: `repositoryLength` characters of
// repository, `tagLength` of tag, names of `nameLength` (a name of control
// characters, which JSON writes as six bytes each, where `controlNames`).
struct ServerShape {
    const char* what;
    int repositoryLength;
    int tagLength;
    int nameLength;
    bool controlNames;

    QString docker(int count, int round) const
    {
        QString lines;
        for (int i = 0; i < count; ++i) {
            const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString repository = QString(repositoryLength - number.size(), u'r') + number;
            const QString tag = QString(tagLength - number.size(), QChar(u'a' + round)) + number;
            const QString name = QString(nameLength - number.size(), controlNames ? QChar(u'\x01') : QChar(u'n')) + number;
            lines += QStringLiteral("id%1|").arg(i) + name + QLatin1Char('|') + repository + QLatin1Char(':') + tag
                + QStringLiteral("|Up|running\n");
        }
        return lines;
    }
};

} // namespace

TEST_F(PollDeploymentLimits, OnePollStoresTheFirstEventsThatFitAndSaysSoOnce)
{
    // Rows of about 900 bytes, four to a page; rows of 480-character
    // repositories and names of control characters, over what a page keeps
    // of a row, each taking a 4 KiB overflow page.
    for (const ServerShape shape : { ServerShape { "long tags", 4, 400, 2, false },
             ServerShape { "long repositories", 480, 31, 256, true } }) {
        SCOPED_TRACE(shape.what);
        const Server web = server(QStringLiteral("web"));
        saveServers({ web });
        auto model = makeModel();
        const auto poll = [&](int round) {
            m_fleet.outputs.insert(web.id, FakeFleet::output(5, 10, shape.docker(200, round)));
            testing::internal::CaptureStdout();
            runTask(model->pollServer(web));
            return testing::internal::GetCapturedStdout();
        };

        const qint64 before = tableBytes();
        const qint64 storedBefore = stored(web.id).events;
        poll(0); // primes the detection
        const std::string printed = poll(1);
        ASSERT_TRUE(settleUntil([&] { return stored(web.id).events > storedBefore; }));
        const Stored first = stored(web.id);
        const qint64 firstBytes = tableBytes() - before;
        // Every running container the sample kept changed its tag: far more
        // than a poll keeps.
        QStringList repositories;
        for (const DockerContainer& container : model->latestStats().value(web.id).docker.containers)
            repositories.append(DeploymentEvent::parseImageReference(container.image).repository);
        std::sort(repositories.begin(), repositories.end());
        ASSERT_GT(repositories.size(), 20);
        // 64 KiB, and the table's interior pages over them.
        EXPECT_LE(firstBytes, 72 * 1024);
        EXPECT_GT(firstBytes, 48 * 1024);
        ASSERT_LT(first.events, repositories.size());
        // In repository order, from the first.
        EXPECT_EQ(first.repositories, repositories.mid(0, first.events));
        EXPECT_NE(printed.find("Deployments of web: one poll changed more than it keeps; kept "
                      + std::to_string(first.events) + " of "),
            std::string::npos)
            << printed;
        EXPECT_NE(printed.find(" events, the most that fit in 64 KiB\n"), std::string::npos) << printed;

        // The next poll passes it again: no second line.
        m_clock.advance(60);
        EXPECT_EQ(poll(2).find("Deployments of web"), std::string::npos);
        ASSERT_TRUE(settleUntil([&] { return stored(web.id).events > first.events; }));
        EXPECT_LE(tableBytes() - before - firstBytes, 72 * 1024);
        model.reset();
    }
}

// The bytes counted for a row are what its table grows by, for rows that
// stay in their page and rows that take one or more overflow pages.
TEST_F(PollDeploymentLimits, ARowCountsWhatTheStoreTakesForIt)
{
    struct Case {
        int repositoryLength;
        int nameLength;
    };
    for (const Case c : { Case { 40, 10 }, Case { 300, 300 }, Case { 480, 400 }, Case { 480, 520 },
             Case { 480, 4000 }, Case { 2000, 9000 } }) {
        SCOPED_TRACE(testing::Message() << c.repositoryLength << " + " << c.nameLength);
        const QUuid id = QUuid::createUuid();
        QList<DeploymentEvent> events;
        constexpr int rows = 64;
        qsizetype counted = 0;
        for (int i = 0; i < rows; ++i) {
            const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            DeploymentEvent event = deploymentRecord(id, 1800000000,
                QString(c.repositoryLength - 3, u'r') + number, QStringLiteral("2"), DeploymentEvent::Source::daemon);
            event.tagsFrom = { QStringLiteral("1") };
            event.containerNames = { QString(c.nameLength - 3, u'n') + number };
            counted += sample_limits::storedBytes(event);
            events.append(event);
        }
        const qint64 before = tableBytes();
        runTask([](StatsStore* store, QList<DeploymentEvent> list) -> QCoro::Task<> {
            QFuture<void> saved = store->saveDeployments(list);
            co_await saved;
        }(m_store.get(), events));
        const qint64 grown = tableBytes() - before;
        // Within the interior pages and a page left partly empty.
        EXPECT_GE(counted, grown * 80 / 100) << "grown " << grown;
        EXPECT_LE(counted, grown + 4096) << "grown " << grown;
    }
}
