#pragma once

// Chart cards fed by history as the model holds it: samples become chart
// data through ServerChartData::compute, then series as the detail view
// builds them; a fixture model and the theme root in the look under test.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "data/ChartSamples.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ServerChartData.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace chartviews {

using chartsamples::t0;

inline const ChartWindow hourWindow { t0, t0 + 3600 };

// Raw polls every 60 s over the hour with a 15-minute pause from 10 to 25
// minutes in; CPU climbing and falling.
inline ServerChartData hourWithPause()
{
    QList<ServerStats> samples;
    for (int minute = 0; minute <= 60; ++minute) {
        if (minute > 10 && minute < 25)
            continue;
        samples.append(chartsamples::raw(t0 + 60.0 * minute, 30 + 20 * std::sin(minute / 6.0)));
    }
    return ServerChartData::compute(samples, hourWindow);
}

inline TimeSeriesChartInputs cpuCard(const ServerChartData& data, const TarnelTheme& theme)
{
    TimeSeriesChartInputs inputs;
    inputs.title = QStringLiteral("CPU");
    inputs.series = { ChartSeries { QStringLiteral("CPU"), theme.color(ThemeColor::blue), data.cpu,
        data.bandPoints(QStringLiteral("cpu")), data.rawSegments.value(QStringLiteral("cpu")) } };
    inputs.unit = QStringLiteral("%");
    inputs.yRange = ValueRange { 0, 100 };
    inputs.timeWindow = hourWindow;
    inputs.dataGaps = data.dataGaps;
    return inputs;
}

inline QImage render(QWidget* widget)
{
    if (!widget->isVisible())
        widget->show();
    settleEvents();
    return widget->grab().toImage();
}

inline void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
    Qt::MouseButton button = Qt::NoButton)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A wheel event as the window system delivers it: Qt passes what the
// target leaves on to its parents (sendEvent would not).
inline void deliverWheel(QWidget* target, QWheelEvent& event)
{
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(target, &event);
}

// Whether two colours are alike within a tolerance per channel.
inline bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace chartviews

// A fixture model with the theme root following its appearance.
class ChartViewTest : public ::testing::Test {
protected:
    AppViewModel& model() { return m_fixture.model(); }

    // Switches the application to the look; the theme then in force.
    const TarnelTheme& inLook(Look look)
    {
        showInLook(model(), look);
        return TarnelThemeRoot::current();
    }

    FixtureModel m_fixture;
    SystemColorScheme m_scheme { false };
    TarnelThemeRoot m_root { m_fixture.model(), &m_scheme };
};
