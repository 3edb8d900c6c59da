#pragma once

// Chart cards fed by history as the model holds it: samples become chart
// data through ServerChartData::compute, then series as the detail view
// builds them. Screenshots go to build/screenshots/<view>-<state>-<look>.png.

#include "app/ModelFixture.h"
#include "data/ChartSamples.h"
#include "ui/charts/ChartTheme.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/charts/data/ServerChartData.h"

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

inline QString screenshotPath(const QString& view, const QString& state, Look look)
{
    const QString folder = QStringLiteral(TARNEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + view + QLatin1Char('-') + state + QLatin1Char('-') + lookName(look)
        + QStringLiteral(".png");
}

inline QImage render(QWidget* widget)
{
    if (!widget->isVisible())
        widget->show();
    QCoreApplication::processEvents();
    return widget->grab().toImage();
}

inline QImage saveScreenshot(QWidget* widget, const QString& view, const QString& state, Look look)
{
    const QImage image = render(widget);
    image.save(screenshotPath(view, state, look));
    return image;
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
