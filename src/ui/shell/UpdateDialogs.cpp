/*
 * Turns the updater's two result signals into message boxes, or an automatic find into a
 * notification. A result is worded by update_messages and handed to show, which builds the box and
 * remembers it in m_box. Accepting a box leads back into the updater, and the outcome of
 * installUpdate returns through onInstallFinished as the next box. The updater is held by
 * reference, so it must outlive this object.
 */
#include "ui/shell/UpdateDialogs.h"

#include "ui/shell/MessageBoxLook.h"
#include "update/Updater.h"

#include <QMessageBox>
#include <QPushButton>

UpdateDialogs::UpdateDialogs(Updater& updater, QWidget* window, Notify notify, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_window(window)
    , m_notify(std::move(notify))
{
    connect(&updater, &Updater::checkFinished, this, &UpdateDialogs::onCheckFinished);
    connect(&updater, &Updater::installFinished, this, &UpdateDialogs::onInstallFinished);
}

QMessageBox* UpdateDialogs::makeBox(const UpdateMessage& message, QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setWindowTitle(message.title);
    box->setInformativeText(update_messages::asParagraphs(message.informative));
    if (!message.details.isEmpty())
        box->setDetailedText(message.details);
    QPushButton* accept = box->addButton(message.acceptLabel, QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("acceptButton"));
    box->setDefaultButton(accept);
    if (!message.rejectLabel.isEmpty()) {
        QPushButton* reject = box->addButton(message.rejectLabel, QMessageBox::RejectRole);
        reject->setObjectName(QStringLiteral("rejectButton"));
        // Escape and the box's close button now count as the reject button, so dismissing the box
        // never starts an installation or a relaunch.
        box->setEscapeButton(reject);
    }
    applyMessageBoxLook(box,
        message.isProblem ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("arrow.down.circle.fill"),
        message.isProblem ? ThemeColor::orange : ThemeColor::accent, message.text);
    return box;
}

void UpdateDialogs::show(const UpdateMessage& message, const QString& name, std::function<void()> onAccept)
{
    // A box with WA_DeleteOnClose is deleted later, from the event loop, so the old one still
    // exists after close(). m_box moves on to the new box below and, being a QPointer, turns null
    // by itself once that one is deleted.
    if (m_box)
        m_box->close();
    QMessageBox* box = makeBox(message, m_window);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With no window, or after the window was destroyed and the QPointer cleared, there is nothing
    // to be modal to, so the box blocks the whole application.
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    if (onAccept) {
        QAbstractButton* accept = box->findChild<QPushButton*>(QStringLiteral("acceptButton"));
        // Queued: the action may open the next box, after this one is gone.
        connect(accept, &QAbstractButton::clicked, this, std::move(onAccept), Qt::QueuedConnection);
    }
    m_box = box;
    box->open();
}

void UpdateDialogs::onCheckFinished(const UpdateCheckResult& result)
{
    // An automatic check never opens a box: a find goes to m_notify if one was given, and other
    // results are dropped. The offer is dereferenced untested, so an available result has to carry
    // one.
    if (!result.userInitiated) {
        if (result.kind == UpdateCheckResult::Kind::available && m_notify)
            m_notify(update_messages::forFind(*result.offer, result.installsInPlace));
        return;
    }
    const UpdateMessage message = update_messages::forCheck(result, m_updater.runningVersion());
    if (result.kind != UpdateCheckResult::Kind::available) {
        show(message, QStringLiteral("updateCheckResult"));
        return;
    }
    if (result.installsInPlace) {
        show(message, QStringLiteral("updateAvailable"), [this] { m_updater.installUpdate(); });
        return;
    }
    // The click is delivered queued, so the first box is already closing when a failure opens the
    // second one. Its last field, true, selects the warning symbol.
    show(message, QStringLiteral("updateAvailable"), [this] {
        QString error;
        if (!m_updater.openDownloadPage(&error))
            show({ QStringLiteral("Software Update"), QStringLiteral("Couldn't open the download page"), error, {},
                     QStringLiteral("OK"), {}, true },
                QStringLiteral("updateCheckResult"));
    });
}

void UpdateDialogs::onInstallFinished(const UpdateInstallResult& result)
{
    const UpdateMessage message = update_messages::forInstall(result);
    if (result.installed)
        show(message, QStringLiteral("updateInstalled"), [this] { relaunch(); });
    else
        show(message, QStringLiteral("updateInstallFailed"));
}

void UpdateDialogs::relaunch()
{
    QString error;
    // On success the updater announces it and the application quits.
    if (!m_updater.relaunch(&error))
        show(update_messages::forRelaunchFailure(error), QStringLiteral("relaunchFailed"));
}
