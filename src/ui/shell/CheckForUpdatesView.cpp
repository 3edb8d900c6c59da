/*
 * Carries the updater's can-check flag through a small view model to the menu action, signalling
 * only real changes.
 */
#include "ui/shell/CheckForUpdatesView.h"

#include "update/Updater.h"

#include <QAction>

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

CheckForUpdatesView::CheckForUpdatesView(Updater& updater, QAction* action, QObject* parent)
    : QObject(parent)
    , m_action(action)
{
    connect(&m_state, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (m_action)
            m_action->setEnabled(canCheck);
    });
    m_state.setCanCheckForUpdates(updater.canCheckForUpdates());
    // The flag starts as false, so an updater that cannot check yet causes no change signal;
    // without this line the action would keep its earlier state.
    if (m_action)
        m_action->setEnabled(m_state.canCheckForUpdates());
    connect(&updater, &Updater::canCheckForUpdatesChanged, &m_state, &CheckForUpdatesViewModel::setCanCheckForUpdates);
}
