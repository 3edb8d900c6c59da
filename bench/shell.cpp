// The shell's views with 500 servers and 500 alerts: the sidebar's repaint
// after one poll, the tray icon and panel's recompute, the alerts list's first
// show and its scrolling. Prints the median and worst time of each, in ms.
//
//   build/bench/shell

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "RunTimes.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/MenuBarPanel.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TrayController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Lets queued layout and paint events run, including those posted by the first passes, so that a
// later measurement starts from a view already up to date.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Sorts its own copy of the times, which must not be empty. With 60 runs the median is times[30],
// the 31st smallest.
void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %7.3f ms   worst %7.3f ms   (%zu runs)\n", what, times[times.size() / 2], times.back(),
        times.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int servers = 500;
    constexpr int runs = 60;

    FixtureModel fixture;
    fixture.generate(servers);
    AppViewModel& model = fixture.model();
    // Ends only because each added alert makes the list longer. The list's size also picks the
    // server, so successive alerts go round the fleet in order.
    while (model.alerts().size() < AppViewModel::maxAlerts) {
        const Server& server = model.servers()[model.alerts().size() % servers];
        AppViewModelTestAccess::addAlert(model, MonitorAlert::raise(server.id, server.name, AlertSeverity::warning,
            AlertCategory::disk, QStringLiteral("Disk / at 91.0% (threshold: 80%)"), fixture.clock().wallNow()));
    }
    model.startMonitoring();
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(model, &scheme);
    std::printf("%d servers, %lld alerts\n", servers, static_cast<long long>(model.alerts().size()));

    // 37 and 500 share no factor, so the 60 runs poll 60 different servers spread over the list: i
    // = 14 gives 518 % 500 = 18. The two values change from one run to the next, so a poll doesn't
    // repeat the numbers of the one before.
    const auto pollOne = [&](int i) {
        const Server& server = model.servers()[(i * 37) % servers];
        fixture.poll(server, CannedFleet::output(20 + i % 60, 30 + i % 50));
    };

    {
        // The block destroys the column before the next section starts, so it can't add work to
        // the polls measured there.
        SidebarColumn column(model);
        column.resize(260, 900);
        column.show();
        settle();
        SidebarView& sidebar = *column.sidebar();
        report("sidebar: rows and repaint after one poll", timeRuns(runs, pollOne, [&] {
            // Delivers what the poll queued before the forced repaint.
            settle();
            // repaint() paints at once, where update() would only queue a paint event.
            sidebar.viewport()->repaint();
        }));
    }

    {
        TrayController tray(model);
        MenuBarPanel panel(model);
        // A fixed rectangle keeps the panel's size independent of the machine's screen.
        panel.fitToScreen(QRect(0, 0, 1280, 800));
        panel.show();
        settle();
        report("tray: icon and panel recompute after one poll", timeRuns(runs, pollOne, [&] {
            settle();
            (void)menuBarIconName(model);
            panel.serverList()->viewport()->repaint();
        }));
    }

    {
        // The view is created and destroyed inside the measured body, so each of the 20 runs is a
        // first show and includes both.
        report("alerts list: first show", timeRuns(20, [](int) {}, [&] {
            AlertsView view(model);
            view.resize(900, 700);
            view.show();
            view.repaint();
        }));
        AlertsView view(model);
        view.resize(900, 700);
        view.show();
        settle();
        QScrollBar* bar = view.list()->verticalScrollBar();
        // Returns to the top once the end is reached, since setValue stops at the maximum and a
        // further step would scroll nothing. With a maximum of 1000 and a page of 300 the bar goes
        // 300, 600, 900, 1000, then from 0 again.
        report("alerts list: scroll one page and repaint", timeRuns(runs, [&](int i) {
            if (bar->value() >= bar->maximum())
                bar->setValue(0);
            (void)i;
        }, [&] {
            bar->setValue(bar->value() + bar->pageStep());
            view.list()->viewport()->repaint();
        }));
    }
    return 0;
}
