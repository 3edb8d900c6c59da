/*
 * Finds a folder that only the current account can enter, for SSH password pipes and control
 * sockets. choose tries the runtime folder, then one in the temporary folder, then one in the
 * cache folder, and returns the first that passes privacyProblem. The runtime folder is only
 * checked, while the other two are made when missing. Each rejection is collected, so a complete
 * failure explains every attempt.
 */
#include "ssh/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace PrivateTemporaryFolder {

namespace {

QString errorText(int number)
{
    return QString::fromStdString(std::generic_category().message(number));
}

// Why `path` is not a private folder of ours; nothing when it is one.
std::optional<QString> privacyProblem(const QByteArray& path)
{
    // lstat looks at the link itself; stat would follow it and the test for a symbolic link could
    // not succeed.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errorText(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another account");
    // Any permission bit for group or others counts: 0750 & 077 leaves 050 and is refused, while
    // 0700 leaves 0.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("is open to other accounts");
    return std::nullopt;
}

std::optional<QString> ensureProblem(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // An existing folder is no error yet, but it may have been made by someone else, so it goes
    // through the same check as a new one.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot be made: ") + errorText(errno);
    return privacyProblem(path);
}

// Makes each missing folder of `folder` (mode 0700); why one cannot be made.
std::optional<QString> makeFolders(const QString& folder)
{
    QString prefix;
    // For "/home/u/.cache" this tries "/home", "/home/u" and "/home/u/.cache" in turn. The path
    // must be absolute, since the prefix starts at the root. Existing folders are accepted without
    // a privacy check.
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(prefix).constData(), 0700) != 0 && errno != EEXIST)
            return prefix + QStringLiteral(" cannot be made: ") + errorText(errno);
    }
    return std::nullopt;
}

} // namespace

// Makes only the last folder of the path, so its parent must exist.
bool ensurePrivateFolder(const QString& folder)
{
    return !ensureProblem(folder);
}

Choice choose()
{
    QStringList problems;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const std::optional<QString> problem = QDir::isAbsolutePath(runtime)
            ? privacyProblem(QFile::encodeName(runtime))
            : std::optional<QString>(QStringLiteral("is not an absolute path"));
        if (!problem)
            return { QDir::cleanPath(runtime), QString() };
        problems << QStringLiteral("$XDG_RUNTIME_DIR ") + runtime + QLatin1Char(' ') + *problem;
    }

    // The user id keeps accounts that share the temporary folder from using the same name.
    const QString temporary = QDir::tempPath() + QStringLiteral("/tarnel-") + QString::number(::geteuid());
    const std::optional<QString> temporaryProblem = ensureProblem(temporary);
    if (!temporaryProblem)
        return { temporary, QString() };
    problems << temporary + QLatin1Char(' ') + *temporaryProblem;

    // As the instance socket does: a folder of ours that no other account can name first.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        problems << QStringLiteral("the cache folder is unknown");
    } else {
        const QString ours = QDir::cleanPath(cache) + QStringLiteral("/tarnel");
        // makeFolders names the failing folder in its own text, whereas ensureProblem does not, so
        // the path is put in front only there.
        std::optional<QString> problem = makeFolders(QDir::cleanPath(cache));
        if (!problem) {
            if (const std::optional<QString> oursProblem = ensureProblem(ours))
                problem = ours + QLatin1Char(' ') + *oursProblem;
            else
                return { ours, QString() };
        }
        problems << *problem;
    }
    return { std::nullopt, QStringLiteral("No folder private to this account for SSH password pipes and control sockets: ")
            + problems.join(QStringLiteral("; ")) };
}

// Runs the whole choice again on each call, which may make folders, and drops the explanation when
// none is found.
std::optional<QString> path()
{
    return choose().folder;
}

} // namespace PrivateTemporaryFolder
