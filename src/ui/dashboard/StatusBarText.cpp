/*
 * Turns a server's raw values into the label and value pairs of the status bar, and holds the
 * rules, free of fonts and widgets, by which values give way when room is short.
 */
#include "ui/dashboard/StatusBarText.h"

#include "model/Numbers.h"

#include <QRegularExpression>

#include <algorithm>

QString pollingText(double seconds)
{
    const std::optional<qint64> whole = numbers::toInteger(seconds);
    if (!whole)
        return QStringLiteral("—");
    // A negative interval also lands here, as "-5s". Above it minutes are truncated: 119 gives
    // "1m", 3600 gives "60m".
    if (*whole < 60)
        return QString::number(*whole) + QLatin1Char('s');
    return QString::number(*whole / 60) + QLatin1Char('m');
}

QList<StatusBarItem> statusBarLeadingItems(const std::optional<QString>& uptime, const std::optional<QString>& load,
    double pollingInterval)
{
    QList<StatusBarItem> items;
    if (uptime)
        items.append({ QStringLiteral("UPTIME"), *uptime });
    if (load)
        items.append({ QStringLiteral("LOAD"), *load });
    items.append({ QStringLiteral("POLL"), pollingText(pollingInterval) });
    return items;
}

StatusBarItem statusBarSshItem(const QString& sshTarget)
{
    return { QStringLiteral("SSH"), sshTarget };
}

QList<double> statusBarValueWidths(const QList<double>& natural, double room)
{
    QList<double> widths = natural;
    double excess = -room;
    for (const double width : natural)
        excess += width;
    // Stops before the last value, so the sum can still exceed a very small room. Widths 200, 80
    // and 30 in a room of 60 are 250 over: the first gives 200, the second 50, leaving 0, 30 and
    // 30.
    for (qsizetype i = 0; i + 1 < widths.size() && excess > 0; ++i) {
        const double given = std::min(widths[i], excess);
        widths[i] -= given;
        excess -= given;
    }
    return widths;
}

QStringList statusBarUptimeShortenings(const QString& uptime)
{
    static const QRegularExpression counted(QStringLiteral("^up \\d+ [a-z]+(, \\d+ [a-z]+)*$"));
    if (!counted.match(uptime).hasMatch())
        return {};
    QStringList parts = uptime.split(QStringLiteral(", "));
    QStringList shorter;
    while (parts.size() > 1) {
        parts.removeLast();
        shorter.append(parts.join(QStringLiteral(", ")));
    }
    return shorter;
}
