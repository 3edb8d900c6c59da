#pragma once

// Help › "Check for Updates…": the menu item follows the updater's
// can-check flag, so it is disabled while a check, download or installation
// runs. The item's trigger reaches the updater through the application
// (TarnelApp::checkForUpdates); without an updater the application hides it.

#include <QObject>
#include <QPointer>

class QAction;
class Updater;

// What the item shows: whether a check can start now.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT

public:
    explicit CheckForUpdatesViewModel(QObject* parent = nullptr)
        : QObject(parent) {}

    bool canCheckForUpdates() const { return m_canCheck; }
    void setCanCheckForUpdates(bool canCheck);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    bool m_canCheck = false;
};

class CheckForUpdatesView : public QObject {
    Q_OBJECT

public:
    // Subscribes to the updater's flag: its current value at once, then each
    // change, and enables the action with it.
    CheckForUpdatesView(Updater& updater, QAction* action, QObject* parent = nullptr);

    const CheckForUpdatesViewModel& state() const { return m_state; }

private:
    CheckForUpdatesViewModel m_state;
    QPointer<QAction> m_action;
};
