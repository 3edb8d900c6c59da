// Which deployments are stored when one repository's tags change under the
// live poll, with or without a collector daemon sampling beside it: every
// change one path sees is kept, and a change both paths see is one row,
// whichever path stores it first. The poll runs on the model with canned
// collection output; the daemon's rows come from a canned daemon that samples
// the same tags at its own interval.

#include "ModelFixture.h"

#include "model/JsonCoding.h"

#include <QCoroFuture>

#include <optional>
#include <set>
#include <string>

namespace {

const QString repo = QStringLiteral("registry.example.com/api");

// The tag the repository's one container runs from second `at` on.
struct Change {
    qint64 at;
    const char* tag;
};
using Timeline = QList<Change>;

const Timeline oneDeploy { { 0, "1" }, { 95, "2" } };
// A deploy, its roll-back and the redeploy, 20 s apart.
const Timeline rollBackAndRedeploy { { 0, "1" }, { 95, "2" }, { 115, "1" }, { 135, "2" } };
// A deploy an hour into the desktop's two hours asleep (or its polls
// failing), from 600 to 7800.
constexpr qint64 gapFrom = 600;
constexpr qint64 gapTo = 7800;
const Timeline deployInTheGap { { 0, "1" }, { 3595, "2" } };
// ...then, just awake, a roll-back and the redeploy that a collector sampling
// every 300 s misses.
const Timeline deployInTheGapThenRollBackAndRedeploy { { 0, "1" }, { 3595, "2" }, { 7815, "1" }, { 7835, "2" } };

// The live polls between gapFrom and gapTo.
enum class Gap { none, asleep, failing };

// Which path stores its records first: the live poll (the daemon's are
// imported afterwards), the collector (imported before the live poll runs),
// or each as it sees a change (an import after each of the daemon's records).
enum class First { live, collector, inTurn };

class DeploymentRecords : public ModelFixture {
protected:
    DeploymentRecords() { m_fakeDaemons = true; }

    static QString tagAt(const Timeline& timeline, qint64 second)
    {
        QString tag;
        for (const Change& change : timeline)
            if (change.at <= second)
                tag = QLatin1String(change.tag);
        return tag;
    }

    static QString docker(const QString& tag)
    {
        return QStringLiteral("c00000000001|api|") + repo + QLatin1Char(':') + tag
            + QStringLiteral("|Up 5 seconds|running\n");
    }

    static QCoro::Task<QList<std::pair<qint64, std::string>>> rowsOf(StatsStore* store, QUuid id)
    {
        QFuture<QList<std::pair<qint64, std::string>>> read = store->pool().readAsync([id](SqliteConnection& db) {
            SqliteStatement statement
                = db.prepare(QStringLiteral("SELECT ts, source FROM deployments WHERE server_id = ? ORDER BY ts"));
            statement.bindAll(json::uuidText(id));
            QList<std::pair<qint64, std::string>> rows;
            while (statement.step())
                rows.append({ statement.int64(0), statement.text(1).toStdString() });
            return rows;
        });
        co_return co_await read;
    }

    DaemonImportOutcome pass(AppViewModel& model, const Server& s, bool full = false)
    {
        testing::internal::CaptureStdout();
        const DaemonImportOutcome outcome = runTask(model.importDaemonData(s, full));
        testing::internal::GetCapturedStdout();
        settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
        return outcome;
    }
};

} // namespace

TEST_F(DeploymentRecords, EveryChangeOfOnePathIsKeptAndOneSeenByBothIsOneRow)
{
    struct Case {
        const char* what;
        double poll;
        std::optional<qint64> collector;
        const Timeline& tags;
        First first;
        qsizetype rows;
        Gap gap = Gap::none;
        // How far the server's clock (the daemon's records) is off the desktop's.
        qint64 serverClock = 0;
    };
    const Case cases[] = {
        // Without a collector nothing is matched: each change the poll sees is a row.
        { "1, 2, 1, 2; live only; 10 s", 10, std::nullopt, rollBackAndRedeploy, First::live, 3 },
        { "1, 2, 1, 2; live only; 30 s (polls at 90 and 120 both see 1)", 30, std::nullopt, rollBackAndRedeploy,
            First::live, 1 },
        { "1, 2; live only; 10 s", 10, std::nullopt, oneDeploy, First::live, 1 },
        // The collector's one record (1 to 2, at 300) stands for one of the
        // poll's two changes to 2, whichever comes first.
        { "1, 2, 1, 2; collector 300 s; 10 s; live first", 10, 300, rollBackAndRedeploy, First::live, 3 },
        { "1, 2, 1, 2; collector 300 s; 10 s; collector first", 10, 300, rollBackAndRedeploy, First::collector, 3 },
        // Both see all three changes: each record stands for one of the other's.
        { "1, 2, 1, 2; collector 20 s; 10 s; live first", 10, 20, rollBackAndRedeploy, First::live, 3 },
        { "1, 2, 1, 2; collector 20 s; 10 s; collector first", 10, 20, rollBackAndRedeploy, First::collector, 3 },
        { "1, 2, 1, 2; collector 20 s; 10 s; in turn", 10, 20, rollBackAndRedeploy, First::inTurn, 3 },
        // The daemon sees all three, the poll only the last.
        { "1, 2, 1, 2; collector 20 s; 60 s; live first", 60, 20, rollBackAndRedeploy, First::live, 3 },
        // Daemon records in passes of their own, never matched with each
        // other; the poll's one change is the last of them.
        { "1, 2, 1, 2; collector 20 s; 300 s; in turn", 300, 20, rollBackAndRedeploy, First::inTurn, 3 },
        { "1, 2; collector 60 s; 10 s; collector first", 10, 60, oneDeploy, First::collector, 1 },
        { "1, 2; collector 60 s; 10 s; live first", 10, 60, oneDeploy, First::live, 1 },
        { "1, 2; collector 300 s; 10 s; in turn", 10, 300, oneDeploy, First::inTurn, 1 },
        // The live poll learns of a change at its first poll after it: two
        // hours after the collector's record, it is the same deployment.
        { "1, 2; collector 60 s; 10 s; asleep two hours; collector first", 10, 60, deployInTheGap, First::collector, 1,
            Gap::asleep },
        { "1, 2; collector 60 s; 10 s; asleep two hours; live first", 10, 60, deployInTheGap, First::live, 1,
            Gap::asleep },
        { "1, 2; collector 60 s; 10 s; polls failing two hours; live first", 10, 60, deployInTheGap, First::live, 1,
            Gap::failing },
        { "1, 2; collector 60 s; 10 s; polls failing two hours; collector first", 10, 60, deployInTheGap,
            First::collector, 1, Gap::failing },
        // Awake, the live poll sees the roll-back and the redeploy alone.
        { "1, 2, 1, 2; collector 300 s; 10 s; asleep, then a roll-back seen live only; live first", 10, 300,
            deployInTheGapThenRollBackAndRedeploy, First::live, 3, Gap::asleep },
        { "1, 2, 1, 2; collector 300 s; 10 s; asleep, then a roll-back seen live only; collector first", 10, 300,
            deployInTheGapThenRollBackAndRedeploy, First::collector, 3, Gap::asleep },
        { "1, 2, 1, 2; live only; 10 s; asleep, then a roll-back", 10, std::nullopt,
            deployInTheGapThenRollBackAndRedeploy, First::live, 3, Gap::asleep },
        // The server's clock a minute off the desktop's, both sampling every 10 s.
        { "1, 2; collector 10 s; 10 s; server a minute ahead; live first", 10, 10, oneDeploy, First::live, 1, Gap::none,
            60 },
        { "1, 2; collector 10 s; 10 s; server a minute ahead; collector first", 10, 10, oneDeploy, First::collector, 1,
            Gap::none, 60 },
        { "1, 2; collector 10 s; 10 s; server a minute behind; live first", 10, 10, oneDeploy, First::live, 1,
            Gap::none, -60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 end = c.gap == Gap::none ? 300 : gapTo + 300;
        const Server web = server(QStringLiteral("web"), c.poll);
        const QUuid id = web.id;
        saveServers({ web });
        if (c.collector) {
            m_daemons.versions.insert(id, QStringLiteral("7"));
            m_daemons.intervals.insert(id, *c.collector);
        }
        auto model = makeModel();
        model->openServerHistory(web);
        settle();
        // As the daemon sync does 5 s after start.
        runTask(model->refreshDaemonStatus(web));

        const qint64 start = m_clock.wallNow().toSecsSinceEpoch();
        qint64 clock = 0;
        const auto moveTo = [&](qint64 second) {
            m_clock.advance(double(second - clock));
            clock = second;
        };
        std::optional<QString> daemonTag;
        // A daemon sample: true when it recorded a deployment.
        const auto sample = [&](qint64 second) {
            const QString tag = tagAt(c.tags, second);
            m_daemons.sampleSeconds.append(start + second + c.serverClock);
            const bool changed = daemonTag && *daemonTag != tag;
            if (changed)
                m_daemons.deployments.append({ start + second + c.serverClock, repo, tag });
            daemonTag = tag;
            return changed;
        };
        const auto poll = [&](qint64 second) {
            moveTo(second);
            if (c.gap == Gap::failing && second >= gapFrom && second < gapTo)
                m_fleet.outputs.remove(id);
            else
                m_fleet.outputs.insert(id, FakeFleet::output(20, 40, docker(tagAt(c.tags, second))));
            runTask(model->pollServer(web));
            m_store->pool().waitForDone();
            settle();
        };
        const auto daemonSamples = [&](qint64 second) { return c.collector && second % *c.collector == 0; };
        const auto polls = [&](qint64 second) {
            return second % qint64(c.poll) == 0 && !(c.gap == Gap::asleep && second >= gapFrom && second < gapTo);
        };

        if (c.first == First::collector) {
            for (qint64 s = 0; s <= end; ++s)
                if (daemonSamples(s))
                    sample(s);
            pass(*model, web);
        }
        for (qint64 s = 0; s <= end; ++s) {
            if (c.first != First::collector && daemonSamples(s) && sample(s) && c.first == First::inTurn) {
                moveTo(s);
                pass(*model, web);
            }
            if (polls(s))
                poll(s);
        }
        if (c.first == First::live && c.collector)
            pass(*model, web);

        const QList<std::pair<qint64, std::string>> rows = runTask(rowsOf(m_store.get(), id));
        EXPECT_EQ(rows.size(), c.rows) << testing::PrintToString(rows);
        // The charts show what was stored, each once.
        std::multiset<qint64> shown;
        for (const DeploymentEvent& event : model->deploymentEvents().value(id))
            shown.insert(event.timestamp.toSecsSinceEpoch());
        std::multiset<qint64> stored;
        for (const auto& [second, source] : rows)
            stored.insert(second);
        EXPECT_EQ(shown, stored);
        // A full re-import reads every daemon record again: each is stored
        // or stood for already.
        if (c.collector) {
            EXPECT_EQ(pass(*model, web, true).importedDeployments, 0);
            EXPECT_EQ(runTask(rowsOf(m_store.get(), id)), rows);
        }

        model.reset();
        m_daemons = FakeDaemonHost();
    }
}
