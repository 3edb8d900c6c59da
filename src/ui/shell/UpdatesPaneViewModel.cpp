/*
 * Copies the updater's state once on construction and then follows two of its signals, turning
 * both into the single changed signal the pane listens to. The setters for the switches alter only
 * this copy; whoever calls them must tell the updater as well, as UpdatesPaneBody does.
 */
#include "ui/shell/UpdatesPaneViewModel.h"

#include "ui/shell/UpdateMessages.h"
#include "update/Updater.h"

UpdatesPaneViewModel::UpdatesPaneViewModel(Updater& updater, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_automaticChecks(updater.automaticallyChecksForUpdates())
    , m_automaticDownloads(updater.automaticallyDownloadsUpdates())
    , m_canCheckForUpdates(updater.canCheckForUpdates())
    , m_installsInPlace(updater.installsInPlace())
    , m_lastCheckLine(lastCheckText(updater.lastUpdateCheckDate()))
{
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, &UpdatesPaneViewModel::setCanCheckForUpdates);
    connect(&updater, &Updater::lastUpdateCheckDateChanged, this, &UpdatesPaneViewModel::setLastCheckDate);
}

QString UpdatesPaneViewModel::lastCheckText(const std::optional<QDateTime>& date, const QLocale& locale)
{
    // A date that is present but invalid is treated like none, so it never reaches dateText.
    if (!date || !date->isValid())
        return QStringLiteral("Never");
    return update_messages::dateText(*date, locale);
}

std::optional<QString> UpdatesPaneViewModel::automaticDownloadsUnavailableReason(bool installsInPlace)
{
    if (installsInPlace)
        return std::nullopt;
    return QStringLiteral("Only an AppImage in a folder you can write to updates itself.");
}

bool UpdatesPaneViewModel::automaticDownloadsEnabled(bool automaticChecks, bool installsInPlace)
{
    // Both are needed: with checks on but no installation in place the switch stays disabled, and
    // automaticDownloadsUnavailableReason supplies the explanation.
    return automaticChecks && installsInPlace;
}

void UpdatesPaneViewModel::setAutomaticChecks(bool on)
{
    // Setting the same value again emits nothing, which spares the pane a needless refresh.
    if (m_automaticChecks == on)
        return;
    m_automaticChecks = on;
    Q_EMIT changed();
}

void UpdatesPaneViewModel::setAutomaticDownloads(bool on)
{
    if (m_automaticDownloads == on)
        return;
    m_automaticDownloads = on;
    Q_EMIT changed();
}

void UpdatesPaneViewModel::checkForUpdates()
{
    m_updater.checkForUpdates();
}

void UpdatesPaneViewModel::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT changed();
}

void UpdatesPaneViewModel::setLastCheckDate(const QDateTime& date)
{
    // The signal carries a plain QDateTime, so an invalid one is turned into "no date" and reads
    // "Never". Unlike the other setters this one emits changed even if the line comes out the
    // same.
    m_lastCheckLine = lastCheckText(date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
    Q_EMIT changed();
}
