// Deployment import passes against a collector that records a change of one
// repository every second (the most its table holds), with the live poll's
// own records every 10 s beside them: the time of each pass of 16 pages of
// 1,000 records, pass after pass, and of a full re-import of them all. A
// pass's time stays flat as rows grow: each record meets only the rows near
// its own second.
//
//   build/bench/deployment-pages [passes, default 6]

#include "StoreBenchSupport.h"

#include "store/StatsStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace storebench;

namespace {

constexpr qint64 start = 1800000000;
constexpr int pagesPerPass = 16;
constexpr int pageRecords = 1000;
constexpr qint64 interval = 1;

DeploymentEvent record(const QUuid& server, qint64 second, DeploymentEvent::Source source)
{
    const QString from = QString::number((second + 1) % 2);
    const QString to = QString::number(second % 2);
    return { server, QDateTime::fromSecsSinceEpoch(second, Qt::UTC), QStringLiteral("registry.example.com/api"),
        { from }, { to }, { QStringLiteral("api") }, source };
}

// One pass: 16 pages from `cursor`, each saved with the live records of its
// seconds first. Answers the milliseconds.
double pass(StatsStore& store, const QUuid& server, qint64& cursor, bool live)
{
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < pagesPerPass; ++p) {
        QList<DeploymentEvent> page;
        for (qint64 s = cursor; s < cursor + pageRecords; ++s) {
            page.append(record(server, s, DeploymentEvent::Source::daemon));
            if (live && s % 10 == 0) {
                store.saveNewDeployments(server, { record(server, s + 3, DeploymentEvent::Source::live) }, interval,
                         QDateTime::fromSecsSinceEpoch(s - 7, Qt::UTC))
                    .waitForFinished();
            }
        }
        store.saveDaemonDeployments(server, page, cursor + pageRecords, interval).waitForFinished();
        cursor += pageRecords;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    QTemporaryDir dir;
    StatsStore store(dir.path() + QStringLiteral("/history.db"));
    const QUuid server = QUuid::createUuid();
    qint64 cursor = start;
    for (int n = 1; n <= passes; ++n) {
        const double ms = pass(store, server, cursor, true);
        printFigure(qPrintable(QStringLiteral("pass %1 (16,000 records, 1,600 live)").arg(n)), ms, "ms");
    }
    const qint64 rows = store.pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }).value_or(0);
    printFigure("rows stored", double(rows), "");
    qint64 again = start;
    double ms = 0;
    for (int n = 1; n <= passes; ++n)
        ms += pass(store, server, again, false);
    printFigure("full re-import of every record", ms, "ms");
    const qint64 after = store.pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }).value_or(0);
    printFigure("rows the re-import stored", double(after - rows), "");
    return 0;
}
