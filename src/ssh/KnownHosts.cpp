#include "ssh/KnownHosts.h"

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
    const QRegularExpressionMatch match = changed.match(sshErrorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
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
