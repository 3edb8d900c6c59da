#pragma once

#include "model/JsonNode.h"
#include "model/RetentionPolicy.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

enum class AppearanceMode { system, light, dark, midnight };
QString appearanceModeText(AppearanceMode mode);   // "system", ...
QString appearanceModeLabel(AppearanceMode mode);  // "System", ...
std::optional<AppearanceMode> appearanceModeFromText(const QString& text);
QList<AppearanceMode> allAppearanceModes();

// "default" is a C++ keyword, hence `standard` for the "default" case.
enum class ChartUIScale { small, standard, large, larger };
QString chartUIScaleText(ChartUIScale scale);      // "small", "default", "large", "larger"
QString chartUIScaleLabel(ChartUIScale scale);     // "Small", "Default", ...
std::optional<ChartUIScale> chartUIScaleFromText(const QString& text);
QList<ChartUIScale> allChartUIScales();

// Application-wide preferences, stored in "settings.json".
struct AppSettings {
    bool launchAtLogin = false;
    bool runInBackground = true;
    bool showMenuBarIcon = true;
    double globalPollingInterval = 60;
    HistorySetting historySetting = HistorySetting::defaultSetting();
    qint64 historyPolicyRevision = 0;
    bool historyRetentionNoticeSeen = false;
    qint64 retainHistoryDays = 120; // the fallback for a file without it is 30
    bool notificationsEnabled = true;
    bool soundAlertsEnabled = true;
    ChartUIScale chartUIScale = ChartUIScale::standard;
    AppearanceMode appearance = AppearanceMode::system;
    bool deploymentMarkersEnabled = true;

    bool operator==(const AppSettings&) const = default;

    // The record used when no settings file exists.
    static const AppSettings& defaults();

    JsonNode toJson() const;
    // Fails only when the value is not an object; every key falls back on its own.
    static AppSettings fromJson(const QJsonValue& value);
};
