#pragma once

// What one dashboard row shows, decided from the server, its newest sample
// and its connection error; the delegate only paints this.
//
// Health dot, first match wins: a connection error is orange, no sample gray,
// then red when CPU, memory or any visible disk is at or above its critical
// threshold, orange at or above warning, else green (system colours). The
// middle shows the error text when there is one (even over an older sample),
// else the CPU, memory and first-visible-disk cells, else "Waiting for
// data…". The trailing column holds the daemon update badge, the container
// badge (running containers, shown when the sample has any container) and
// the sample's age, relative to the model's clock.
//
// A cell reads "—" without a value (or with one that is not finite), "<0.1%"
// above 0 and under 0.1, else "%.1f%%"; its bar fills value / 100, full above
// 100 and empty below 0. Each bar reads to assistive technology as the value
// rounded half away from zero ("42%"), "—" when that is not a whole number.

#include "model/Server.h"
#include "ui/dashboard/GaugeRules.h"
#include "ui/shell/ThemeColors.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

struct MetricCellState {
    std::optional<double> value;
    QString text;
    bool isPlaceholder = true; // tertiary text: nothing to show
    ThemeColor barColor = ThemeColor::green;
    double barFraction = 0;
    QString accessibleValue;

    bool operator==(const MetricCellState&) const = default;
};

enum class RowMiddle { error, cells, waiting };

struct ServerRowState {
    ThemeColor healthColor = ThemeColor::gray;
    bool showsJumpHost = false;
    RowMiddle middle = RowMiddle::waiting;
    QString errorText;
    std::array<MetricCellState, 3> cells; // CPU, memory, disk
    bool showsUpdateBadge = false;
    std::optional<QString> containerText;
    std::optional<QString> ageText;
    bool isSelected = false;
    QString accessibleText;
};

ServerRowState serverRowState(const Server& server, const ServerStats* stats, const QString* error, bool isSelected,
    bool needsDaemonUpdate, const QDateTime& now);

MetricCellState metricCellState(std::optional<double> value, double warningThreshold, double criticalThreshold);
QString metricCellText(std::optional<double> value);
double metricBarFraction(double value);
QString metricBarAccessibleValue(double value);

// The names of the header's columns, in capitals: SYSTEM, CPU, MEMORY, DISK.
std::array<QString, 4> serverRowHeaderTitles();

// The tooltips of the row's marks.
QString jumpHostTooltip();
QString updateBadgeTooltip();
QString containerBadgeTooltip();
QString updateBadgeText();
QString waitingText();
