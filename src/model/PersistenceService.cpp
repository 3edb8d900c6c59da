/*
 * Stores servers, groups, settings and alerts as separate JSON files and reads them back. A saver
 * encodes its whole value before it touches the disk, then goes through writeFile(), which
 * replaces the target by way of a QSaveFile. load() reads each file by itself and notes those that
 * failed in m_unreadableFiles; a later write to such a path first copies the old content aside.
 * That protection works only when load() has run before the first save.
 */
#include "model/PersistenceService.h"

#include "model/DataFolder.h"
#include "model/JsonCoding.h"
#include "model/TerminalText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PersistenceService& PersistenceService::shared()
{
    static PersistenceService instance;
    return instance;
}

PersistenceService::PersistenceService(std::optional<QString> customDataDirectory)
    : m_customDataDirectory(std::move(customDataDirectory))
{
}

QString PersistenceService::dataDirectory() const
{
    if (m_customDataDirectory)
        return *m_customDataDirectory;
    const QString path = DataFolder::defaultPath();
    DataFolder::ensure(path); // a failure shows up in the write that follows
    return path;
}

namespace {

template <typename T>
JsonNode arrayOf(const QList<T>& values)
{
    return json::fromList(values, [](const T& value) { return value.toJson(); });
}

} // namespace

void PersistenceService::saveServers(const QList<Server>& servers)
{
    saveJson(arrayOf(servers), serversFile);
}

void PersistenceService::saveServerGroups(const QList<ServerGroup>& groups)
{
    saveJson(arrayOf(groups), groupsFile);
}

void PersistenceService::saveSettings(const AppSettings& settings)
{
    saveJson(settings.toJson(), settingsFile, UnchangedContent::keep);
}

void PersistenceService::saveAlerts(const QList<MonitorAlert>& alerts)
{
    saveJson(arrayOf(alerts), alertsFile);
}

void PersistenceService::saveJson(const JsonNode& node, const QString& name, UnchangedContent unchanged)
{
    QByteArray bytes;
    try {
        // An encoding failure becomes a PersistenceError, the type writeFile() throws too, and it
        // happens before any file is opened.
        bytes = node.toJson();
    } catch (const JsonEncodeError& error) {
        // The file keeps its previous content.
        throw PersistenceError(QStringLiteral("Could not write %1: %2").arg(name, error.description()));
    }
    const QString path = dataDirectory() + QLatin1Char('/') + name;
    if (unchanged == UnchangedContent::keep && holdsPrivately(path, bytes))
        return;
    writeFile(bytes, path);
}

// Checks and reading go through one descriptor, so they concern the same file even if the path is
// replaced in between.
bool PersistenceService::holdsPrivately(const QString& path, const QByteArray& bytes) const
{
    // A private regular file of this user with exactly these bytes; anything
    // else (missing, unreadable, shared, a FIFO) is written as usual.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The mask 077 covers all permission bits of group and others: 0600 passes, 0640 leaves 040
    // and fails. Comparing sizes here spares reading a file that cannot match.
    const bool privateFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0 && info.st_size == bytes.size();
    QFile file;
    // A successful open hands the descriptor to the QFile, which closes it. It is closed by hand
    // only if the check or that open failed; doing so after a success would close it twice.
    if (!privateFile || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // A file that failed to load never counts as held, so its save goes on to writeFile(), where
    // the copy is made and the entry cleared.
    return !m_unreadableFiles.contains(QFileInfo(path).absoluteFilePath()) && file.readAll() == bytes;
}

// Acts once per failed load. The entry is removed only after the copy was made or when there was
// no regular file to copy; a failed copy throws with the entry still in place, so the save is
// stopped and the next one tries again.
void PersistenceService::keepCopyOfUnreadable(const QString& path)
{
    // This must be the same absolute form that load() inserts, or the lookup would miss the entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!m_unreadableFiles.contains(absolute))
        return;
    // Only a regular file has content to keep; reading a FIFO would block.
    struct stat info {};
    if (::stat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        // QFile::copy does not overwrite, so a free name is needed. If
        // servers.json.unreadable-1000 is taken within second 1000, the next tries are
        // servers.json.unreadable-1000-1 and then -1000-2.
        QString copy = absolute + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        for (int n = 1; QFileInfo::exists(copy); ++n)
            copy = absolute + QStringLiteral(".unreadable-%1-%2").arg(QDateTime::currentSecsSinceEpoch()).arg(n);
        if (!QFile::copy(absolute, copy))
            throw PersistenceError(QStringLiteral("Could not keep a copy of the unreadable file %1").arg(absolute));
        // The copy holds the same configuration as the original, so it is narrowed to 0600 as
        // well.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_unreadableFiles.remove(absolute);
}

void PersistenceService::writeFile(const QByteArray& bytes, const QString& path)
{
    // This has to come before commit(), which replaces the very content that is to be kept.
    keepCopyOfUnreadable(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PersistenceError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    // Private before it replaces the old file, never readable by others in between.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        throw PersistenceError(QStringLiteral("Could not restrict the permissions of %1").arg(path));
    }
    // A short write throws before commit() is reached; QSaveFile then drops its temporary file and
    // the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PersistenceError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

namespace {

// Opens a configuration file for reading. Anything but a regular file (a
// FIFO, a device, a folder) is refused at once: opening without O_NONBLOCK
// would wait for a writer forever. A symbolic link is followed, as the saver
// writes through it; the data folder is private, so only the user can put one
// there.
void openRegularFile(QFile& file, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw JsonDecodeError(QStringLiteral("The file \"%1\" couldn't be opened: %2")
                                  .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    // The type is checked on the open descriptor and not on the path, so the file that was checked
    // is the one that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw JsonDecodeError(QStringLiteral("The file \"%1\" couldn't be opened: it is not a regular file.").arg(name));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw JsonDecodeError(QStringLiteral("The file \"%1\" couldn't be opened: %2").arg(name, file.errorString()));
    }
}

// Reads and decodes one file; nothing when it does not exist.
template <typename Decode>
auto loadFile(const QString& path, Decode decode) -> std::optional<decltype(decode(QJsonValue()))>
{
    // A missing file is no error: the value stays empty, and nothing is added to the errors or to
    // m_unreadableFiles, as on a first start.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file;
    openRegularFile(file, path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QStringLiteral("The data in \"%1\" isn't valid JSON: %2 at offset %3.")
                                  .arg(QFileInfo(path).fileName(), error.errorString())
                                  .arg(error.offset));
    // The root is wrapped as a plain value so that one decode signature serves both the array
    // files and the settings object.
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return decode(root);
}

template <typename T>
QList<T> decodeArray(const QJsonValue& value, const QString& what)
{
    return json::toList(value, what, [&](const QJsonValue& element) { return T::fromJson(element, what); });
}

} // namespace

PersistenceService::LoadedConfiguration PersistenceService::load()
{
    LoadedConfiguration loaded;
    const QString folder = dataDirectory() + QLatin1Char('/');
    // Runs one read and absorbs its JsonDecodeError, so the remaining files are still tried; other
    // exception types pass through. The value in loaded is assigned only after decoding succeeded,
    // so a failed file leaves its optional empty.
    const auto attempt = [&](const QString& name, auto read) {
        try {
            read(folder + name);
        } catch (const JsonDecodeError& error) {
            loaded.errors.append(error.description());
            m_unreadableFiles.insert(QFileInfo(folder + name).absoluteFilePath());
            terminal::printLine(stdout, QStringLiteral("Failed to load data: ") + error.description());
        }
    };
    attempt(serversFile, [&](const QString& path) {
        loaded.servers = loadFile(path, [](const QJsonValue& v) { return decodeArray<Server>(v, QStringLiteral("servers")); });
    });
    attempt(groupsFile, [&](const QString& path) {
        loaded.groups = loadFile(path, [](const QJsonValue& v) { return decodeArray<ServerGroup>(v, QStringLiteral("groups")); });
    });
    attempt(settingsFile, [&](const QString& path) {
        loaded.settings = loadFile(path, [](const QJsonValue& v) { return AppSettings::fromJson(v); });
    });
    attempt(alertsFile, [&](const QString& path) {
        loaded.alerts = loadFile(path, [](const QJsonValue& v) { return decodeArray<MonitorAlert>(v, QStringLiteral("alerts")); });
    });
    return loaded;
}
