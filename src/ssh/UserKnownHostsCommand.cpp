#include "ssh/UserKnownHostsCommand.h"

#include "ssh/SSHService.h"

namespace user_known_hosts_command {

std::optional<QStringList> fromConfigDump(const QByteArray& dump)
{
    static const QByteArray keyword = "knownhostscommand ";
    std::optional<QByteArray> value;
    for (const QByteArray& line : dump.split('\n')) {
        if (!line.startsWith(keyword))
            continue;
        if (value)
            return std::nullopt;
        value = line.mid(keyword.size());
    }
    if (!value)
        return QStringList();
    // Bytes that are not UTF-8 would not reach ssh again as they stand.
    const QString text = QString::fromUtf8(*value);
    if (text.toUtf8() != *value)
        return std::nullopt;
    return splitWords(text);
}

bool refusesNewHosts(const QByteArray& dump)
{
    return dump.split('\n').contains("stricthostkeychecking true");
}

std::optional<QStringList> splitWords(const QString& command)
{
    // Word for word as ssh splits the command before it runs it.
    QStringList words;
    const qsizetype size = command.size();
    const auto at = [&](qsizetype i) { return i < size ? command.at(i) : QChar(); };
    for (qsizetype i = 0; i < size; ++i) {
        if (at(i) == QLatin1Char(' ') || at(i) == QLatin1Char('\t'))
            continue;
        QString word;
        QChar quote;
        for (; i < size; ++i) {
            const QChar c = at(i);
            const QChar next = at(i + 1);
            if (c == QLatin1Char('\\')) {
                if (next == QLatin1Char('\'') || next == QLatin1Char('"') || next == QLatin1Char('\\')
                    || (quote.isNull() && next == QLatin1Char(' ')))
                    ++i;
                word += at(i);
            } else if (quote.isNull() && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
                break;
            } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else {
                word += c;
            }
        }
        if (!quote.isNull())
            return std::nullopt;
        words << word;
    }
    return words;
}

std::optional<QString> chainedWords(const QStringList& words)
{
    if (words.isEmpty())
        return QString();
    // ssh leaves the program's own word as it stands; in our command it is
    // an argument, whose "%" ssh would expand and whose "${" it would fill.
    if (words.first().contains(QLatin1String("${")))
        return std::nullopt;
    QStringList quoted { SSHService::optionQuoted(SSHService::percentEscaped(words.first())) };
    for (qsizetype i = 1; i < words.size(); ++i)
        quoted << SSHService::optionQuoted(words.at(i));
    return quoted.join(QLatin1Char(' '));
}

} // namespace user_known_hosts_command
