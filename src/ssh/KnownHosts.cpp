#include "ssh/KnownHosts.h"

#include "ssh/SSHClientLog.h"

#include <QDir>
#include <QRegularExpression>

namespace known_hosts {

QString entryName(const QString& hostname, qint64 port, const QString& hostKeyAlias)
{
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
    const QStringList lines = dump.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
            files.clear();
            for (qsizetype i = 1; i < words.size(); ++i)
                if (QDir::isAbsolutePath(words.at(i)))
                    files.append(words.at(i));
        }
    }
    if (hostname.isEmpty())
        return std::nullopt;
    return KnownHostsTarget { entryName(hostname, port, alias), files };
}

std::optional<QString> changedKeyName(const QString& sshErrorText)
{
    static const QRegularExpression changed(QStringLiteral("Host key for (\\S+) has changed"));
    const QRegularExpressionMatch match = changed.match(SSHClientLog::ownMessages(sshErrorText));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QStringList keysOfLines(const QString& text, QString* nameOfLines)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList keys;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 3 || fields[0].startsWith(QLatin1Char('#')) || fields[0].startsWith(QLatin1Char('@')))
            continue;
        const QString key = fields[1] + QLatin1Char(' ') + fields[2];
        if (!keys.contains(key))
            keys.append(key);
        if (nameOfLines && nameOfLines->isEmpty())
            *nameOfLines = fields[0];
    }
    return keys;
}

QString hostKeyAlgorithms(const QStringList& keys)
{
    QStringList algorithms;
    for (const QString& key : keys) {
        const QString type = key.section(QLatin1Char(' '), 0, 0);
        const QStringList names = type == QLatin1String("ssh-rsa")
            ? QStringList { QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256") }
            : QStringList { type };
        for (const QString& name : names) {
            if (!algorithms.contains(name))
                algorithms.append(name);
        }
    }
    return algorithms.join(QLatin1Char(','));
}

namespace {

QString shellQuoted(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString manualRemovalCommand(const QString& name)
{
    return QStringLiteral("ssh-keygen -R ") + shellQuoted(name);
}

QString lineRemovalCommand(const QString& file, int lineNumber)
{
    return QStringLiteral("sed -i --follow-symlinks '%1d' ").arg(lineNumber) + shellQuoted(file);
}

} // namespace known_hosts
