#pragma once

// The content of the settings window: one tab per pane (General, Appearance,
// Data, History, Updates, Daemon, About), 620 x 540, on the window colour.
// The selected tab is the model's settingsTabSelection both ways, so other
// parts of the application choose the tab before they open the window. While
// the view is shown, every distinct change of the settings is written to
// "settings.json" (SettingsSaver). The window's upgrade session keeps the
// result and log of an upgrade of every daemon across tab switches.
//
//   auto* view = new SettingsView(model, SettingsEnvironment().withDefaults(model));

#include "ui/settings/SettingsEnvironment.h"

#include <QWidget>

class AboutPane;
class AppViewModel;
class AppearancePane;
class DaemonPane;
class DaemonUpgradeSession;
class DataPane;
class GeneralPane;
class HistoryPane;
class QTabWidget;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 620;
    static constexpr int contentHeight = 540;

    SettingsView(AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    QTabWidget* tabs() const { return m_tabs; }
    GeneralPane* generalPane() const { return m_general; }
    AppearancePane* appearancePane() const { return m_appearance; }
    DataPane* dataPane() const { return m_data; }
    HistoryPane* historyPane() const { return m_history; }
    QWidget* updatesPane() const { return m_updates; }
    DaemonPane* daemonPane() const { return m_daemon; }
    AboutPane* aboutPane() const { return m_about; }
    DaemonUpgradeSession& upgradeSession() const { return *m_session; }
    SettingsSaver& saver() const { return *m_saver; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followSelection();
    void paintTabIcons();

    AppViewModel& m_model;
    SettingsSaver* m_saver = nullptr;
    DaemonUpgradeSession* m_session = nullptr;
    QTabWidget* m_tabs = nullptr;
    GeneralPane* m_general = nullptr;
    AppearancePane* m_appearance = nullptr;
    DataPane* m_data = nullptr;
    HistoryPane* m_history = nullptr;
    QWidget* m_updates = nullptr;
    DaemonPane* m_daemon = nullptr;
    AboutPane* m_about = nullptr;
};
