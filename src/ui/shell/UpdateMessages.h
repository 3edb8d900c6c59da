#pragma once

// The words of the software updater's dialogs and notification, as plain
// functions of the updater's results: the result of a check (available, up
// to date, failed with the reason), of an installation, the notification of
// an automatic find, and the footer of the Updates pane naming the feed's
// host.
//
// Texts that may carry outside words (a server's address in a reason, a
// folder name) go into message boxes as escaped paragraphs (asParagraphs),
// so that nothing in them is read as markup. Release notes go into the
// box's details, which are always plain text.

#include "alerts/NotificationCenter.h"
#include "update/UpdateResults.h"
#include "update/UpdateVersion.h"

#include <QString>
#include <QUrl>

struct UpdateMessage {
    QString title;
    QString text;
    QString informative; // plain text; shown through asParagraphs
    QString details;     // plain text, shown on request (release notes)
    QString acceptLabel; // the default button
    QString rejectLabel; // empty: the box has one button, acceptLabel
    bool isProblem = false; // something failed: a warning symbol
};

namespace update_messages {

UpdateMessage forCheck(const UpdateCheckResult& result, const UpdateVersion& running);
UpdateMessage forInstall(const UpdateInstallResult& result);
UpdateMessage forRelaunchFailure(const QString& reason);
// An automatic check found a release.
NotificationRequest forFind(const UpdateOffer& offer, bool installsInPlace);
// "Updates are served from <host> and verified with Ed25519 signatures before installation."
QString footer(const QUrl& feedUrl);
// "1 Mar 2025, 12:00" in the locale's month names and the local time zone.
QString dateText(const QDateTime& date, const QLocale& locale);

// Plain text as rich text: escaped, blank lines separating paragraphs.
QString asParagraphs(const QString& plain);

} // namespace update_messages
