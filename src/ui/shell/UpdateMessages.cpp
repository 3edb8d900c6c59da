/*
 * Maps updater results to finished texts and holds no state, so the functions can be called in any
 * order. The UpdateMessage builders fill the struct by position: an omitted isProblem stays false
 * and an empty rejectLabel leaves one button. Their informative text stays plain, with blank lines
 * between paragraphs, until asParagraphs escapes it for the message box.
 */
#include "ui/shell/UpdateMessages.h"

#include <QLocale>

namespace update_messages {

QString dateText(const QDateTime& date, const QLocale& locale)
{
    // Convert first, then take date and time from the same value: near midnight the local day can
    // differ from the stored one, as 23:30 UTC is already 00:30 the next day at UTC+1.
    const QDateTime local = date.toLocalTime();
    // Hours and minutes; some locales' short format carries seconds too.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm" and "h:mm:ss AP" becomes "h:mm AP". Only seconds written after a
    // colon are removed.
    timeFormat.remove(QStringLiteral(":ss"));
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), timeFormat);
}

UpdateMessage forCheck(const UpdateCheckResult& result, const UpdateVersion& running)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::available: {
        const UpdateOffer& offer = *result.offer;
        UpdateMessage message;
        message.title = QStringLiteral("Software Update");
        message.text = QStringLiteral("Tarnel %1 is available.").arg(offer.release.text());
        // Both values go into a single arg call, which substitutes them in one pass, so a "%2"
        // inside the first would not be replaced.
        message.informative = QStringLiteral("You have %1. The new version was published on %2.")
                                  .arg(running.text(), dateText(offer.published, QLocale()));
        message.details = offer.notes;
        if (result.installsInPlace) {
            message.informative += QStringLiteral("\n\nIt is downloaded, checked against its signature and installed in place of this AppImage.");
            message.acceptLabel = QStringLiteral("Install Update");
        } else {
            message.informative += QStringLiteral("\n\nDownload it from its download page.");
            message.acceptLabel = QStringLiteral("Download…");
        }
        message.rejectLabel = QStringLiteral("Later");
        return message;
    }
    case UpdateCheckResult::Kind::upToDate:
        return { QStringLiteral("Software Update"), QStringLiteral("You're up to date!"),
            QStringLiteral("Tarnel %1 is currently the newest version available.").arg(running.text()), {},
            QStringLiteral("OK"), {} };
    // Failure leaves the switch for the return below it, which also gives the function a result on
    // every path.
    case UpdateCheckResult::Kind::failed:
        break;
    }
    return { QStringLiteral("Software Update"), QStringLiteral("Update check failed"), result.reason, {},
        QStringLiteral("OK"), {}, true };
}

// The success text needs the offer as well as the flag, because the release number and the notes
// are taken from it.
UpdateMessage forInstall(const UpdateInstallResult& result)
{
    if (result.installed && result.offer)
        return { QStringLiteral("Software Update"), QStringLiteral("Tarnel %1 is installed.").arg(result.offer->release.text()),
            QStringLiteral("Relaunch Tarnel to start using it."), result.offer->notes, QStringLiteral("Relaunch"),
            QStringLiteral("Later") };
    return { QStringLiteral("Software Update"), QStringLiteral("Couldn't install the update"), result.reason, {},
        QStringLiteral("OK"), {}, true };
}

UpdateMessage forRelaunchFailure(const QString& reason)
{
    // The blank line makes asParagraphs set the reason and the reassurance as two paragraphs.
    return { QStringLiteral("Software Update"), QStringLiteral("Couldn't relaunch Tarnel"),
        reason + QStringLiteral("\n\nThe update is installed; it starts with the next launch."), {}, QStringLiteral("OK"), {},
        true };
}

NotificationRequest forFind(const UpdateOffer& offer, bool installsInPlace)
{
    NotificationRequest request;
    // The release is part of the identifier: repeated finds of one release share it, while the
    // next release gets its own.
    request.identifier = QStringLiteral("update-") + offer.release.text();
    request.title = QStringLiteral("Tarnel %1 is available").arg(offer.release.text());
    request.body = installsInPlace ? QStringLiteral("Choose Help › Check for Updates… to install it.")
                                   : QStringLiteral("Choose Help › Check for Updates… to download it.");
    request.categoryIdentifier = QStringLiteral("update");
    return request;
}

QString footer(const QUrl& feedUrl)
{
    return QStringLiteral("Updates are served from %1 and verified with Ed25519 signatures before installation.")
        .arg(feedUrl.host());
}

QString asParagraphs(const QString& plain)
{
    QString html;
    // "a\n\nb\nc" gives two paragraphs, the second with a line break between b and c. Empty text
    // still gives one empty paragraph, since split returns one empty part.
    for (const QString& paragraph : plain.split(QStringLiteral("\n\n"))) {
        // Escaping has to come before the line breaks are inserted, or their tags would be escaped
        // too and appear as text.
        QString escaped = paragraph.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += QStringLiteral("<p>") + escaped + QStringLiteral("</p>");
    }
    return html;
}

} // namespace update_messages
