#pragma once

// The upgrade of every outdated daemon as the settings window runs it: the
// run itself is the model's (its daemonBulkUpgrade is set while it goes, in
// whichever window started it, and the model refuses a second run); the
// result line and the log belong to the window, so a tab switch or the
// outdated list emptying loses neither.
//
// Log lines may arrive from any thread (the daemon service reports from
// where its work runs). They are queued and appended on the GUI thread in
// the order reported; lines that arrive after the window closed are dropped.

#include "ui/settings/SettingsModelCalls.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AppViewModel;

class DaemonUpgradeSession : public QObject {
    Q_OBJECT

public:
    DaemonUpgradeSession(AppViewModel& model, DaemonFleetUpgrade upgrade, QObject* parent = nullptr);
    ~DaemonUpgradeSession() override;

    // True while any upgrade of every daemon runs (the model's progress) or
    // this session's run has not returned yet.
    bool isRunning() const;
    // Starts a run; refused (false) while one is running anywhere.
    bool start();

    const std::optional<DaemonUpgradeCounts>& result() const { return m_result; }
    const QString& log() const { return m_log; }
    // How many runs this session started.
    int runsStarted() const { return m_runs; }

Q_SIGNALS:
    // Running state, result or log changed.
    void changed();

private:
    struct Inbox;
    static QCoro::Task<> run(DaemonUpgradeSession* session, std::shared_ptr<Inbox> inbox);
    void finish(const DaemonUpgradeCounts& counts);
    void append(const QStringList& lines);

    AppViewModel& m_model;
    DaemonFleetUpgrade m_upgrade;
    std::shared_ptr<Inbox> m_inbox;
    std::optional<DaemonUpgradeCounts> m_result;
    QString m_log;
    bool m_awaiting = false;
    int m_runs = 0;
};
