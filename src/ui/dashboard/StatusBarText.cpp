#include "ui/dashboard/StatusBarText.h"

#include "model/Numbers.h"

QString pollingText(double seconds)
{
    const std::optional<qint64> whole = numbers::toInteger(seconds);
    if (!whole)
        return QStringLiteral("—");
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
