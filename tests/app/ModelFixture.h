#pragma once

// An application model wired to test doubles at its edges: a manual clock and
// reachability, canned SSH output per server, a recording notification
// center, a silent sound output, and a real history store and data folder in
// a temporary folder.

#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/AlertStateTracker.h"
#include "app/AppViewModel.h"
#include "FakeDaemonHost.h"
#include "app/Reachability.h"
#include "daemon/DalvernService.h"
#include "model/PersistenceService.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"
#include "support/AlertDoubles.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <stdexcept>

// Canned collection output per server; a server without output fails its runs.
class FakeFleet {
public:
    QHash<QUuid, QString> outputs;
    QHash<QUuid, int> scriptRuns;
    // Runs started and not yet ended, per server, and the most of one server at once.
    QHash<QUuid, int> runsUnderWay;
    int peakRunsUnderWay = 0;
    QList<QString> customCommandsRun;
    // While set, every run (or every custom-command run) waits until release() is called.
    bool holdRuns = false;
    bool holdCustomCommands = false;

    StatsCollector::CommandRunner runner()
    {
        return [this](QString command, Server server) { return run(this, command, server); };
    }

    void release()
    {
        holdRuns = false;
        holdCustomCommands = false;
        for (const auto& resume : std::exchange(m_held, {}))
            resume();
    }

    static QString output(double cpu, double memoryPercent, const QString& docker = QString())
    {
        return QStringLiteral("===CPU===\n%1\n4\n===MEM===\n8000 %2 %3 %4\n===DISK===\n"
                              "/dev/sda1 / 40.0G 10.0G 30.0G 25.0%\n===UPTIME===\nup 3 days\n===LOAD===\n"
                              "0.10 0.20 0.30\n===DOCKER===\n%5===END===\n")
            .arg(cpu)
            .arg(8000 * memoryPercent / 100)
            .arg(8000 - 8000 * memoryPercent / 100)
            .arg(memoryPercent)
            .arg(docker);
    }

private:
    struct Gate {
        FakeFleet* fleet;
        bool isCustomCommand;
        bool await_ready() const noexcept { return !fleet->holdRuns && !(isCustomCommand && fleet->holdCustomCommands); }
        void await_suspend(std::coroutine_handle<> handle) { fleet->m_held.append([handle] { handle.resume(); }); }
        void await_resume() const noexcept {}
    };

    struct UnderWay {
        FakeFleet* fleet;
        QUuid id;
        UnderWay(FakeFleet* f, QUuid serverId) : fleet(f), id(serverId)
        {
            fleet->peakRunsUnderWay = std::max(fleet->peakRunsUnderWay, ++fleet->runsUnderWay[id]);
        }
        ~UnderWay() { --fleet->runsUnderWay[id]; }
    };

    static QCoro::Task<QString> run(FakeFleet* fleet, QString command, Server server)
    {
        const UnderWay underWay(fleet, server.id);
        co_await Gate { fleet, !command.contains(QLatin1String("===CPU===")) };
        if (command.contains(QLatin1String("===CPU===")))
            fleet->scriptRuns[server.id] += 1;
        else
            fleet->customCommandsRun.append(command);
        if (!fleet->outputs.contains(server.id))
            throw std::runtime_error("Command failed (exit 255): ssh: connect to host refused");
        co_return command.contains(QLatin1String("===CPU===")) ? fleet->outputs.value(server.id).trimmed()
                                                                : QStringLiteral("42");
    }

    QList<std::function<void()>> m_held;
};

class ModelFixture : public ::testing::Test {
protected:
    void writeDataFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static Server server(const QString& name, double interval = 30)
    {
        Server s = Server::makeNew();
        s.name = name;
        s.hostname = name + QStringLiteral(".example.net");
        s.pollingInterval = interval;
        return s;
    }

    void saveServers(const QList<Server>& servers) { m_persistence.saveServers(servers); }

    // A saved server whose canned CPU figure (95 %) is over both its levels
    // at once, with no warm-up: its first poll raises a critical alert.
    Server hotServer()
    {
        Server hot = server(QStringLiteral("hot"), 30);
        hot.thresholds.cpuWarning = 50;
        hot.thresholds.cpuCritical = 80;
        hot.thresholds.warmupSeconds = 0;
        saveServers({ hot });
        m_fleet.outputs.insert(hot.id, FakeFleet::output(95, 10));
        return hot;
    }

    std::unique_ptr<AppViewModel> makeModel(bool persistsData = true)
    {
        AppViewModel::Services services;
        services.persistence = &m_persistence;
        services.store = m_store.get();
        services.alertService = &m_alertService;
        services.alertStates = &m_alertStates;
        services.soundPlayer = &m_sound;
        services.dalvern = m_daemonService ? m_daemonService : &m_dalvern;
        services.commandRunner = m_realSsh ? sharedRunner() : m_fleet.runner();
        services.clock = &m_clock;
        services.reachability = &m_reachability;
        if (m_realSsh)
            services.savePasswords = &SSHPasswords::save;
        else
            services.savePasswords = [this](SSHPasswords passwords, QUuid id) { return savePasswords(this, passwords, id); };
        services.historyQuery = m_historyQuery;
        return std::make_unique<AppViewModel>(persistsData, services);
    }

    static StatsCollector::CommandRunner sharedRunner()
    {
        return [](QString command, Server server) { return SSHService::shared().execute(command, server); };
    }

    DalvernService::Options daemonOptions()
    {
        DalvernService::Options options;
        options.runner = daemonRunner();
        return options;
    }

    DalvernService::CommandRunner daemonRunner()
    {
        return [this](QString command, Server server, std::optional<double> timeout, std::optional<QByteArray> stdinData,
                   qsizetype outputLimit) {
            return runDaemonCommand(this, std::move(command), std::move(server), timeout, std::move(stdinData), outputLimit);
        };
    }

    static QCoro::Task<QString> runDaemonCommand(ModelFixture* fixture, QString command, Server server,
        std::optional<double> timeout, std::optional<QByteArray> stdinData, qsizetype outputLimit)
    {
        if (fixture->m_fakeDaemons)
            co_return co_await FakeDaemonHost::run(&fixture->m_daemons, command, server.id);
        if (command == DalvernService::privilegeProbeCommand() && fixture->m_privilegeAnswers.contains(server.id))
            co_return fixture->m_privilegeAnswers.value(server.id);
        co_return co_await SSHService::shared().execute(command, server, timeout, stdinData, std::nullopt, false,
            outputLimit);
    }

    static QCoro::Task<> savePasswords(ModelFixture* fixture, SSHPasswords passwords, QUuid id)
    {
        if (fixture->m_keychainFails)
            throw std::runtime_error("The keychain refused");
        fixture->m_savedPasswords.append({ id, passwords });
        co_return;
    }

    // Lets queued work (task starts, reachability updates) run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Runs the event loop until the condition holds (store work finishes on
    // worker threads); gives up after a few seconds.
    template <typename Condition>
    static bool settleUntil(Condition condition, int seconds = 5)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition() && elapsed.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return condition();
    }

    // Rows of one server in the history store.
    qint64 storeCount(const QString& sql, const QUuid& serverId)
    {
        return runTask(countRows(m_store.get(), sql, serverId));
    }

    static QCoro::Task<qint64> countRows(StatsStore* store, QString sql, QUuid serverId)
    {
        QFuture<qint64> read = store->pool().readAsync([sql, serverId](SqliteConnection& db) {
            return db.queryInt64(sql, serverId.toString(QUuid::WithoutBraces).toUpper()).value_or(-1);
        });
        co_return co_await read;
    }

    QTemporaryDir m_dir;
    PersistenceService m_persistence { m_dir.path() };
    std::unique_ptr<StatsStore> m_store = std::make_unique<StatsStore>(m_dir.path() + QStringLiteral("/history.db"));
    ManualClock m_clock { QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC) };
    ManualReachability m_reachability;
    QList<NotificationRequest> m_notifications;
    AlertService m_alertService { std::make_unique<RecordingNotifications>(&m_notifications) };
    AlertStateTracker m_alertStates;
    int m_soundStarts = 0;
    AlertSoundPlayer m_sound { std::make_unique<SilentSoundOutput>(&m_soundStarts), AlertSoundPlayer::defaultSoundPath() };
    // The privilege probe's answer per server; every other daemon command,
    // and the probe of a server without an answer, goes to the SSH runner...
    QHash<QUuid, QString> m_privilegeAnswers;
    // ...unless the canned daemons answer every daemon command.
    bool m_fakeDaemons = false;
    FakeDaemonHost m_daemons;
    // Another daemon service for the model (a daemon folder of a test's own).
    DalvernService* m_daemonService = nullptr;
    DalvernService m_dalvern { SSHService::shared(), daemonOptions() };
    FakeFleet m_fleet;
    bool m_realSsh = false; // the shared SSH runner and the real keychain instead
    bool m_keychainFails = false;
    QList<std::pair<QUuid, SSHPasswords>> m_savedPasswords;
    std::function<QFuture<QList<ServerStats>>(QUuid, QDateTime, QDateTime, int)> m_historyQuery;
};
