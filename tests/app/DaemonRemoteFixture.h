#pragma once

// The model against real collector daemons: a loopback sshd with the sudo
// accounts of scripts/test-env, a daemon folder of the test's own, stand-ins
// for docker and df that the collector runs, and a command runner around the
// shared SSH runner that can hold the answer of a history page until the
// test releases it, or stop the sshd after a history page.

#include "ModelFixture.h"

#include "daemon/DaemonFolder.h"
#include "support/SharedSshd.h"

#include <QCoroFuture>

#include <coroutine>

class DaemonRemoteFixture : public SharedSshd<ModelFixture> {
protected:
    DaemonRemoteFixture() { m_daemonService = &m_remote; }

    void SetUp() override
    {
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        for (const QString& account : SshdFixture::sudoAccounts())
            ASSERT_TRUE(SshdFixture::hasAccount(account)) << "run scripts/test-env as root: " << account.toStdString();
        writeTools();
    }

    void TearDown() override
    {
        m_holdHistory = false;
        releaseHistory();
        for (const QString& pid : daemon_test::collectorProcesses(m_folder.dir()))
            daemon_test::shell(QStringLiteral("kill -9 ") + pid);
        // A retention pass that an import started in the background ends
        // before its folder goes.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo::exists(m_folder.file(QStringLiteral("retention.lock"))) && waited.elapsed() < 30000)
            QThread::msleep(50);
    }

    static Server target(const char* account)
    {
        Server s = s_sshd->sudoServer(QString::fromLatin1(account));
        s.name = QString::fromLatin1(account);
        return s;
    }

    // The same server at the sshd's current port, with its current client key.
    static Server moved(Server server)
    {
        const Server fresh = s_sshd->sudoServer(server.username);
        server.hostname = fresh.hostname;
        server.port = fresh.port;
        server.authMethod = fresh.authMethod;
        return server;
    }

    static QString remote(const QString& command, const Server& server)
    {
        return runTask(SSHService::shared().execute(command, server, 120.0));
    }

    // One sample per second through the collector, with the stand-ins first
    // on PATH and the docker stand-in's image tag. The samples of one call
    // are taken side by side (each is one transaction of its own).
    void collect(const Server& server, qint64 from, int count, const QString& tag)
    {
        remote(QStringLiteral("PATH=%1:$PATH; TAG=%2; export PATH TAG; for t in $(seq %3 %4); do"
                              " sh %5/collect.sh once --at $t & done; wait")
                   .arg(m_tools.path(), tag)
                   .arg(from)
                   .arg(from + count - 1)
                   .arg(m_folder.dir()),
            server);
    }

    // One import pass, once the release of the previous one (a queued call)
    // has landed: else a normal pass is refused as already in flight.
    static DaemonImportOutcome importPass(AppViewModel& model, const Server& server, bool full)
    {
        settleUntil([&] { return model.daemonImportInFlight().isEmpty(); });
        return runTask(model.importDaemonData(server, full));
    }

    void fold(const Server& server) { remote(QStringLiteral("sh ") + m_folder.dir() + QStringLiteral("/retention.sh"), server); }

    void stopCollector()
    {
        for (const QString& pid : daemon_test::collectorProcesses(m_folder.dir()))
            daemon_test::shell(QStringLiteral("kill ") + pid);
    }

    // A daemon folder with the daemon's files and a database of `seconds`
    // generated samples (from `first` on, with a disk and a running container
    // each), owned by the account as an installed daemon's is.
    void generateDaemon(const char* account, qint64 first, qint64 seconds)
    {
        const QString dir = m_folder.dir();
        QDir().mkpath(dir);
        for (const QString& name : daemon_test::daemonFileNames)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), m_folder.file(name));
        daemon_test::shell(QStringLiteral("sqlite3 %1 < %2/schema.sql >/dev/null").arg(m_folder.db(), dir));
        daemon_test::sqlite(m_folder.db(),
            QStringLiteral("BEGIN; WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %2)"
                           " INSERT INTO system_metrics SELECT %1 + i, 1000 + i % 500, 8589934592, 4294967296, 4294967296,"
                           " 100, 50, 25, 107374182400, 53687091200, 86400 + i, 4 FROM s;"
                           " INSERT INTO disk_metrics SELECT ts, '/data', '/dev/vdb', 107374182400, 26843545600 FROM system_metrics;"
                           " INSERT INTO container_names(id, name) VALUES (1, 'api');"
                           " INSERT INTO container_metrics SELECT ts, 1, 1250, 104857600, 0, '1' FROM system_metrics; COMMIT;")
                .arg(first)
                .arg(seconds - 1));
        daemon_test::shell(QStringLiteral("chown -R %1 %2").arg(QLatin1String(account), dir));
    }

    qint64 storedSamples(const QUuid& id) { return storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ?"), id); }

    int heldHistoryPages() const { return int(m_heldHistory.size()); }

    void releaseHistory()
    {
        for (const auto& resume : std::exchange(m_heldHistory, {}))
            resume();
    }

    daemon_test::DaemonFolder m_folder { false };
    QTemporaryDir m_tools;
    // Set: the answer of each history page waits for releaseHistory().
    bool m_holdHistory = false;
    // Set: the sshd stops after this many history pages were answered.
    int m_stopSshdAfterPages = 0;
    int m_historyPages = 0;
    DalvernService m_remote { SSHService::shared(), remoteOptions() };

private:
    static void writeFile(const QString& path, const QByteArray& bytes, bool program = false)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther
            | (program ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther : QFile::Permissions()));
    }

    void writeTools()
    {
        daemon_test::openUp(m_tools.path());
        writeFile(m_tools.filePath(QStringLiteral("docker")),
            "#!/bin/sh\ncase $1 in\n"
            "ps) echo \"c1|api|registry.example.com/acme/api:${TAG:-1.0}|Up 2 hours|running\"\n"
            "    echo 'c2|worker|busybox:1.36|Exited (0) 1 hour ago|exited' ;;\n"
            "stats) echo 'api|12.50%|100MiB / 1GiB' ;;\n*) exit 1 ;;\nesac\n",
            true);
        writeFile(m_tools.filePath(QStringLiteral("df")),
            "#!/bin/sh\ncat <<'EOF'\nFilesystem     1024-blocks      Used Available Capacity Mounted on\n"
            "/dev/sda1         40581564  12683460  25807276      33% /\n"
            "/dev/sdb1        206291944 157442704  38346100      81% /data\nEOF\n",
            true);
    }

    DalvernService::Options remoteOptions()
    {
        DalvernService::Options options;
        options.remoteDir = m_folder.dir();
        options.dbPath = m_folder.db();
        options.runner = [this](QString command, Server server, std::optional<double> timeout,
                             std::optional<QByteArray> stdinData, qsizetype outputLimit) {
            return gatedRun(this, std::move(command), std::move(server), timeout, std::move(stdinData), outputLimit);
        };
        return options;
    }

    struct HistoryGate {
        DaemonRemoteFixture* fixture;
        bool await_ready() const noexcept { return !fixture->m_holdHistory; }
        void await_suspend(std::coroutine_handle<> handle) { fixture->m_heldHistory.append([handle] { handle.resume(); }); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<QString> gatedRun(DaemonRemoteFixture* fixture, QString command, Server server,
        std::optional<double> timeout, std::optional<QByteArray> stdinData, qsizetype outputLimit)
    {
        const bool historyPage = command.contains(QLatin1String("===NPROC==="));
        if (command == DalvernService::privilegeProbeCommand() && fixture->m_privilegeAnswers.contains(server.id))
            co_return fixture->m_privilegeAnswers.value(server.id);
        QString output = co_await SSHService::shared().execute(command, server, timeout, stdinData, std::nullopt, false,
            outputLimit);
        if (historyPage) {
            co_await HistoryGate { fixture };
            if (++fixture->m_historyPages == fixture->m_stopSshdAfterPages)
                s_sshd->stop();
        }
        co_return output;
    }

    QList<std::function<void()>> m_heldHistory;
};
