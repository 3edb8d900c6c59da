#include "ssh/KnownHosts.h"

#include <QDir>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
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
    QStringList globalFiles;
    bool hashNames = false;
    const auto absolutePaths = [](const QStringList& words) {
        QStringList paths;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (QDir::isAbsolutePath(words.at(i)))
                paths.append(words.at(i));
        return paths;
    };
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
            files = absolutePaths(words);
        } else if (key == QLatin1String("globalknownhostsfile")) {
            globalFiles = absolutePaths(words);
        } else if (key == QLatin1String("hashknownhosts")) {
            hashNames = words.at(1).toLower() == QLatin1String("yes");
        }
    }
    if (hostname.isEmpty())
        return std::nullopt;
    return KnownHostsTarget { entryName(hostname, port, alias), files, globalFiles, hashNames };
}

QStringList keysOfLines(const QString& text)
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
    }
    return keys;
}

bool isChangedKey(const QString& offeredKey, const QStringList& pinnedKeys)
{
    const QString type = offeredKey.section(QLatin1Char(' '), 0, 0);
    return !pinnedKeys.isEmpty() && !type.contains(QLatin1String("-cert-")) && !pinnedKeys.contains(offeredKey);
}

QByteArray pinLine(const QString& name, const QString& key, bool hashed)
{
    QByteArray written = name.toUtf8();
    if (hashed) {
        QByteArray salt(20, Qt::Uninitialized);
        for (char& byte : salt)
            byte = char(QRandomGenerator::system()->bounded(256));
        const QByteArray digest = QMessageAuthenticationCode::hash(written, salt, QCryptographicHash::Sha1);
        written = "|1|" + salt.toBase64() + '|' + digest.toBase64();
    }
    return written + ' ' + key.toUtf8();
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
