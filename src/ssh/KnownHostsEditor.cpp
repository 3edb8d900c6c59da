/*
 * Looks up, removes and pins known_hosts entries by combining short ssh and ssh-keygen runs with
 * direct file work. resolve turns an endpoint into a KnownHostsTarget, whose name and file lists
 * the other operations work from. Child processes go through runTool, while file reads and
 * rewrites that could block are handed to QtConcurrent::run. The coroutines take their parameters
 * by value because the caller's variables may be gone when they resume. An unanswered question
 * about a revocation or an authority counts as a yes, whereas contains and entries treat a failed
 * lookup as no entry.
 */
#include "ssh/KnownHostsEditor.h"

#include "ssh/HostCertificate.h"
#include "ssh/KnownHostsFile.h"
#include "ssh/SSHService.h"

#include <QCoroFuture>
#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Describes a process that ended normally; output stays empty unless the caller asked to read it.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs a short tool; nothing when it could not start, timed out or crashed.
QCoro::Task<std::optional<ToolResult>> runTool(QString program, QStringList arguments, bool readOutput)
{
    QProcess process;
    // A tool that reads standard input gets end of file at once instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!readOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const bool started = co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly);
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await qCoro(process).waitForFinished(KnownHostsEditor::toolTimeoutMilliseconds);
    if (!finished) {
        // The killed child is waited for, up to one second, so that it can be reaped before the
        // QProcess goes away. This wait blocks the thread, unlike the awaited one above.
        process.kill();
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    // After a crash the exit code means nothing, so callers get no result rather than a number
    // they might take for an answer.
    if (process.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    ToolResult result;
    result.exitCode = process.exitCode();
    if (readOutput)
        result.output = process.readAllStandardOutput();
    co_return result;
}

// What a RevokedHostKeys file holds: the keys of a list, or a key
// revocation list (ssh-keygen -Q reads it); nothing when it cannot be read.
struct RevokedKeys {
    // Stays false for a file that cannot be opened, is not regular or exceeds the size limit;
    // revokedByFile then counts the offered key as revoked.
    bool readable = false;
    // When this is set, keys stays empty and ssh-keygen has to be asked about the offered key.
    bool revocationList = false;
    QStringList keys;
};

RevokedKeys readRevokedKeys(const QString& path)
{
    RevokedKeys revoked;
    // A regular file only: a FIFO or a device there would hold the worker.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0)
        return revoked;
    QFile file;
    // The order of the tests matters: st_mode and st_size mean something only once fstat has
    // succeeded. After a successful open the QFile owns the descriptor and closes it on the later
    // returns.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > KnownHostsEditor::maxRevokedKeysBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return revoked;
    }
    // Asking for one byte above the limit reveals a file that grew after fstat: 16777217 bytes
    // back means too large, and the result stays unreadable instead of holding a truncated list.
    const QByteArray bytes = file.read(KnownHostsEditor::maxRevokedKeysBytes + 1);
    if (bytes.size() > KnownHostsEditor::maxRevokedKeysBytes)
        return revoked;
    revoked.readable = true;
    // The explicit length of 8 keeps the trailing zero byte in the comparison; without it the
    // array would end before that byte.
    revoked.revocationList = bytes.startsWith(QByteArray("SSHKRL\n\0", 8));
    if (revoked.revocationList)
        return revoked;
    for (const QByteArray& line : bytes.split('\n')) {
        // Tabs and runs of blanks become single spaces, so "ssh-ed25519 AAAA admin" gives the key
        // "ssh-ed25519 AAAA" and loses its comment. A blank line yields one empty word and fails
        // the size check.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || words.first().startsWith('#'))
            continue;
        const QString key = QString::fromLatin1(words.at(0) + ' ' + words.at(1));
        // ssh compares the key material: a certificate in the list stands for its key.
        const std::optional<HostCertificate> certificate = host_certificate::parse(key);
        revoked.keys.append(certificate ? certificate->plainKey : key);
    }
    return revoked;
}

// Reduces a host certificate to its plain key and returns other text unchanged. readRevokedKeys
// stores keys in the same form, so they can be compared as strings.
QString plainKeyOf(const QString& key)
{
    const std::optional<HostCertificate> certificate = host_certificate::parse(key);
    return certificate ? certificate->plainKey : key;
}

// A readable key list yields all its keys, whatever key is offered. A revocation list or an
// unreadable file can only be judged for offeredKey, so without one the result is empty.
QCoro::Task<QList<KnownHostsEntry>> revokedByFile(QString path, QString offeredKey, QString keygen)
{
    QList<KnownHostsEntry> entries;
    const RevokedKeys revoked = co_await QtConcurrent::run(readRevokedKeys, path);
    if (revoked.readable && !revoked.revocationList) {
        for (const QString& key : revoked.keys)
            entries.append(KnownHostsEntry { 0, KnownHostsEntry::Marker::revoked, key });
        co_return entries;
    }
    if (offeredKey.isEmpty())
        co_return entries;
    // Only exit code 0 from ssh-keygen clears this. An unreadable file, a temporary file that
    // cannot be written, a timeout or another exit code leaves the key revoked.
    bool isRevoked = true;
    if (revoked.readable) {
        // ssh-keygen -Q: 0 when no key of the file is revoked, 1 when one is.
        QTemporaryFile keyFile;
        // The flush pushes the key out of the buffer before the child opens the file by name.
        // keyFile must stay in scope until the run ends, since its destructor deletes the file.
        if (keyFile.open() && keyFile.write(offeredKey.toLatin1() + '\n') > 0 && keyFile.flush()) {
            const QStringList arguments { QStringLiteral("-Q"), QStringLiteral("-f"), path, keyFile.fileName() };
            const std::optional<ToolResult> checked = co_await runTool(keygen, arguments, false);
            isRevoked = !checked || checked->exitCode != 0;
        }
    }
    if (isRevoked)
        entries.append(KnownHostsEntry { 0, KnownHostsEntry::Marker::revoked, plainKeyOf(offeredKey) });
    co_return entries;
}

// Whether a known_hosts file may hold an @cert-authority line, read a piece
// at a time: false for none (or no file that ssh could open either), nothing
// when it cannot be looked through (not a regular file, too large, a read
// that fails).
std::optional<bool> mayHoldAuthority(const QString& path)
{
    static const QByteArray marker = "@cert-authority";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES)
            return false;
        return std::nullopt;
    }
    struct stat status {};
    std::optional<bool> holds;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= KnownHostsEditor::maxScannedKnownHostsBytes) {
        // Each piece starts with the end of the one before, so that a marker
        // across two reads is found whole.
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        // Number of bytes carried over to the front of the buffer. They are left out of total, so
        // the overlap does not count towards the size limit.
        qsizetype kept = 0;
        qsizetype total = 0;
        for (;;) {
            // At most 14 bytes are carried over, so there is always room to read and a result of 0
            // can only mean the end of the file.
            const ssize_t got = ::read(fd, buffer.data() + kept, size_t(buffer.size() - kept));
            if (got < 0 && errno == EINTR)
                continue;
            // The limit is tested again because the file may grow during the scan. Leaving with
            // holds unset reports that the file could not be looked through.
            if (got < 0 || total + got > KnownHostsEditor::maxScannedKnownHostsBytes)
                break;
            const QByteArrayView piece(buffer.constData(), kept + got);
            if (piece.contains(marker)) {
                holds = true;
                break;
            }
            if (got == 0) {
                holds = false;
                break;
            }
            total += got;
            // The marker has 15 bytes, so 14 are enough to complete a split one: if a read ends in
            // "@cert-auth", the next one supplies "ority" right behind it. memmove allows for
            // source and destination overlapping after a short read.
            kept = std::min(piece.size(), marker.size() - 1);
            std::memmove(buffer.data(), piece.constData() + piece.size() - kept, size_t(kept));
        }
    }
    ::close(fd);
    return holds;
}

// ssh-keygen -F exits with 0 when it finds the name. A run that fails or times out also gives
// false, so the caller cannot tell it from a missing entry.
QCoro::Task<bool> fileHolds(QString name, QString file, QString keygen)
{
    // Arguments built before the co_await: GCC mishandles braced temporaries in it.
    const QStringList arguments { QStringLiteral("-F"), name, QStringLiteral("-f"), file };
    const std::optional<ToolResult> found = co_await runTool(keygen, arguments, false);
    co_return found && found->exitCode == 0;
}

} // namespace

QCoro::Task<std::optional<KnownHostsTarget>> KnownHostsEditor::resolve(JumpHost endpoint, Programs programs)
{
    QStringList arguments { QStringLiteral("-G") };
    if (!programs.configFile.isEmpty())
        arguments << QStringLiteral("-F") << programs.configFile;
    // The "--" ends the options, so a destination starting with a dash is not read as one. The +
    // binds tighter than <<, which makes user, @ and host a single argument.
    arguments << QStringLiteral("-p") << QString::number(endpoint.port) << QStringLiteral("--")
              << SSHService::sanitizedHostComponent(endpoint.username) + QLatin1Char('@')
            + SSHService::sanitizedHostComponent(endpoint.hostname);
    const std::optional<ToolResult> dump = co_await runTool(programs.ssh, arguments, true);
    if (!dump || dump->exitCode != 0)
        co_return std::nullopt;
    co_return known_hosts::targetFromConfigDump(QString::fromUtf8(dump->output));
}

// Stops at the first user file that holds the name; system-wide files are not asked.
QCoro::Task<bool> KnownHostsEditor::contains(KnownHostsTarget target, Programs programs)
{
    for (const QString& file : std::as_const(target.userFiles)) {
        if (!QFileInfo::exists(file))
            continue;
        const bool holds = co_await fileHolds(target.name, file, programs.keygen);
        if (holds)
            co_return true;
    }
    co_return false;
}

QCoro::Task<QList<KnownHostsFileEntry>> KnownHostsEditor::entries(KnownHostsTarget target, Programs programs, QString offeredKey)
{
    QList<KnownHostsFileEntry> found;
    for (const QString& file : target.userFiles + target.globalFiles) {
        if (!QFileInfo::exists(file))
            continue;
        const QStringList arguments { QStringLiteral("-F"), target.name, QStringLiteral("-f"), file };
        const std::optional<ToolResult> lines = co_await runTool(programs.keygen, arguments, true);
        if (!lines || lines->exitCode != 0)
            continue;
        // ssh-keygen's output does not carry the file through to the parsed entry, so each one is
        // paired here with the file it was asked about.
        for (const KnownHostsEntry& entry : known_hosts::entriesOfLines(QString::fromUtf8(lines->output)))
            found.append(KnownHostsFileEntry { file, entry });
    }
    if (!target.revokedKeysFile.isEmpty()) {
        const QList<KnownHostsEntry> revoked = co_await revokedByFile(target.revokedKeysFile, offeredKey, programs.keygen);
        for (const KnownHostsEntry& entry : revoked)
            found.append(KnownHostsFileEntry { target.revokedKeysFile, entry });
    }
    co_return found;
}

QCoro::Task<bool> KnownHostsEditor::authorityVouches(KnownHostsTarget target, Programs programs)
{
    for (const QString& file : target.userFiles + target.globalFiles) {
        const std::optional<bool> marked = co_await QtConcurrent::run(mayHoldAuthority, file);
        // Only a definite no skips the file. An empty answer goes on to ssh-keygen, which then
        // decides.
        if (marked && !*marked)
            continue;
        // ssh-keygen matches names as ssh does: hashed names, patterns,
        // negations, "[host]:port".
        const QStringList arguments { QStringLiteral("-F"), target.name, QStringLiteral("-f"), file };
        const std::optional<ToolResult> lines = co_await runTool(programs.keygen, arguments, true);
        // Exit code 1 is the ordinary "name not found": a file whose only marker line is for
        // *.example.org gives 1 for host.test, and the search moves on.
        if (!lines || (lines->exitCode != 0 && lines->exitCode != 1))
            co_return true;
        if (lines->exitCode != 0)
            continue;
        const QList<KnownHostsEntry> entries = known_hosts::entriesOfLines(QString::fromUtf8(lines->output));
        if (std::any_of(entries.begin(), entries.end(),
                [](const KnownHostsEntry& entry) { return entry.marker == KnownHostsEntry::Marker::certAuthority; }))
            co_return true;
    }
    co_return false;
}

QCoro::Task<QStringList> KnownHostsEditor::pinnedKeys(KnownHostsTarget target, Programs programs)
{
    const QList<KnownHostsFileEntry> found = co_await entries(std::move(target), std::move(programs));
    QStringList keys;
    for (const KnownHostsFileEntry& line : found) {
        // Marker lines are not pins. A key found on several lines or in several files is returned
        // once, at its first position.
        if (line.entry.marker == KnownHostsEntry::Marker::none && !keys.contains(line.entry.key))
            keys.append(line.entry.key);
    }
    co_return keys;
}

namespace {

KnownHostsRemoval removeFromFiles(const KnownHostsTarget& target, const QString& pinnedKey)
{
    KnownHostsRemoval removal;
    for (const QString& file : target.userFiles) {
        // Only the first user file receives the new pin; with an empty pinnedKey the whole run is
        // a plain removal.
        const QByteArray added = !pinnedKey.isEmpty() && file == target.userFiles.first()
            ? known_hosts::pinLine(target.name, pinnedKey, target.hashNames)
            : QByteArray();
        const known_hosts::FileEdit edit = known_hosts::removeNameFromFile(file, target.name, added);
        // A failed file adds nothing to the report, so pinned cannot become true for a line that
        // was not written. The remaining files are still processed.
        if (edit.failed)
            continue;
        removal.pinned = removal.pinned || !added.isEmpty();
        removal.removed = removal.removed || edit.removedNames > 0;
        for (const known_hosts::PatternLine& line : edit.patternLines)
            removal.patternPins.append(KnownHostsPatternPin { file, line });
    }
    return removal;
}

} // namespace

// The order is check, edit, look again: a revoked key must be found before any pin is lost, and
// the remaining pins can only be known after the rewrite.
QCoro::Task<KnownHostsRemoval> KnownHostsEditor::remove(KnownHostsTarget target, Programs programs, QString pinnedKey)
{
    const auto lineOf = [](const KnownHostsFileEntry& line, KnownHostsEntry::Marker marker, const QString& key, bool same) {
        return line.entry.marker == marker && (line.entry.key == key) == same;
    };
    if (!pinnedKey.isEmpty()) {
        // ssh would refuse the key whatever is pinned; the pins it would
        // take away may be the server's real key.
        const QList<KnownHostsFileEntry> before = co_await entries(target, programs, pinnedKey);
        for (const KnownHostsFileEntry& line : before) {
            if (lineOf(line, KnownHostsEntry::Marker::revoked, pinnedKey, true)) {
                KnownHostsRemoval refused;
                refused.revoked = true;
                co_return refused;
            }
        }
    }
    KnownHostsRemoval removal = co_await QtConcurrent::run(removeFromFiles, target, pinnedKey);
    if (!removal.pinned)
        co_return removal;
    // No key is offered this time, because only unmarked lines count here and revocations carry a
    // marker.
    const QList<KnownHostsFileEntry> after = co_await entries(target, programs);
    for (const KnownHostsFileEntry& line : after) {
        if (lineOf(line, KnownHostsEntry::Marker::none, pinnedKey, false))
            removal.otherPins.append(line);
    }
    co_return removal;
}
