/*
 * Turns the model's daemon status, install state and action logs into the panel choice and wording
 * that the views show. The functions keep no state of their own, so the same arguments and bundled
 * version give the same answer. Version questions go through daemonVersionStanding against
 * bundledDaemonVersion, which keeps the update check, the newer note and the confirmation in
 * agreement. An empty optional means there is no line to show.
 */
#include "ui/detail/DaemonTexts.h"

#include "daemon/DaemonVersion.h"
#include "daemon/DalvernService.h"
#include "ui/shell/RelativeTime.h"

#include <QStringList>

DaemonPanel daemonPanelFor(const std::optional<DalvernStatus>& status, bool detecting)
{
    if (!status)
        return DaemonPanel::checking;
    switch (status->kind) {
    case DalvernStatus::Kind::installed: return DaemonPanel::active;
    case DalvernStatus::Kind::notInstalled: return DaemonPanel::setUp;
    // Only an unknown status looks at detecting. A daemon already known to be installed keeps its
    // active panel while a new detection runs.
    case DalvernStatus::Kind::unknown: return detecting ? DaemonPanel::checking : DaemonPanel::checkFailed;
    case DalvernStatus::Kind::otherAccount: return DaemonPanel::otherAccount;
    }
    // Reached only if kind holds a value outside the four cases.
    return DaemonPanel::checking;
}

std::optional<QString> daemonStatusNote(const std::optional<DalvernStatus>& status)
{
    if (!status)
        return std::nullopt;
    if (status->kind == DalvernStatus::Kind::otherAccount)
        return status->otherAccountText();
    // A lock problem is reported for an installed daemon only; with any other kind the text is
    // ignored even if it is set.
    if (status->kind == DalvernStatus::Kind::installed && !status->lockProblem.isEmpty())
        return status->lockProblem;
    return std::nullopt;
}

QString bundledDaemonVersion()
{
    return DalvernService::currentVersion;
}

QString installedDaemonVersion(const std::optional<DalvernStatus>& status)
{
    if (status && status->kind == DalvernStatus::Kind::installed)
        return status->version;
    // The placeholder goes into sentences as it is, so a title built from it reads "from v?".
    return QStringLiteral("?");
}

bool daemonNeedsUpdate(const std::optional<DalvernStatus>& status)
{
    if (!status || status->kind != DalvernStatus::Kind::installed)
        return false;
    const DaemonVersionStanding standing = daemonVersionStanding(status->version, bundledDaemonVersion());
    // An unreadable version counts as needing an update, while same and newer do not. This
    // function and daemonIsNewer are therefore never both true for one status.
    return standing == DaemonVersionStanding::older || standing == DaemonVersionStanding::unreadable;
}

bool daemonIsNewer(const std::optional<DalvernStatus>& status)
{
    return status && status->kind == DalvernStatus::Kind::installed
        && daemonVersionStanding(status->version, bundledDaemonVersion()) == DaemonVersionStanding::newer;
}

std::optional<QString> newerDaemonNote(const std::optional<DalvernStatus>& status)
{
    if (!daemonIsNewer(status))
        return std::nullopt;
    // The dereference relies on daemonIsNewer having returned false for an empty status.
    return QStringLiteral("Daemon v") + status->version + QStringLiteral(" is newer than this version of Tarnel");
}

UpgradeConfirmTexts upgradeConfirmTexts(const QString& installedVersion)
{
    const QString bundled = bundledDaemonVersion();
    const DaemonVersionStanding standing = daemonVersionStanding(installedVersion, bundled);
    // Newer must be handled before the final return, which would otherwise word a downgrade as an
    // upgrade. The empty third text is what withholds the button.
    if (standing == DaemonVersionStanding::newer)
        return { QStringLiteral("Tarnel Daemon v") + installedVersion
                + QStringLiteral(" is newer than this version of Tarnel"),
            QStringLiteral("Update Tarnel to manage this daemon. It keeps collecting as it is."), QString() };
    if (standing == DaemonVersionStanding::same)
        return { QStringLiteral("Reinstall Tarnel Daemon v") + bundled + QLatin1Char('?'),
            QStringLiteral("The server already has v") + bundled
                + QStringLiteral(". Reinstalling will re-upload the scripts and re-run the installer. "
                                 "Your data is preserved."),
            QStringLiteral("Reinstall v") + bundled };
    // Both older and unreadable versions end here, so installedVersion may be text that is not a
    // number.
    return { QStringLiteral("Upgrade Tarnel Daemon from v") + installedVersion + QStringLiteral(" to v") + bundled
            + QLatin1Char('?'),
        QStringLiteral("This will upload the latest scripts and restart the collection service. "
                       "Your existing data is preserved."),
        QStringLiteral("Upgrade to v") + bundled };
}

std::optional<QString> installStatusLine(const PendingDaemonInstall& state)
{
    if (state.kind != PendingDaemonInstall::Kind::installing)
        return std::nullopt;
    // Walks backwards so that the latest warning wins and stays shown while ordinary lines follow
    // it: "warning: a", "warning: b", "Copying" gives "warning: b". The match is case-sensitive
    // and needs the prefix at the very start of the line.
    const QStringList lines = state.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->startsWith(QLatin1String("warning:")))
            return *line;
    if (lines.isEmpty())
        return std::nullopt;
    return lines.last();
}

InstallBannerTexts installBannerTexts(const PendingDaemonInstall& state)
{
    switch (state.kind) {
    case PendingDaemonInstall::Kind::installing:
        return { QStringLiteral("Setting up the Tarnel daemon"),
            QStringLiteral("Uploading scripts and configuring cron on the server. This usually takes a few seconds."),
            installStatusLine(state), false };
    case PendingDaemonInstall::Kind::failed:
        // After a failure the state's text is the explanation itself, so the status line stays
        // empty to avoid showing it twice.
        return { QStringLiteral("Couldn't install the Tarnel daemon"), state.text, std::nullopt, true };
    case PendingDaemonInstall::Kind::success:
        return { QStringLiteral("Tarnel daemon installed"),
            QStringLiteral("Stats are now being collected on the server itself. Your history will keep growing "
                           "even when your computer is asleep."),
            state.text.isEmpty() ? std::nullopt : std::optional(state.text), true };
    }
    return {};
}

QString updateBannerExplanation(const QString& installedVersion, const QString& bundledVersion)
{
    return QStringLiteral("This server is collecting with daemon v") + installedVersion
        + QStringLiteral(". Update to v") + bundledVersion
        + QStringLiteral(" — it takes a few seconds and won't interrupt collection.");
}

QString updateBannerButtonTitle(const QString& bundledVersion, bool updating)
{
    // The conditional binds more loosely than the plus, so the version is appended only to the
    // "Update to v" branch.
    return updating ? QStringLiteral("Updating…") : QStringLiteral("Update to v") + bundledVersion;
}

std::optional<QString> lastCollectedText(const std::optional<QDateTime>& lastCollection, const QDateTime& now)
{
    if (!lastCollection)
        return std::nullopt;
    return QStringLiteral("Last collected ") + abbreviatedRelativeTime(*lastCollection, now);
}

std::optional<QString> actionWarningText(const QString& log)
{
    const QStringList warnings = DalvernService::installerWarnings(log);
    if (warnings.isEmpty())
        return std::nullopt;
    return warnings.join(QLatin1Char('\n'));
}

QString syncResultText(const QString& log)
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Trimming comes after the split, so a last line of only spaces also counts as empty and gives
    // the plain sentence.
    const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
    if (last.isEmpty())
        return QStringLiteral("History synced.");
    // Adds a full stop only where the log line lacks one: "Imported 3 of 3 samples" gains it,
    // "Done." stays as it is. Passing both values in one arg call keeps a "%2" inside the log line
    // from being taken as a placeholder.
    return QStringLiteral("History synced. %1%2").arg(last, last.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}
