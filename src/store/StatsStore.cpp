#include "store/StatsStore.h"

#include "model/DataFolder.h"
#include "model/TerminalText.h"
#include "store/Migrations.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int readerConnections = 4;

// The database and its -wal and -shm files must never exist with wider
// permissions, not even for a moment: create them under umask 077.
class PrivateFileMode {
public:
    PrivateFileMode() : m_previous(::umask(077)) {}
    ~PrivateFileMode() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

StatsStore& StatsStore::shared()
{
    static StatsStore* const instance = [] {
        try {
            auto* store = new StatsStore(defaultPath());
            if (auto* app = QCoreApplication::instance()) {
                // Samples still buffered when the application quits are written.
                QObject::connect(app, &QCoreApplication::aboutToQuit, app, [store] { store->shutDown(); });
            }
            return store;
        } catch (const std::exception& error) {
            qFatal("Failed to initialize StatsStore: %s", qUtf8Printable(terminal::sanitized(QString::fromUtf8(error.what()))));
        }
    }();
    return *instance;
}

QString StatsStore::defaultPath()
{
    return DataFolder::defaultPath() + QStringLiteral("/history.db");
}

std::optional<qint64> StatsStore::volumeAvailableCapacity(const QString& folder)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        throw StoreError(QString::fromLocal8Bit(std::strerror(errno)));
    if (info.f_frsize == 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

double StatsStore::systemClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void StatsStore::prepareDatabase(SqliteConnection& db)
{
    // Before anything else: a new file is created in incremental auto-vacuum
    // mode, so maintenance can hand freed pages back in short batches; an
    // older file changes over at its next VACUUM.
    db.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
    db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    db.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    db.exec(QStringLiteral("PRAGMA cache_size = -20000"));
}

StatsStore::StatsStore(const QString& path, CapacityFunction availableCapacity, Clock clock)
    : m_storagePath(path), m_availableCapacity(std::move(availableCapacity)), m_clock(std::move(clock))
{
    m_flushThread.setMaxThreadCount(1);
    m_tasks.setMaxThreadCount(4);
    const QString folder = QFileInfo(path).absolutePath();
    if (!DataFolder::ensure(folder))
        throw StoreError(QStringLiteral("Could not create the folder ") + folder);
    {
        PrivateFileMode privateFiles;
        m_pool = std::make_unique<ConnectionPool>(path, readerConnections, prepareDatabase);
        const qint64 now = qint64(m_clock());
        m_pool->write([now](SqliteConnection& db) { migrations::migrate(db, now); });
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

StatsStore::~StatsStore()
{
    shutDown();
}

void StatsStore::shutDown()
{
    {
        std::lock_guard guard(m_wakeLock);
        m_closing = true;
    }
    m_wake.notify_all();
    m_tasks.waitForDone();
    m_flushThread.waitForDone();
    flush();
    m_pool->waitForDone();
    try {
        // Waits for readers (busy timeout); reports, rather than fails, when
        // one still holds the log.
        const std::optional<qint64> busy = m_pool->write([](SqliteConnection& db) {
            return db.queryInt64(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        });
        if (busy.value_or(0) != 0)
            storelog::line(QStringLiteral("StatsStore checkpoint incomplete: the log is still in use"));
    } catch (const std::exception& error) {
        storelog::line(QStringLiteral("StatsStore checkpoint failed: ") + QString::fromUtf8(error.what()));
    }
}

void StatsStore::waitForBackgroundWork()
{
    m_flushThread.waitForDone();
    m_tasks.waitForDone();
    m_pool->waitForDone();
}
