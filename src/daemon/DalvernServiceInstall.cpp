// The daemon service's install, upgrade and removal steps: the daemon folder,
// the uploads of the daemon files, the installer with its version stamp, the
// settings read of an upgrade and the uninstaller. Steps that need root go
// through runPrivileged; the rest run as the SSH user. Every log line is one
// call of the caller's callback; a privileged step is echoed with its sudo
// prefix, never with the wrapper or the password.
//
// The SSH user uploads into a staging folder it owns; root never runs what
// that user can change. Root copies the staged files into a fresh folder of
// its own, checks each copy against the SHA-256 computed here, and runs only
// those copies, which place the collector's files as the user.

#include "daemon/DalvernService.h"

#include "daemon/Blanks.h"
#include "model/Numbers.h"
#include "ssh/CommandErrorText.h"
#include "ssh/SSHService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

using daemon_text::trimmedBlanks;
using daemon_text::trimmedBlanksAndLineBreaks;

namespace {

void say(const DalvernService::Log& log, const QString& line)
{
    if (log)
        log(line);
}

QString echoLine(const SudoMode& mode, const QString& command)
{
    return QStringLiteral("$ ") + mode.prefix() + command;
}

} // namespace

const DalvernService::DaemonFile DalvernService::daemonFiles[6] = {
    { "collect", "sh", "collect.sh" },
    { "schema", "sql", "schema.sql" },
    { "retention", "sh", "retention.sh" },
    { "retention", "sql", "retention.sql" },
    { "install", "sh", "install.sh" },
    { "uninstall", "sh", "uninstall.sh" },
};

// --- Command texts -----------------------------------------------------------

QString DalvernService::stagingDir() const
{
    return remoteDir + QStringLiteral("/.staging");
}

QString DalvernService::folderCommand() const
{
    // Standard input goes first: when sudo needs no password for sh, the
    // password line is still there and nothing may read it. Root acts only
    // where no other account can move the folder or what leads to it
    // (sshd's StrictModes rule): every folder above it is root's and
    // writable by root alone; in a sticky one (/tmp), where others move
    // only their own entries, only a folder of root's for root's collector.
    // Root walks down from /, making a missing folder only inside one that
    // passed, and works where the shell stands, entered with cd and checked
    // with pwd -P. A folder of another account than root and the SSH user
    // is set aside whole, by one rename in its parent, and stays its
    // owner's: root opens nothing in it, and the new folder, root's alone
    // (0700, or 0711 for the SSH user to reach its staging folder), holds
    // nothing of that account's. The account's id is noted there, in a file
    // made afresh, for the installer, which takes that account's collector
    // off its crontab. A folder of root's that is not the SSH user's stays
    // root's, writable by root alone: root's collector may still run there,
    // and would run what the user writes. The installer hands the folder
    // over once that collector is stopped. The user gets the staging folder
    // alone, a real folder of its own that nobody else can write (a link or
    // file in its place goes, by name); never what is in it: a hard link
    // there may be anyone's file.
    return QStringLiteral("sh -c 'exec </dev/null; u=$(id -u \"$1\") || exit 1; d=") + remoteDir
        + QStringLiteral("; refuse() { echo \"dalvern: refusing to use $d: $*\" >&2; exit 1; };"
                         " state() { ls -ldn \"$1\" 2>/dev/null | awk \"NR == 1 { print \\$1, \\$3 }\"; };"
                         " safe() { h=$(pwd -P) || exit 1; while :; do f=${h:-/}; m=$(state \"$f\");"
                         " case $m in d????w*\" 0\" | d???????w*\" 0\") case $m in d????????[tT]*) ;; *) m=writable ;; esac ;; esac;"
                         " case $m in d*\" 0\") ;; *) refuse \"$f can be changed by another account than root; make $f owned by root"
                         " and writable by root alone, or choose a folder whose parents are\" ;; esac;"
                         " [ -n \"$h\" ] || return 0; h=${h%/*}; done; };"
                         " cd / || exit 1; r=${d#/}; while [ \"${r#*/}\" != \"$r\" ]; do c=${r%%/*}; r=${r#*/};"
                         " if [ -n \"$c\" ] && [ ! -e \"$c\" ] && [ ! -L \"$c\" ]; then safe; mkdir -m 0755 -- \"$c\" || exit 1; fi;"
                         " [ -z \"$c\" ] || cd -- \"$c\" || exit 1; done;"
                         " safe; p=$(pwd -P) && b=$r && [ -n \"$b\" ] || exit 1; d=${p%/}/$b;"
                         " case $(state .) in d????w* | d???????w*) [ \"$u\" = 0 ] || refuse \"other accounts can write $p, so only a"
                         " folder owned by root for a collector run by root may be there; choose a folder whose parents are owned by"
                         " root and writable by root alone\" ;; esac;"
                         " [ -e \"$b\" ] || [ -L \"$b\" ] || mkdir -- \"$b\" || exit 1;"
                         " cd -- \"$b\" && [ \"$(pwd -P)\" = \"$d\" ] || exit 1;"
                         " o=$(ls -ldn . | awk \"NR == 1 { print \\$3 }\") || exit 1;"
                         " if [ \"$o\" != \"$u\" ] && [ \"$o\" != 0 ]; then"
                         " cd \"$p\" && [ \"$(pwd -P)\" = \"$p\" ] && [ -d \"$b\" ] && [ ! -L \"$b\" ] || exit 1;"
                         " n=$(awk -F: -v i=\"$o\" \"\\$3 == i { print \\$1; exit }\" /etc/passwd); case $n in"
                         " \"\" | *[!A-Za-z0-9_.-]*) n=$o ;; esac; a=$b.previous-$n-$(date +%Y%m%d%H%M%S); s=$a; k=0;"
                         " while [ -e \"$a\" ] || [ -L \"$a\" ]; do k=$((k + 1)); a=$s-$k; done;"
                         " mv -T -- \"$b\" \"$a\" && mkdir -m 0700 -- \"$b\" && cd -- \"$b\" && [ \"$(pwd -P)\" = \"$d\" ]"
                         " && [ -O . ] && [ -z \"$(ls -A)\" ] || exit 1;"
                         " { [ \"$u\" = 0 ] || chmod 0711 .; } && rm -f .previous-owner && (set -C; echo \"$o\" > .previous-owner) || exit 1;"
                         " echo \"$d belonged to $n, so it was kept for $n as ${p%/}/$a and a new folder was made\";"
                         " elif [ \"$o\" != \"$u\" ]; then chown 0:0 . && chmod go-w . || exit 1; fi;"
                         " if [ -L .staging ] || { [ -e .staging ] && [ ! -d .staging ]; }; then rm -f .staging; fi;"
                         " [ -d .staging ] || mkdir -m 0700 .staging;"
                         " cd .staging && [ \"$(pwd -P)\" = \"$d/.staging\" ] && chown \"$1\" . && chmod 0700 .' sh \"$RUN_AS\"");
}

QString DalvernService::uploadCommand(const QByteArray& contents, const QString& remoteName) const
{
    // Written whole beside the staged file, then renamed over it: a failed
    // decode or a full disk leaves no half file under the real name. What
    // another account left under the side name (a link to follow) goes
    // first.
    const QString target = stagingDir() + QLatin1Char('/') + remoteName;
    return QStringLiteral("umask 077; mkdir -p ") + stagingDir() + QStringLiteral(" && rm -f ") + target
        + QStringLiteral(".new && printf '%s' '")
        + QString::fromLatin1(contents.toBase64()) + QStringLiteral("' | base64 -d > ") + target
        + QStringLiteral(".new && mv -f ") + target + QStringLiteral(".new ") + target;
}

QByteArray DalvernService::bundledContents(const QString& remoteName) const
{
    const QString path = resourceFolder + QLatin1Char('/') + remoteName;
    if (!QFileInfo(path).isFile())
        throw DalvernError::resourceNotFound(remoteName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return contents;
}

QString DalvernService::trustedRunCommand(const QStringList& files, const QString& script, const QString& arguments) const
{
    QStringList sums;
    for (const QString& name : files)
        sums.append(name + QLatin1Char('=')
            + QString::fromLatin1(QCryptographicHash::hash(bundledContents(name), QCryptographicHash::Sha256).toHex()));
    // Root's copies live in a folder that mktemp makes for root alone; the
    // staged files are read once and never run. Only plain files are read:
    // a pipe or a device put there would hold the copy. The SSH user may
    // swap one in after the check, so the read itself never waits or follows
    // a link (GNU dd's nonblock and nofollow; elsewhere a time limit), and
    // what it read must still match its SHA-256.
    static const QString body = QStringLiteral(
        "exec </dev/null; umask 077; stage=$1; sums=$2; script=$3; shift 3;"
        " command -v sha256sum >/dev/null 2>&1 || { echo \"dalvern: sha256sum is not installed on this server;"
        " install it (coreutils) and try again\" >&2; exit 3; };"
        " if dd if=/dev/null of=/dev/null iflag=nonblock,nofollow 2>/dev/null; then"
        " read_staged() { dd if=\"$1\" iflag=nonblock,nofollow bs=65536 2>/dev/null; };"
        " elif command -v timeout >/dev/null 2>&1; then read_staged() { timeout 20 cat -- \"$1\"; };"
        " else read_staged() { cat -- \"$1\"; }; fi;"
        " copy=$(mktemp -d /tmp/tarnel-daemon.XXXXXX) || exit 1; trap \"rm -rf \\\"$copy\\\"\" EXIT;"
        " for entry in $sums; do name=${entry%%=*};"
        " { [ -f \"$stage/$name\" ] && [ ! -L \"$stage/$name\" ]; } || {"
        " echo \"dalvern: $name is not a plain file, so nothing was run\" >&2; exit 1; };"
        " read_staged \"$stage/$name\" > \"$copy/$name\" || {"
        " echo \"dalvern: $name could not be read as a plain file, so nothing was run\" >&2; exit 1; };"
        " chmod 0755 \"$copy/$name\" || exit 1;"
        " [ \"$(sha256sum \"$copy/$name\" | cut -d \" \" -f 1)\" = \"${entry#*=}\" ] || {"
        " echo \"dalvern: $name changed after its upload, so nothing was run\" >&2; exit 1; }; done;"
        " sh \"$copy/$script\" \"$@\"; exit");
    return QStringLiteral("sh -c '") + body + QStringLiteral("' sh ") + stagingDir() + QStringLiteral(" '")
        + sums.join(QLatin1Char(' ')) + QStringLiteral("' ") + script + QLatin1Char(' ') + arguments;
}

QString DalvernService::installerArguments(qint64 interval, qint64 maxDays, qint64 maxSizeMB) const
{
    return QStringLiteral("--dir ") + remoteDir + QStringLiteral(" --interval ")
        + QString::number(std::max<qint64>(interval, 10)) + QStringLiteral(" --max-days ")
        + QString::number(std::max<qint64>(maxDays, 1)) + QStringLiteral(" --max-size ")
        + QString::number(std::max<qint64>(maxSizeMB, 10)) + QStringLiteral(" --run-as \"$RUN_AS\"");
}

QString DalvernService::installerCommand(qint64 interval, qint64 maxDays, qint64 maxSizeMB) const
{
    return trustedRunCommand({ QStringLiteral("install.sh"), QStringLiteral("collect.sh"), QStringLiteral("schema.sql"),
                                 QStringLiteral("retention.sh"), QStringLiteral("retention.sql") },
        QStringLiteral("install.sh"), installerArguments(interval, maxDays, maxSizeMB));
}

QString DalvernService::stampCommand() const
{
    // Waits for a busy database; a failure is reported, not logged as done.
    return QStringLiteral("sqlite3 -bail -cmd '.timeout 5000' ") + dbPath
        + QStringLiteral(" \"INSERT OR REPLACE INTO meta (key, value) VALUES ('daemon_version', '") + currentVersion
        + QStringLiteral("');\"");
}

QString DalvernService::readConfigCommand() const
{
    return QStringLiteral("cat ") + remoteDir
        + QStringLiteral("/config 2>/dev/null || printf 'INTERVAL=60\\nMAX_DAYS=30\\nMAX_SIZE_MB=100\\n'");
}

QString DalvernService::uninstallArguments(bool keepData) const
{
    return QStringLiteral("--dir ") + remoteDir + (keepData ? QStringLiteral(" --keep-data") : QString())
        + QStringLiteral(" --run-as \"$RUN_AS\"");
}

QString DalvernService::uninstallCommand(bool keepData) const
{
    return trustedRunCommand({ QStringLiteral("uninstall.sh") }, QStringLiteral("uninstall.sh"), uninstallArguments(keepData));
}

DalvernService::Config DalvernService::parseConfig(const QString& output)
{
    Config config;
    const Config defaults;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        const QString key = trimmedBlanks(parts[0]);
        const std::optional<qint64> value = numbers::parseInteger(QStringView(trimmedBlanks(parts[1])));
        if (key == QLatin1String("INTERVAL"))
            config.interval = value.value_or(defaults.interval);
        else if (key == QLatin1String("MAX_DAYS"))
            config.maxDays = value.value_or(defaults.maxDays);
        else if (key == QLatin1String("MAX_SIZE_MB"))
            config.maxSizeMB = value.value_or(defaults.maxSizeMB);
    }
    return config;
}

// --- Steps -------------------------------------------------------------------

QCoro::Task<> DalvernService::prepareRemoteDirectory(Server server, SudoMode mode, Log log) const
{
    say(log, echoLine(mode, QStringLiteral("mkdir -p ") + remoteDir));
    const QString output = co_await runPrivileged(folderCommand(), mode, std::move(server));
    if (!output.isEmpty())
        say(log, output);
}

QCoro::Task<> DalvernService::uploadBundledFile(QString name, QString extension, QString remoteName, Server server) const
{
    const QByteArray contents = bundledContents(remoteName);
    Q_UNUSED(name);
    Q_UNUSED(extension);
    co_await runner(uploadCommand(contents, remoteName), std::move(server), std::nullopt,
        std::nullopt, SSHService::defaultOutputLimit);
}

QCoro::Task<> DalvernService::uploadBundledScripts(Server server, Log log) const
{
    for (const DaemonFile& file : daemonFiles) {
        const QString remoteName = QString::fromLatin1(file.remoteName);
        say(log, QStringLiteral("  Uploading ") + remoteName + QStringLiteral("..."));
        co_await uploadBundledFile(QString::fromLatin1(file.name), QString::fromLatin1(file.extension), remoteName, server);
    }
}

QStringList DalvernService::installerWarnings(const QString& output)
{
    const QLatin1String prefix("warning:");
    QStringList warnings;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedBlanks(line);
        if (!trimmed.startsWith(prefix))
            continue;
        QString sentence = trimmedBlanks(trimmed.mid(prefix.size()));
        if (sentence.isEmpty())
            continue;
        sentence[0] = sentence[0].toUpper();
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        warnings.append(sentence);
    }
    return warnings;
}

QCoro::Task<QStringList> DalvernService::runInstaller(
    qint64 interval, qint64 maxDays, qint64 maxSizeMB, SudoMode mode, Server server, Log log) const
{
    const QString command = installerCommand(interval, maxDays, maxSizeMB);
    say(log, echoLine(mode, QStringLiteral("sh install.sh ") + installerArguments(interval, maxDays, maxSizeMB)));
    QString output;
    try {
        output = co_await runPrivileged(command, mode, server);
    } catch (const std::exception& error) {
        say(log, QStringLiteral("FAILED: ") + commandErrorDescription(error));
        throw;
    }
    say(log, output);
    if (!output.contains(QLatin1String("dalvern installed")))
        throw DalvernError::installFailed(output);
    try {
        co_await runner(stampCommand(), std::move(server), std::nullopt, std::nullopt, SSHService::defaultOutputLimit);
    } catch (const std::exception& error) {
        say(log, QStringLiteral("FAILED: ") + commandErrorDescription(error));
        throw;
    }
    say(log, QStringLiteral("Version set to ") + currentVersion);
    co_return installerWarnings(output);
}

QCoro::Task<DalvernService::Config> DalvernService::readConfig(Server server) const
{
    const QString output = co_await runner(readConfigCommand(), std::move(server), std::nullopt,
        std::nullopt, SSHService::defaultOutputLimit);
    co_return parseConfig(output);
}

QCoro::Task<QStringList> DalvernService::updateDaemon(Server server, SudoMode mode, Log log) const
{
    co_await prepareRemoteDirectory(server, mode, log);
    say(log, QStringLiteral("Reading existing config..."));
    const Config config = co_await readConfig(server);
    say(log, QStringLiteral("Config: interval=%1 maxDays=%2 maxSize=%3").arg(config.interval).arg(config.maxDays).arg(config.maxSizeMB));
    say(log, QStringLiteral("Uploading scripts..."));
    co_await uploadBundledScripts(server, log);
    co_return co_await runInstaller(config.interval, config.maxDays, config.maxSizeMB, mode, server, log);
}

QCoro::Task<> DalvernService::uninstallDaemon(Server server, bool keepData, SudoMode mode, Log log) const
{
    co_await prepareRemoteDirectory(server, mode, log);
    say(log, QStringLiteral("Uploading uninstall script..."));
    co_await uploadBundledFile(QStringLiteral("uninstall"), QStringLiteral("sh"), QStringLiteral("uninstall.sh"), server);
    const QString command = uninstallCommand(keepData);
    say(log, echoLine(mode, QStringLiteral("sh uninstall.sh ") + uninstallArguments(keepData)));
    QString output;
    try {
        output = co_await runPrivileged(command, mode, std::move(server));
    } catch (const std::exception& error) {
        say(log, QStringLiteral("FAILED: ") + commandErrorDescription(error));
        throw;
    }
    say(log, output);
}
