#pragma once

// The Daemon tab: the collector version this application ships, the daemon
// state of the fleet in three counters, the servers whose daemon is older,
// and the upgrade of all of them with its result and log. The pane reads the
// daemon state the model holds and starts no detection of its own; the
// upgrade run, its result and its log live in the window's session, so they
// survive a tab switch.

#include "ui/settings/SettingsScaffold.h"
#include "ui/shell/DisclosureButton.h"

#include <QStringList>

class AppViewModel;
class ChangeCoalescer;
class DaemonUpgradeSession;
class QPlainTextEdit;
class BusyIndicator;
class QPushButton;
class QToolButton;

// A counter on its capsule: dot, count, label.
class StatusChip : public QWidget {
    Q_OBJECT

public:
    StatusChip(const QString& label, qint64 count, ThemeColor color, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    qint64 count() const { return m_count; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    qint64 m_count;
};

class DaemonPane : public SettingsPane {
    Q_OBJECT

public:
    DaemonPane(AppViewModel& model, DaemonUpgradeSession& session, QWidget* parent = nullptr);

    // Rebuilds the status list now (normally once per event-loop pass).
    void refresh();

    QList<StatusChip*> chips() const;
    QPushButton* upgradeButton() const { return m_upgrade; } // null without outdated servers
    QLabel* resultLabel() const { return m_result; }
    QLabel* progressLabel() const { return m_progressText; }
    DisclosureButton* logToggle() const { return m_logToggle; }
    QPlainTextEdit* logView() const { return m_logView; }
    // Names of the outdated servers' rows, in order.
    QStringList outdatedRowNames() const;
    int rebuilds() const { return m_rebuilds; }

private:
    void rebuild();
    void updateRunState();
    QWidget* buildList();
    // What the list shows: it is built again only when this changes.
    QStringList shownFacts() const;

    AppViewModel& m_model;
    DaemonUpgradeSession& m_session;
    ChangeCoalescer* m_changes;
    SettingsSection* m_status;
    QWidget* m_list = nullptr;
    QPushButton* m_upgrade = nullptr;
    BusyIndicator* m_busy = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_result = nullptr;
    DisclosureButton* m_logToggle = nullptr;
    QPlainTextEdit* m_logView = nullptr;
    bool m_logExpanded = false;
    int m_rebuilds = 0;
    QStringList m_shownFacts;
};
