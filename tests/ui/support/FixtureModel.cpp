#include "FixtureModel.h"

#include "ModelTestAccess.h"
#include "ssh/SSHService.h"
#include "support/AlertDoubles.h"
#include "support/RunTask.h"

#include <QFuture>
#include <QtConcurrent>

#include <cmath>
#include <stdexcept>

namespace {

DalvernService::Options daemonOptions(const QString& folder)
{
    DalvernService::Options options;
    if (!folder.isEmpty()) {
        options.remoteDir = folder;
        options.dbPath = folder + QStringLiteral("/stats.db");
    }
    return options;
}

const QDateTime fixtureStart = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC); // 2027-01-15 08:00 UTC

} // namespace

// --- Canned output -------------------------------------------------------------

StatsCollector::CommandRunner CannedFleet::runner()
{
    return [this](QString command, Server server) { return run(this, command, server); };
}

QString CannedFleet::output(double cpu, double memoryPercent, double diskPercent)
{
    const double used = 40.0 * diskPercent / 100;
    return QStringLiteral("===CPU===\n%1\n4\n===MEM===\n8000 %2 %3 %4\n===DISK===\n"
                          "/dev/sda1 / 40.0G %5G %6G %7%\n===UPTIME===\nup 12 days\n===LOAD===\n"
                          "0.42 0.38 0.31\n===DOCKER===\n===END===\n")
        .arg(cpu)
        .arg(8000 * memoryPercent / 100)
        .arg(8000 - 8000 * memoryPercent / 100)
        .arg(memoryPercent)
        .arg(used, 0, 'f', 1)
        .arg(40.0 - used, 0, 'f', 1)
        .arg(diskPercent, 0, 'f', 1);
}

QCoro::Task<QString> CannedFleet::run(CannedFleet* fleet, QString command, Server server)
{
    const bool collection = command.contains(QLatin1String("===CPU==="));
    if (collection)
        fleet->runs[server.id] += 1;
    if (fleet->refusedHostKeys.contains(server.id) || fleet->revokedHostKeys.contains(server.id)) {
        const QString name = QStringLiteral("[%1]:%2").arg(server.hostname).arg(server.port);
        const HostKeyChange::Verdict verdict = fleet->revokedHostKeys.contains(server.id) ? HostKeyChange::Verdict::revoked
                                                                                         : HostKeyChange::Verdict::changed;
        throw SSHError::commandFailed(255, QString(),
            QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
                           "Host key for %1 has changed and you have requested strict checking.\r\n"
                           "Host key verification failed.\r\n")
                .arg(name),
            HostKeyChange { HostKeyChange::Hop::target, name, QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5"), verdict });
    }
    if (!fleet->outputs.contains(server.id))
        throw std::runtime_error(fleet->failures.value(server.id, QStringLiteral("Command failed (exit 255): ssh: connect to host refused")).toStdString());
    co_return collection ? fleet->outputs.value(server.id) : QStringLiteral("42");
}

QList<Server> StandardFleet::all() const
{
    return { healthy, warningAlertsOff, critical, errorWithOlderSample, neverPolled, disabled, snoozed, warming,
        recovering, outdatedDaemon, orphan, unreachable };
}

// --- The model -------------------------------------------------------------------

FixtureModel::FixtureModel(Persistence persistence)
    : FixtureModel(Options { false, persistence })
{
}

FixtureModel::FixtureModel(Options options)
    : m_clock(fixtureStart)
    , m_alertService(std::make_unique<RecordingNotifications>(&m_notifications), [this] { return m_clock.wallNow(); })
    , m_sound(std::make_unique<SilentSoundOutput>(), AlertSoundPlayer::defaultSoundPath())
    , m_dalvern(SSHService::shared(), daemonOptions(options.daemonFolder))
{
    AppViewModel::Services services;
    services.persistence = &m_persistence;
    services.alertService = &m_alertService;
    services.alertStates = &m_alertStates;
    services.soundPlayer = &m_sound;
    services.dalvern = &m_dalvern;
    services.commandRunner = m_fleet.runner();
    services.clock = &m_clock;
    services.reachability = &m_reachability;
    if (options.usesKeychain)
        services.savePasswords = &SSHPasswords::save;
    else
        services.savePasswords = [](SSHPasswords, QUuid) -> QCoro::Task<> { co_return; };
    ManualClock* clock = &m_clock;
    services.historyQuery = [this, clock](QUuid id, QDateTime from, QDateTime to, int maxPoints) {
        if (m_historyQuery)
            return m_historyQuery(id, from, to, maxPoints);
        // A server that was never polled has no history either.
        QList<ServerStats> inWindow;
        if (!m_historyWithoutPolls.contains(id) && (!m_model || !m_model->latestStats().contains(id)))
            return QtFuture::makeReadyFuture(inWindow);
        for (const ServerStats& sample : weekOfHistory(id, clock->wallNow()))
            if (sample.timestamp >= from && sample.timestamp <= to)
                inWindow.append(sample);
        return QtFuture::makeReadyFuture(inWindow);
    };
    const bool persists = options.persistence == Persistence::on;
    if (persists) {
        m_store = std::make_unique<StatsStore>(m_dir.path() + QStringLiteral("/history.db"));
        services.store = m_store.get();
    }
    m_model = std::make_unique<AppViewModel>(persists, services);
}

FixtureModel::~FixtureModel()
{
    m_model.reset();
    m_store.reset();
}

Server FixtureModel::makeServer(const QString& name, std::optional<QUuid> groupId) const
{
    Server server = Server::makeNew();
    server.name = name;
    server.hostname = name + QStringLiteral(".example.net");
    server.groupId = groupId;
    server.pollingInterval = 30;
    return server;
}

Server FixtureModel::addServer(Server server)
{
    runTask(m_model->saveServer(server, {}));
    return server;
}

ServerGroup FixtureModel::addGroup(const QString& name, qint64 sortOrder)
{
    const ServerGroup group { QUuid::createUuid(), name, sortOrder };
    m_model->addGroup(group);
    return group;
}

void FixtureModel::poll(const Server& server, std::optional<QString> output)
{
    if (output)
        m_fleet.outputs.insert(server.id, *output);
    else
        m_fleet.outputs.remove(server.id);
    runTask(m_model->pollServer(server));
}

void FixtureModel::pollFailing(const Server& server, const QString& error)
{
    m_fleet.failures.insert(server.id, error);
    poll(server, std::nullopt);
    m_fleet.failures.remove(server.id);
}

void FixtureModel::pollRefusingHostKey(const Server& server, bool revoked)
{
    QSet<QUuid>& refused = revoked ? m_fleet.revokedHostKeys : m_fleet.refusedHostKeys;
    refused.insert(server.id);
    poll(server, std::nullopt);
    refused.remove(server.id);
}

StandardFleet FixtureModel::populate()
{
    StandardFleet f;
    f.production = addGroup(QStringLiteral("Production"), 0);
    f.staging = addGroup(QStringLiteral("Staging"), 1);
    f.empty = addGroup(QStringLiteral("Empty"), 2);

    f.healthy = addServer(makeServer(QStringLiteral("web-1"), f.production.id));
    Server web2 = makeServer(QStringLiteral("web-2"), f.production.id);
    web2.alertsEnabled = false;
    f.warningAlertsOff = addServer(web2);
    Server db = makeServer(QStringLiteral("db-1"), f.production.id);
    db.thresholds.warmupSeconds = 0;
    db.customCommands.append({ QUuid::createUuid(), QStringLiteral("Queue depth"), QStringLiteral("queue-depth"),
        OutputFormat::numeric, 10.0, ThresholdOperator::greaterThan });
    f.critical = addServer(db);
    f.errorWithOlderSample = addServer(makeServer(QStringLiteral("cache-1"), f.staging.id));
    f.neverPolled = addServer(makeServer(QStringLiteral("new-box"), f.staging.id));
    f.disabled = addServer(makeServer(QStringLiteral("old-vm")));
    f.snoozed = addServer(makeServer(QStringLiteral("batch-1")));
    f.warming = addServer(makeServer(QStringLiteral("queue-1")));
    Server api = makeServer(QStringLiteral("api-1"));
    api.thresholds.warmupSeconds = 0;
    api.thresholds.recoverySeconds = 600;
    f.recovering = addServer(api);
    f.outdatedDaemon = addServer(makeServer(QStringLiteral("edge-1")));
    f.orphan = addServer(makeServer(QStringLiteral("orphan-1"), QUuid::createUuid()));
    f.unreachable = addServer(makeServer(QStringLiteral("vpn-gw")));

    // Alerts first, oldest first, so the list shows a spread of times.
    poll(f.recovering, CannedFleet::output(93.4, 48));
    m_clock.advance(600);
    poll(f.critical, CannedFleet::output(96.5, 91.2, 97.0));
    m_clock.advance(240);
    poll(f.recovering, CannedFleet::output(21.0, 47));

    poll(f.healthy, CannedFleet::output(23.4, 41.0));
    poll(f.warningAlertsOff, CannedFleet::output(74.2, 52.0));
    poll(f.errorWithOlderSample, CannedFleet::output(12.0, 30.0));
    poll(f.disabled, CannedFleet::output(5.0, 18.0));
    poll(f.snoozed, CannedFleet::output(88.0, 35.0));
    poll(f.outdatedDaemon, CannedFleet::output(8.0, 22.0));
    poll(f.orphan, CannedFleet::output(31.0, 44.0));
    poll(f.warming, CannedFleet::output(81.0, 39.0));

    m_clock.advance(60);
    poll(f.errorWithOlderSample, std::nullopt);
    poll(f.unreachable, std::nullopt);
    Server off = f.disabled;
    off.isEnabled = false;
    m_model->updateServer(off);
    f.disabled = off;
    m_model->snooze(f.snoozed.id, SnoozeDuration::hours2);

    AppViewModelTestAccess::setDaemonStatus(*m_model, f.outdatedDaemon.id,
        DalvernStatus::installed(QStringLiteral("7"), m_clock.wallNow()));
    AppViewModelTestAccess::setDaemonStatus(*m_model, f.healthy.id,
        DalvernStatus::installed(DalvernService::currentVersion, m_clock.wallNow()));
    AppViewModelTestAccess::addAlert(*m_model,
        MonitorAlert::raise(f.errorWithOlderSample.id, f.errorWithOlderSample.name, AlertSeverity::warning,
            AlertCategory::connectivity, QStringLiteral("Unable to reach server"), m_clock.wallNow()));
    m_clock.advance(30);
    AppViewModelTestAccess::addAlert(*m_model,
        MonitorAlert::raise(f.healthy.id, f.healthy.name, AlertSeverity::warning, AlertCategory::docker,
            QStringLiteral("Container api restarted 3 times in 10 minutes"), m_clock.wallNow()));

    // The two oldest alerts have been read.
    const QList<MonitorAlert>& alerts = m_model->alerts();
    for (qsizetype i = alerts.size() - 2; i < alerts.size(); ++i)
        if (i >= 0)
            m_model->markAlertRead(alerts[i].id);

    m_clock.advance(270);
    return f;
}

void FixtureModel::generate(int count, int groupCount)
{
    QList<ServerGroup> groups;
    for (int g = 0; g < groupCount; ++g)
        groups.append(addGroup(QStringLiteral("Region %1").arg(g + 1), g));
    QList<Server> servers;
    for (int i = 0; i < count; ++i) {
        // Every fifth server is ungrouped; the others go round the groups.
        const std::optional<QUuid> group
            = i % 5 == 4 || groups.isEmpty() ? std::nullopt : std::optional<QUuid>(groups[(i - i / 5) % groups.size()].id);
        Server server = makeServer(QStringLiteral("node-%1").arg(i + 1, 3, 10, QLatin1Char('0')), group);
        server.thresholds.warmupSeconds = 0;
        servers.append(server);
    }
    AppViewModelTestAccess::appendServers(*m_model, servers);
    for (int i = 0; i < servers.size(); ++i) {
        const bool hot = i % 3 == 0;
        const double cpu = hot ? 91.0 + i % 9 : 10.0 + i % 50;
        const double memory = hot ? 92.0 : 20.0 + i % 40;
        poll(servers[i], CannedFleet::output(cpu, memory));
        m_clock.advance(1);
    }
}

QList<ServerStats> FixtureModel::weekOfHistory(const QUuid& serverId, const QDateTime& now)
{
    QList<ServerStats> samples;
    const qint64 step = 300;
    const qint64 end = now.toSecsSinceEpoch() / step * step;
    const qint64 start = end - 7 * 86400;
    const qint64 gapEnd = end - 86400;
    const qint64 gapStart = gapEnd - 6 * 3600;
    for (qint64 t = start; t <= end; t += step) {
        if (t > gapStart && t < gapEnd)
            continue;
        ServerStats sample;
        sample.id = QUuid::createUuid();
        sample.serverId = serverId;
        sample.timestamp = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
        const double phase = double(t % 86400) / 86400.0;
        sample.cpu = { 30 + 25 * std::sin(phase * 6.283), 4 };
        sample.memory = { 8000, 3600 + 800 * std::cos(phase * 6.283), 4400, 45 + 10 * std::cos(phase * 6.283) };
        sample.uptime = QStringLiteral("up 12 days");
        sample.source = StatsSource::live;
        samples.append(sample);
    }
    return samples;
}
