#include "ssh/SSHHostKeyRecord.h"

#include "ssh/SSHClientLog.h"
#include "ssh/SSHService.h"
#include "ssh/UserKnownHostsCommand.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString hopLabel(HostKeyChange::Hop hop)
{
    return hop == HostKeyChange::Hop::jump ? QStringLiteral("jump") : QStringLiteral("target");
}

} // namespace

SSHHostKeyRecord::SSHHostKeyRecord(const QString& temporaryFolder)
    : m_folder(temporaryFolder + QStringLiteral("/tarnel-ssh-keys-") + QString::number(::getpid()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_path(m_folder + QStringLiteral("/offered"))
{
    if (::mkdir(QFile::encodeName(m_folder).constData(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot make the SSH host key folder");
    // The command only appends; ours reads it back.
    m_descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_descriptor < 0) {
        const int number = errno;
        ::rmdir(QFile::encodeName(m_folder).constData());
        throw std::system_error(number, std::generic_category(), "Cannot make the SSH host key record");
    }
}

SSHHostKeyRecord::~SSHHostKeyRecord()
{
    ::unlink(QFile::encodeName(m_path).constData());
    ::rmdir(QFile::encodeName(m_folder).constData());
    ::close(m_descriptor);
}

QList<SSHHostKeyRecord::Offer> SSHHostKeyRecord::offers() const
{
    return parseOffers(SSHClientLog::readAt(m_descriptor, 0, maxBytes));
}

QString SSHHostKeyRecord::knownHostsCommandOption(HostKeyChange::Hop hop, const QString& recordPath, const QStringList& userCommand)
{
    if (recordPath.contains(QLatin1String("${")))
        return {};
    const std::optional<QString> chained = user_known_hosts_command::chainedWords(userCommand);
    if (!chained)
        return {};
    // ssh splits the command into words itself and runs it without a shell;
    // each word after the first has its "%" tokens and "${NAME}" expanded,
    // so the script has "%%" for "%" and takes everything as arguments: the
    // hop, why ssh asks (%I: ORDER before the key exchange, HOSTNAME with the
    // offered key), the known_hosts name (%H), the key's type (%t), the key
    // (%K) and the record; then the user's own command, if any, whose words
    // ssh expanded as it would in the user's own runs. Recording prints
    // nothing and adds no key. The user's command is run as ssh would run it,
    // only by an absolute path that exists (otherwise ssh takes no keys from
    // it and goes on), and its output and status are ssh's to judge.
    const QString script = QStringLiteral(
        "case $2 in HOSTNAME) printf \"%%s %%.%1s %%.%2s %%.%3s\\n\" \"$1\" \"$4\" \"$5\" \"$3\" >>\"$6\";; esac 2>/dev/null; "
        "shift 6; case $1 in /*) if [ -e \"$1\" ]; then exec \"$@\"; fi;; esac; exit 0")
                               .arg(maxTypeBytes)
                               .arg(maxKeyBytes)
                               .arg(maxNameBytes);
    QString option = QStringLiteral("KnownHostsCommand=/bin/sh -c '") + script + QStringLiteral("' tarnel-host-key ") + hopLabel(hop)
        + QStringLiteral(" %I %H %t %K ") + SSHService::optionQuoted(SSHService::percentEscaped(recordPath));
    if (!chained->isEmpty())
        option += QLatin1Char(' ') + *chained;
    return option;
}

QList<SSHHostKeyRecord::Offer> SSHHostKeyRecord::parseOffers(const QByteArray& text)
{
    static const QRegularExpression typePattern(QStringLiteral("^[A-Za-z0-9@._+-]+$"));
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    QList<Offer> offers;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece has no line break: a line still being written, or cut by the bound.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(' ');
        if (fields.size() != 4)
            continue;
        Offer offer;
        if (fields.at(0) == "jump")
            offer.hop = HostKeyChange::Hop::jump;
        else if (fields.at(0) != "target")
            continue;
        const QString type = QString::fromLatin1(fields.at(1));
        const QString key = QString::fromLatin1(fields.at(2));
        offer.name = QString::fromUtf8(fields.at(3));
        if (fields.at(1).size() >= maxTypeBytes || fields.at(2).size() >= maxKeyBytes || fields.at(3).size() >= maxNameBytes
            || offer.name.isEmpty() || !typePattern.match(type).hasMatch() || !keyPattern.match(key).hasMatch())
            continue;
        offer.key = type + QLatin1Char(' ') + key;
        if (!offers.contains(offer))
            offers.append(offer);
    }
    return offers;
}
