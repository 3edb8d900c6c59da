/*
 * Turns the text that OpenSSH's tools print into data about one endpoint, and judges the host key
 * it offered. targetFromConfigDump gives the endpoint's name and files, entriesOfLines reads the
 * lines that apply to that name, and judgeOffer compares the offer with those entries. The other
 * functions build text: a line that pins a key, and shell commands that remove one. No function
 * here opens a known_hosts file or runs a command; callers pass the text in and act on what comes
 * back.
 */
#include "ssh/KnownHosts.h"

#include "ssh/HostCertificate.h"
#include "ssh/SSHService.h"

#include <QDir>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace known_hosts {

QString entryName(const QString& hostname, qint64 port, const QString& hostKeyAlias)
{
    // Tested before the port, so alias "db" with port 2222 gives "db", not "[db]:2222".
    if (!hostKeyAlias.isEmpty())
        return hostKeyAlias;
    if (port == 22)
        return hostname;
    return QStringLiteral("[%1]:%2").arg(hostname).arg(port);
}

std::optional<KnownHostsTarget> targetFromConfigDump(const QString& dump)
{
    QString hostname;
    qint64 port = 22;
    QString alias;
    QStringList files;
    QStringList globalFiles;
    bool hashNames = false;
    QString revokedKeys;
    // Word 0 is the keyword itself. "none" is not an absolute path, so it leaves an empty list.
    const auto absolutePaths = [](const QStringList& words) {
        QStringList paths;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (QDir::isAbsolutePath(words.at(i)))
                paths.append(words.at(i));
        return paths;
    };
    const QStringList lines = dump.split(QLatin1Char('\n'));
    // Each recognised line assigns rather than appends, so a repeated keyword replaces the earlier
    // value.
    for (const QString& line : lines) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A keyword without a value keeps the default, and words.at(1) below always exists.
        if (words.size() < 2)
            continue;
        const QString key = words.first().toLower();
        if (key == QLatin1String("hostname")) {
            hostname = words.at(1);
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            const qint64 value = words.at(1).toLongLong(&ok);
            if (ok)
                port = value;
        } else if (key == QLatin1String("hostkeyalias")) {
            alias = words.at(1);
        } else if (key == QLatin1String("userknownhostsfile")) {
            files = absolutePaths(words);
        } else if (key == QLatin1String("globalknownhostsfile")) {
            globalFiles = absolutePaths(words);
        } else if (key == QLatin1String("hashknownhosts")) {
            hashNames = words.at(1).toLower() == QLatin1String("yes");
        } else if (key == QLatin1String("revokedhostkeys")) {
            // Printed as written: ssh expands a leading "~" when it connects.
            // A path with "%" tokens is left out.
            const QString path = SSHService::expandedTilde(words.at(1));
            revokedKeys = QDir::isAbsolutePath(path) && !path.contains(QLatin1Char('%')) ? path : QString();
        }
    }
    // An alias alone is not enough: without a hostname line there is no target.
    if (hostname.isEmpty())
        return std::nullopt;
    return KnownHostsTarget { entryName(hostname, port, alias), files, globalFiles, hashNames, revokedKeys };
}

bool namesFilesForCertain(const QString& dump)
{
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString key = words.first().toLower();
        if (key != QLatin1String("userknownhostsfile") && key != QLatin1String("globalknownhostsfile"))
            continue;
        // "/home/a b/hosts" arrives as "/home/a" and "b/hosts"; the second piece gives the split
        // away. targetFromConfigDump would drop that piece silently and keep the first.
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (!QDir::isAbsolutePath(words.at(i)) && words.at(i) != QLatin1String("none"))
                return false;
        }
    }
    return true;
}

// The host patterns are not kept or compared, so the text must already be limited to the name in
// question.
QList<KnownHostsEntry> entriesOfLines(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Nine digits at most keep the number within an int, so toInt cannot overflow.
    static const QRegularExpression found(QStringLiteral("^# Host .* found: line ([0-9]{1,9})( CA| REVOKED)?\\s*$"));
    QList<KnownHostsEntry> entries;
    int lineNumber = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        if (fields[0].startsWith(QLatin1Char('#'))) {
            const QRegularExpressionMatch match = found.match(line);
            // Any other comment resets the number, so it cannot pass to an entry it does not
            // belong to.
            lineNumber = match.hasMatch() ? match.captured(1).toInt() : 0;
            continue;
        }
        KnownHostsEntry entry;
        // Taken once: a second entry under the same comment gets 0. A line skipped further down
        // uses the number up too.
        entry.lineNumber = std::exchange(lineNumber, 0);
        qsizetype first = 1; // after the host patterns
        if (fields[0].startsWith(QLatin1Char('@'))) {
            if (fields[0] == QLatin1String("@cert-authority"))
                entry.marker = KnownHostsEntry::Marker::certAuthority;
            else if (fields[0] == QLatin1String("@revoked"))
                entry.marker = KnownHostsEntry::Marker::revoked;
            else
                continue; // a marker ssh does not know: it skips the line
            first = 2;
        }
        if (fields.size() < first + 2)
            continue;
        // Joined by one blank whatever the spacing in the line, because keys are later compared as
        // exact text. Trailing comment fields are dropped.
        entry.key = fields[first] + QLatin1Char(' ') + fields[first + 1];
        entries.append(entry);
    }
    return entries;
}

QStringList keysOfLines(const QString& text)
{
    QStringList keys;
    for (const KnownHostsEntry& entry : entriesOfLines(text)) {
        if (entry.marker == KnownHostsEntry::Marker::none && !keys.contains(entry.key))
            keys.append(entry.key);
    }
    return keys;
}

// The order of the tests decides: revoked beats everything, and a pinned key beats the presence of
// an authority. No verdict covers several cases: an accepted key, an unreadable certificate and a
// host without usable entries.
std::optional<OfferVerdict> judgeOffer(const QString& offeredKey, const QList<KnownHostsEntry>& entries)
{
    const auto named = [&](KnownHostsEntry::Marker marker, const QString& key) {
        return std::any_of(entries.begin(), entries.end(),
            [&](const KnownHostsEntry& entry) { return entry.marker == marker && entry.key == key; });
    };
    QString key = offeredKey;
    if (host_certificate::isCertificateType(offeredKey.section(QLatin1Char(' '), 0, 0))) {
        const std::optional<HostCertificate> certificate = host_certificate::parse(offeredKey);
        if (!certificate)
            return std::nullopt;
        // Comes before the authority test, so a revoked key is reported even when an
        // @cert-authority line names its signer.
        if (named(KnownHostsEntry::Marker::revoked, certificate->authorityKey)
            || named(KnownHostsEntry::Marker::revoked, certificate->plainKey))
            return OfferVerdict { HostKeyChange::Verdict::revoked, certificate->plainKey };
        if (named(KnownHostsEntry::Marker::certAuthority, certificate->authorityKey))
            return std::nullopt;
        key = certificate->plainKey;
    }
    if (named(KnownHostsEntry::Marker::revoked, key))
        return OfferVerdict { HostKeyChange::Verdict::revoked, key };
    const auto any = [&](KnownHostsEntry::Marker marker) {
        return std::any_of(entries.begin(), entries.end(), [&](const KnownHostsEntry& entry) { return entry.marker == marker; });
    };
    if (named(KnownHostsEntry::Marker::none, key))
        return std::nullopt;
    // With key A pinned and B offered, B is changed, even if an @cert-authority line exists as
    // well.
    if (any(KnownHostsEntry::Marker::none))
        return OfferVerdict { HostKeyChange::Verdict::changed, key };
    // The host is trusted through an authority only: runs take no new key
    // for it, and a plain key is no certificate of that authority.
    if (any(KnownHostsEntry::Marker::certAuthority))
        return OfferVerdict { HostKeyChange::Verdict::uncertified, key };
    // No entries, or only @revoked lines for other keys: there is nothing the offer could differ
    // from.
    return std::nullopt;
}

bool isChangedKey(const QString& offeredKey, const QStringList& pinnedKeys)
{
    // Going through judgeOffer means a certificate is compared by its plain key. An empty list of
    // pins gives false.
    QList<KnownHostsEntry> entries;
    for (const QString& key : pinnedKeys)
        entries.append(KnownHostsEntry { 0, KnownHostsEntry::Marker::none, key });
    const std::optional<OfferVerdict> verdict = judgeOffer(offeredKey, entries);
    return verdict && verdict->verdict == HostKeyChange::Verdict::changed;
}

QByteArray pinLine(const QString& name, const QString& key, bool hashed)
{
    QByteArray written = name.toUtf8();
    if (hashed) {
        // The salt is the HMAC key and the name is the message. It is as long as a SHA-1 digest,
        // and the loop fills every byte left uninitialized here.
        QByteArray salt(20, Qt::Uninitialized);
        for (char& byte : salt)
            byte = char(QRandomGenerator::system()->bounded(256));
        const QByteArray digest = QMessageAuthenticationCode::hash(written, salt, QCryptographicHash::Sha1);
        // A fresh salt makes each line for the same name different, so hashed names cannot be
        // compared as text.
        written = "|1|" + salt.toBase64() + '|' + digest.toBase64();
    }
    // No newline is added; whoever writes the line has to end it.
    return written + ' ' + key.toUtf8();
}

namespace {

QString shellQuoted(QString text)
{
    // Inside single quotes only the quote itself is special: it's becomes 'it'\''s', which closes,
    // adds an escaped quote and reopens.
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString manualRemovalCommand(const QString& name)
{
    // Unquoted, the brackets of "[host]:2222" would be a shell pattern.
    return QStringLiteral("ssh-keygen -R ") + shellQuoted(name);
}

QString lineRemovalCommand(const QString& file, int lineNumber)
{
    return QStringLiteral("sed -i --follow-symlinks '%1d' ").arg(lineNumber) + shellQuoted(file);
}

} // namespace known_hosts
