#pragma once

// The dashboard's update of every outdated collector daemon: one runner per
// application model (a child of it, so that a run and its report outlive the
// dashboard page that started it). The banner's button starts a run from the
// event loop; while it lasts the model's bulk-upgrade progress shows; when it
// ends with failures, the runner keeps their count and their log lines
// ("  web-1: FAILED — …") until the next run starts.
//
//   DaemonUpgradeRunner& runner = DaemonUpgradeRunner::of(model);
//   runner.startLater();
//   connect(&runner, &DaemonUpgradeRunner::changed, banner, &DaemonUpdateBanner::refresh);
//
// The log callback may be called from another thread (the daemon service's
// progress lines); it only appends under a lock.

#include "app/DaemonUpgradeCounts.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>

class AppViewModel;

using DaemonUpgradeLog = std::function<void(const QString& line)>;
using DaemonUpgradeRun = std::function<QCoro::Task<DaemonUpgradeCounts>(AppViewModel& model, DaemonUpgradeLog log)>;

class DaemonUpgradeRunner : public QObject {
    Q_OBJECT

public:
    static DaemonUpgradeRunner& of(AppViewModel& model);

    // What a run does; the model's update of all daemons unless a test
    // sets another.
    void setRun(DaemonUpgradeRun run) { m_run = std::move(run); }

    // Starts a run from the event loop, unless one is running by then.
    void startLater();
    bool isRunning() const { return m_running; }
    int runCount() const { return m_runs; }

    // The last finished run's failures.
    int failedCount() const { return m_failed; }
    const QStringList& failureLines() const { return m_failureLines; }

Q_SIGNALS:
    void changed();

private:
    explicit DaemonUpgradeRunner(AppViewModel& model);
    void start();
    QCoro::Task<> execute(DaemonUpgradeRun run);

    AppViewModel& m_model;
    DaemonUpgradeRun m_run;
    bool m_running = false;
    int m_runs = 0;
    int m_failed = 0;
    QStringList m_failureLines;
};

// The model's own run over every server needing a daemon update.
DaemonUpgradeRun modelDaemonUpgradeRun();
