#pragma once

// The detail view's toolbar items, which the main window puts at the
// trailing end of its toolbar: snooze (a click silences a sounding alert,
// unsnoozes, or snoozes for 15 minutes; its menu offers every duration),
// refresh (this server; the menu also refreshes all), the alerts button
// (the server's alert settings in a popup, kept on the window) and the gear
// (the server editor, window-modal).
//
// An ended snooze turns the button back without any other event: the model
// drops the snooze at its end, and a minute tick here keeps the remaining
// time current (asking the model, which drops an ended snooze, from the
// timer and never while painting).

#include "model/Server.h"
#include "ui/detail/ServerAlertsPanel.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppViewModel;
class QMenu;
class QTimer;
class QToolButton;

class DetailToolbar : public QWidget {
    Q_OBJECT

public:
    using EditorMaker = std::function<QDialog*(const Server& server, QWidget* parent)>;

    DetailToolbar(AppViewModel& model, const Server& server, EditorMaker makeEditor, QWidget* parent = nullptr);

    void refresh();

    QToolButton* snoozeButton() const { return m_snooze; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* alertsButton() const { return m_alerts; }
    QToolButton* settingsButton() const { return m_settings; }
    QString snoozeSymbol() const { return m_snoozeSymbol; }
    QString alertsSymbol() const { return m_alertsSymbol; }
    // The snooze menu's entries as shown now ("Silence Alert", "Snoozed for
    // 5m", "Unsnooze", "Change duration", "5 minutes", …; "-" for a divider).
    QStringList snoozeMenuTexts() const;
    QFrame* alertsPopup() const { return m_popup; }
    ServerAlertsPanel* alertsPanel() const { return m_panel; }
    QDialog* editor() const { return m_editor; }

    void snoozeClicked();
    void toggleAlertsPopup();
    void openEditor();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSnoozeMenu();
    // Just below the alerts button, kept on the main window.
    void placeAlertsPopup();
    const Server* server() const;
    AppViewModel& m_model;
    Server m_server;
    EditorMaker m_makeEditor;
    QToolButton* m_snooze;
    QToolButton* m_refresh;
    QToolButton* m_alerts;
    QToolButton* m_settings;
    QMenu* m_snoozeMenu;
    QString m_snoozeSymbol;
    QString m_alertsSymbol;
    QTimer* m_minuteTick;
    QPointer<QFrame> m_popup;
    QPointer<ServerAlertsPanel> m_panel;
    QPointer<QDialog> m_editor;
};
