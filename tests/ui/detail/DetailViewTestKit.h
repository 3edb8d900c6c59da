#pragma once

// The base of the detail view's tests: a fixture model with a theme root,
// servers whose daemon is known to be absent (so opening a view detects
// nothing), one open view at a time, its sections by name, and screenshots
// of the whole page with its charts at rest.

#include "DetailFixture.h"

#include "Screenshots.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/detail/DeployTooltipMotion.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/detail/MetricSections.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <memory>

class DetailViewTest : public ::testing::Test {
protected:
    Server addServer(const QString& name, double interval = 30)
    {
        Server s = fixture.makeServer(name);
        s.pollingInterval = interval;
        s = fixture.addServer(s);
        setDaemon(fixture, s, DalvernStatus::notInstalled());
        return s;
    }

    ServerDetailView* open(const Server& server)
    {
        view = std::make_unique<ServerDetailView>(fixture.model(), server);
        view->resize(900, 1400);
        view->show();
        settleEvents();
        return view.get();
    }

    QStringList sectionNames() const
    {
        QStringList names;
        for (const DetailSectionEntry& entry : view->sections())
            names.append(detailSectionName(entry.section) + (entry.mountPoint.isEmpty() ? QString() : QLatin1Char(':') + entry.mountPoint));
        return names;
    }

    QStringList cardLabels() const
    {
        QStringList labels;
        for (const MetricCard* card : view->metricGrid()->cards())
            labels.append(card->inputs().label + QLatin1Char('=') + card->inputs().value + QLatin1Char('|')
                + card->inputs().subline.value_or(QString()));
        return labels;
    }

    // The whole page, charts at rest.
    void shoot(const QString& state)
    {
        for (TimeSeriesChartView* chart : view->findChildren<TimeSeriesChartView*>())
            chart->finishAnimations();
        for (DeployMarkerStrip* strip : view->findChildren<DeployMarkerStrip*>())
            strip->finishAnimations();
        view->deployTooltipMotion()->finish();
        // Sized to the page once rows and panels have reached their heights:
        // sized mid-motion, the page's end fell under the status bar.
        waitForAnimations(view.get());
        view->resize(900, view->content()->sizeHint().height());
        saveScreenshots(fixture.model(), view.get(), QStringLiteral("server-detail"), state);
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    std::unique_ptr<ServerDetailView> view;
};
