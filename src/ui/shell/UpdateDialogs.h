#pragma once

// Shows what the updater found and did, over the main window: the result of
// a check the user asked for (available, up to date, failed with the
// reason), the notification of a find by an automatic check, and after an
// installation "Relaunch" or "Later". An available update offers "Install
// Update" where it can replace the running AppImage, and "Download…" (the
// signed download page, in the browser) everywhere else. A failed automatic
// check stays silent.
//
// The boxes are window-modal and not waited for; one at a time is shown (a
// new one replaces the last).

#include "alerts/NotificationCenter.h"
#include "ui/shell/UpdateMessages.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class Updater;

class UpdateDialogs : public QObject {
    Q_OBJECT

public:
    using Notify = std::function<void(NotificationRequest)>;

    UpdateDialogs(Updater& updater, QWidget* window, Notify notify, QObject* parent = nullptr);

    // The box on show, if any.
    QMessageBox* currentBox() const { return m_box; }

    // A box for the message over window, with its buttons; not shown.
    static QMessageBox* makeBox(const UpdateMessage& message, QWidget* window);

private:
    void onCheckFinished(const UpdateCheckResult& result);
    void onInstallFinished(const UpdateInstallResult& result);
    void relaunch();
    // Shows the message; onAccept runs when its default button is pressed.
    void show(const UpdateMessage& message, const QString& name, std::function<void()> onAccept = {});

    Updater& m_updater;
    QPointer<QWidget> m_window;
    Notify m_notify;
    QPointer<QMessageBox> m_box;
};
