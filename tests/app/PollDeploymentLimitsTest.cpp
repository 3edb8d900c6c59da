// One poll's deployment events are bounded in bytes as the store writes
// them, whatever the server names: a server whose every image tag changes,
// each tag long, stores the first events in repository order that fit, and
// says so once.

#include "ModelFixture.h"

#include "model/JsonCoding.h"

#include <QCoroFuture>

namespace {

class PollDeploymentLimits : public ModelFixture {
protected:
    // `count` running containers, each of its own repository, whose long
    // tags all change from one round to the next.
    static QString docker(int count, int round)
    {
        QString lines;
        for (int i = 0; i < count; ++i) {
            const QString tag = QString(400, QChar(u'a' + round)) + QString::number(i);
            lines += QStringLiteral("id%1|c%1|r%1:").arg(i) + tag + QStringLiteral("|Up|running\n");
        }
        return lines;
    }

    struct Stored {
        qint64 events = 0;
        qint64 bytes = 0;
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
            SqliteStatement q = db.prepare(QStringLiteral(
                "SELECT image_repo, length(CAST(image_repo AS BLOB)) + length(CAST(tags_from AS BLOB))"
                " + length(CAST(tags_to AS BLOB)) + length(CAST(container_names AS BLOB))"
                " FROM deployments WHERE server_id = ? ORDER BY ts, image_repo"));
            q.bindAll(json::uuidText(id));
            while (q.step()) {
                ++result.events;
                result.repositories.append(q.text(0));
                result.bytes += q.int64(1);
            }
            return result;
        });
        co_return co_await rows;
    }
};

} // namespace

TEST_F(PollDeploymentLimits, OnePollStoresTheFirstEventsThatFitAndSaysSoOnce)
{
    const Server web = server(QStringLiteral("web"));
    saveServers({ web });
    auto model = makeModel();
    const auto poll = [&](int round) {
        m_fleet.outputs.insert(web.id, FakeFleet::output(5, 10, docker(200, round)));
        testing::internal::CaptureStdout();
        runTask(model->pollServer(web));
        return testing::internal::GetCapturedStdout();
    };

    poll(0); // primes the detection
    const std::string printed = poll(1);
    ASSERT_TRUE(settleUntil([&] { return stored(web.id).events > 0; }));
    const Stored first = stored(web.id);
    // Every running container the sample kept changed its tag, each event
    // over 800 bytes: far more than a poll keeps.
    QStringList repositories;
    for (const DockerContainer& container : model->latestStats().value(web.id).docker.containers)
        repositories.append(DeploymentEvent::parseImageReference(container.image).repository);
    std::sort(repositories.begin(), repositories.end());
    ASSERT_GT(repositories.size(), 100);
    EXPECT_LE(first.bytes, 64 * 1024);
    EXPECT_GT(first.bytes, 60 * 1024);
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
    EXPECT_LE(stored(web.id).bytes - first.bytes, 64 * 1024);
}
