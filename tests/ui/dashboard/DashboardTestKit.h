#pragma once

// What the dashboard's view tests share: the fixture model under a theme
// root, a dashboard of a fixed size with a stand-in editor that records what
// it was opened for, and small readers of the list.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/dashboard/DashboardListModel.h"
#include "ui/dashboard/DashboardListView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <memory>

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override { showInLook(fixture.model(), Look::light); }
    void TearDown() override
    {
        dashboard.reset();
        fixture.model().stopMonitoring();
        settleEvents();
    }

    AppViewModel& model() { return fixture.model(); }

    DashboardView& show(QSize size = QSize(900, 700))
    {
        dashboard = std::make_unique<DashboardView>(model(), [this](const Server& server, bool isNew, QWidget* parent) {
            auto* dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("serverEditor"));
            opened.append({ server.id, isNew });
            return dialog;
        });
        dashboard->resize(size);
        dashboard->show();
        settleEvents();
        return *dashboard;
    }

    // The servers the list shows, by name, in order.
    QStringList listedNames() const
    {
        QStringList names;
        const DashboardListModel& rows = dashboard->list()->rows();
        for (int i = 0; i < rows.rows().size(); ++i)
            if (const Server* server = rows.serverAt(i))
                names.append(server->name);
        return names;
    }

    QStringList sectionTitles() const
    {
        QStringList titles;
        for (const DashboardRow& row : dashboard->list()->rows().rows())
            if (row.kind == DashboardRow::Kind::sectionTop)
                titles.append(row.title.value_or(QStringLiteral("-")));
        return titles;
    }

    QPoint rowPoint(const QUuid& serverId, int dx = 0) const
    {
        const QRect rect = dashboard->list()->rowRect(serverId);
        return QPoint(rect.left() + 40 + dx, rect.center().y());
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    std::unique_ptr<DashboardView> dashboard;
    QList<std::pair<QUuid, bool>> opened;
};
