/*
 * Finds out over SSH whether the collector daemon is installed and how the account can become
 * root, and runs commands as root. Each request is shell text handed to the runner, and the answer
 * is parsed from its output, so a command and its parser must agree on words such as NOT_INSTALLED
 * or NOPASSWD. Status detection turns every failure into unknown, while the privilege probe and
 * privileged runs let errors reach the caller. A privileged run takes its SudoMode from the caller
 * and doesn't probe for it.
 */
#include "daemon/DalvernService.h"

#include "daemon/Blanks.h"
#include "model/Numbers.h"
#include "model/Resources.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"

#include <QDateTime>
#include <QStringList>

using daemon_text::trimmedBlanks;
using daemon_text::trimmedBlanksAndLineBreaks;

namespace {

// Gives the process's one service the shared delivery queue; a service built with plain Options
// makes its own queue in the constructor.
DalvernService::Options sharedOptions()
{
    DalvernService::Options options;
    options.delivery = RetentionPolicyDelivery::shared();
    return options;
}

// The returned function keeps a reference to ssh, not a copy, so the SSH service must outlive
// every runner made here.
DalvernService::CommandRunner sshRunner(SSHService& ssh)
{
    return [&ssh](QString command, Server server, std::optional<double> timeout, std::optional<QByteArray> stdinData,
               qsizetype outputLimit) {
        // The stored passwords and the server's shared connection.
        return ssh.execute(std::move(command), std::move(server), timeout, std::move(stdinData), std::nullopt, false,
            outputLimit);
    };
}

} // namespace

DalvernService& DalvernService::shared()
{
    static DalvernService instance(SSHService::shared(), sharedOptions());
    return instance;
}

DalvernService::DalvernService(SSHService& ssh)
    : DalvernService(ssh, Options {})
{
}

// Each option is moved into its field, and an empty runner, resource folder or delivery is
// replaced by its default. remoteDir and dbPath are taken as given, so changing one doesn't move
// the other.
DalvernService::DalvernService(SSHService& ssh, Options options)
    : ssh(ssh)
    , runner(options.runner ? std::move(options.runner) : sshRunner(ssh))
    , remoteDir(std::move(options.remoteDir))
    , dbPath(std::move(options.dbPath))
    , resourceFolder(options.resourceFolder.isEmpty() ? resources::path(QStringLiteral("daemon")) : options.resourceFolder)
    , delivery(options.delivery ? std::move(options.delivery) : std::make_shared<RetentionPolicyDelivery>())
{
}

// --- Status ------------------------------------------------------------------

QString DalvernService::detectCommand() const
{
    // One sqlite3 call that waits for a busy database instead of failing (a
    // failure would read as "not installed"); a database without a version
    // key reports "0" rather than letting the newest second stand in for it.
    // The collector's script must be there too: a removal that keeps the
    // data leaves only the database, and that is no daemon. A folder or
    // script of another account is reported with its owner, and then this
    // account runs none of its scripts; a lock the daemon could not clear
    // left a note beside it.
    const QString dir = remoteDir;
    // A good answer is the version, the newest second, then one LOCK line for each note found.
    // Errors of sqlite3 are discarded and the closing echo still runs, so a failed query shows
    // only as missing lines. A missing retention.sh is accepted, but one owned by another account
    // is not.
    return QStringLiteral("echo \"===DALVERN_DETECT===\"; if [ -f ") + dbPath + QStringLiteral(" ] && [ -f ") + dir
        + QStringLiteral("/collect.sh ]; then   if [ -O ") + dir + QStringLiteral(" ] && [ -O ") + dir
        + QStringLiteral("/collect.sh ] && { [ ! -e ") + dir + QStringLiteral("/retention.sh ] || [ -O ") + dir
        + QStringLiteral("/retention.sh ]; }; then   sqlite3 -bail -cmd '.timeout 5000' ") + dbPath
        + QStringLiteral(" \"SELECT COALESCE((SELECT value FROM meta WHERE key='daemon_version'),"
                         " (SELECT value FROM meta WHERE key='schema_version'), '0');"
                         " SELECT MAX(ts) FROM system_metrics;\" 2>/dev/null;   for note in ")
        + dir + QStringLiteral("/collect.lock.stuck ") + dir
        + QStringLiteral("/retention.lock.stuck; do [ -f \"$note\" ] && printf 'LOCK %s\\n' \"$(head -c 200 \"$note\")\";"
                         " done;   else echo \"OTHER_ACCOUNT ")
        + ownerNameCommand(dir) + QStringLiteral("\";   fi; else   echo NOT_INSTALLED; fi; echo \"===END===\"");
}

// stat prints UNKNOWN for an account number without a name. grep drops that line and then fails
// for want of output, which starts the ls fallback; the same happens when stat itself fails. With
// -n, ls prints the number in the third column.
QString DalvernService::ownerNameCommand(const QString& path)
{
    // stat names the owner whole, with GNU's tools and with busybox's.
    return QStringLiteral("$(stat -c %U ") + path + QStringLiteral(" 2>/dev/null | grep -v -x UNKNOWN || ls -ldn ") + path
        + QStringLiteral(" | awk 'NR == 1 { print $3 }')");
}

DalvernStatus DalvernService::parseStatus(const QString& output)
{
    // For example, a section of 8, 1700000000 and LOCK busy gives version 8, a last collection at
    // 1700000000000 ms and the lock note busy.
    const QString startMarker = QStringLiteral("===DALVERN_DETECT===");
    const qsizetype start = output.indexOf(startMarker);
    const qsizetype end = output.indexOf(QStringLiteral("===END==="));
    // An end marker before the end of the start marker has no section either.
    if (start < 0 || end < 0 || end < start + startMarker.size())
        return DalvernStatus::unknown();
    const qsizetype from = start + startMarker.size();
    const QString section = trimmedBlanksAndLineBreaks(output.mid(from, end - from));
    if (section.isEmpty() || section == QLatin1String("NOT_INSTALLED"))
        return DalvernStatus::notInstalled();

    const QString otherAccount = QStringLiteral("OTHER_ACCOUNT");
    const QString lockNote = QStringLiteral("LOCK ");
    QStringList lines;
    QStringList lockNotes;
    // Lock notes are set apart and blank lines dropped, so that lines[0] is the version and
    // lines[1] the time.
    for (const QString& line : section.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedBlanks(line);
        if (trimmed.startsWith(lockNote))
            lockNotes.append(trimmedBlanks(trimmed.mid(lockNote.size())));
        else if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    // The bare word is accepted too: when no owner name was printed, trimming removes the space
    // after it. The owner is then empty.
    if (!lines.isEmpty() && (lines[0] == otherAccount || lines[0].startsWith(otherAccount + QLatin1Char(' '))))
        return DalvernStatus::otherAccount(trimmedBlanks(lines[0].mid(otherAccount.size())));
    std::optional<QDateTime> lastCollection;
    // MAX(ts) over an empty table prints a blank line, which was dropped above, so a daemon that
    // hasn't collected yet has no last collection.
    if (lines.size() > 1) {
        const std::optional<double> seconds = numbers::parseDouble(QStringView(lines[1]));
        const std::optional<qint64> milliseconds = seconds ? numbers::toInteger(*seconds * 1000) : std::nullopt;
        if (milliseconds)
            lastCollection = QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC);
    }
    // value(0) gives an empty version instead of failing when the section held nothing but lock
    // notes.
    return DalvernStatus::installed(lines.value(0), lastCollection, lockNotes.join(QLatin1Char('\n')));
}

QCoro::Task<DalvernStatus> DalvernService::detectStatus(Server server) const
{
    try {
        const QString output = co_await runner(detectCommand(), std::move(server), std::nullopt,
            std::nullopt, SSHService::defaultOutputLimit);
        co_return parseStatus(output);
    } catch (...) {
        co_return DalvernStatus::unknown();
    }
}

// --- Privilege ---------------------------------------------------------------

const QString& DalvernService::privilegeProbeCommand()
{
    // With -n sudo fails instead of asking, so the probe can't hang on a prompt. PASSWORD
    // therefore means only that sudo didn't run without one; an account that may not use sudo at
    // all gets it too, and is told apart later by classifySudoFailure.
    static const QString command = QStringLiteral(
        "if [ \"$(id -u)\" = 0 ]; then echo ROOT; elif command -v sudo >/dev/null 2>&1; then"
        "   if sudo -n true >/dev/null 2>&1; then echo NOPASSWD; else echo PASSWORD; fi; else echo NOSUDO; fi");
    return command;
}

PrivilegeLevel DalvernService::parsePrivilege(const QString& output)
{
    // Only the last line counts: login scripts may print before it.
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString answer = lines.isEmpty() ? QString() : trimmedBlanks(lines.last());
    if (answer == QLatin1String("ROOT"))
        return PrivilegeLevel::root;
    if (answer == QLatin1String("NOPASSWD"))
        return PrivilegeLevel::passwordless;
    if (answer == QLatin1String("PASSWORD"))
        return PrivilegeLevel::password;
    // Empty or unrecognised output counts as no sudo.
    return PrivilegeLevel::noSudo;
}

QCoro::Task<PrivilegeLevel> DalvernService::detectPrivilege(Server server) const
{
    const QString output = co_await runner(privilegeProbeCommand(), std::move(server), std::nullopt,
        std::nullopt, SSHService::defaultOutputLimit);
    co_return parsePrivilege(output);
}

// RUN_AS is set before the mode's prefix, so it holds the account that logged in, not root. It
// isn't exported: this shell can expand it, but a child process doesn't inherit it.
QString DalvernService::privilegedCommand(const QString& command, const SudoMode& mode)
{
    // sudo answers in the session's language (Debian's ssh client sends
    // LANG and LC_*); its failures are recognised by their English texts.
    return QStringLiteral("LC_ALL=C; export LC_ALL; RUN_AS=\"$(id -un)\"; ") + mode.prefix() + command;
}

// Matches parts of sudo's messages without regard to case. For example, "sudo: 1 incorrect
// password attempt" gives sudoRejected, and "sorry, you must have a tty to run sudo" gives
// sudoNeedsTTY. Text that matches nothing gives nullopt, so the caller keeps the original error.
std::optional<DalvernError> DalvernService::classifySudoFailure(const QString& errorOutput, const QString& user)
{
    const QString text = errorOutput.toLower();
    if (text.contains(QLatin1String("incorrect password")) || text.contains(QLatin1String("no password was provided")))
        return DalvernError::sudoRejected();
    if (text.contains(QLatin1String("not in the sudoers")) || text.contains(QLatin1String("not allowed to execute")))
        return DalvernError::sudoNotPermitted(user);
    if (text.contains(QLatin1String("terminal is required")) || text.contains(QLatin1String("must have a tty")))
        return DalvernError::sudoNeedsTTY(user);
    return std::nullopt;
}

QCoro::Task<QString> DalvernService::runPrivileged(QString command, SudoMode mode, Server server) const
{
    // Copied now because server is moved into the runner below, and the name is needed after a
    // failure.
    const QString user = server.username;
    std::optional<SSHError> failure;
    try {
        co_return co_await runner(privilegedCommand(command, mode), std::move(server), privilegedTimeout,
            mode.standardInput(), SSHService::defaultOutputLimit);
    } catch (const SSHError& error) {
        // Only a command that ran and failed has error output worth classifying; other SSH errors
        // pass through unchanged.
        if (error.kind() != SSHError::Kind::commandFailed)
            throw;
        failure = error;
    }
    // failure is set here: success has returned, and any other error has left the function.
    if (std::optional<DalvernError> classified = classifySudoFailure(failure->stderrText(), user))
        throw *classified;
    throw *failure;
}

// Returns a copy, so the result doesn't depend on text staying alive.
QString DalvernService::extractSection(const QString& text, const QString& start, const QString& end)
{
    return daemon_text::sectionOf(text, start, end).toString();
}
