/*
 * Converts the application settings and their two enums to and from JSON. Each enum has a stored
 * text, a separate label for display, and a list of its values that the reverse lookup searches.
 * toJson writes every member, and fromJson reads each key separately with its own fallback, so one
 * bad entry doesn't cost the user the others. A new setting needs a line in both, or its value is
 * lost between saving and loading.
 */
#include "model/AppSettings.h"

#include "model/JsonCoding.h"
#include "model/Server.h"

QList<AppearanceMode> allAppearanceModes()
{
    // appearanceModeFromText searches this list, so a mode left out here could still be written
    // but not read back.
    return { AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark, AppearanceMode::midnight };
}

QString appearanceModeText(AppearanceMode mode)
{
    // Without a default case, compilers that check enum switches can point out a mode that was
    // added but not handled.
    switch (mode) {
    case AppearanceMode::system: return QStringLiteral("system");
    case AppearanceMode::light: return QStringLiteral("light");
    case AppearanceMode::dark: return QStringLiteral("dark");
    case AppearanceMode::midnight: return QStringLiteral("midnight");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

QString appearanceModeLabel(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system: return QStringLiteral("System");
    case AppearanceMode::light: return QStringLiteral("Light");
    case AppearanceMode::dark: return QStringLiteral("Dark");
    case AppearanceMode::midnight: return QStringLiteral("Midnight");
    }
    return {};
}

std::optional<AppearanceMode> appearanceModeFromText(const QString& text)
{
    // Going through appearanceModeText keeps the texts in one place for both directions. The match
    // is exact and case-sensitive: "dark" is found, "Dark" isn't.
    for (AppearanceMode mode : allAppearanceModes())
        if (appearanceModeText(mode) == text)
            return mode;
    return std::nullopt;
}

QList<ChartUIScale> allChartUIScales()
{
    // As with the appearance modes, the reverse lookup knows just the sizes listed here.
    return { ChartUIScale::small, ChartUIScale::standard, ChartUIScale::large, ChartUIScale::larger };
}

QString chartUIScaleText(ChartUIScale scale)
{
    switch (scale) {
    case ChartUIScale::small: return QStringLiteral("small");
    // The stored text differs from the enumerator's name; writing "standard" instead would not be
    // understood by chartUIScaleFromText.
    case ChartUIScale::standard: return QStringLiteral("default");
    case ChartUIScale::large: return QStringLiteral("large");
    case ChartUIScale::larger: return QStringLiteral("larger");
    }
    return {};
}

QString chartUIScaleLabel(ChartUIScale scale)
{
    switch (scale) {
    case ChartUIScale::small: return QStringLiteral("Small");
    case ChartUIScale::standard: return QStringLiteral("Default");
    case ChartUIScale::large: return QStringLiteral("Large");
    case ChartUIScale::larger: return QStringLiteral("Larger");
    }
    return {};
}

std::optional<ChartUIScale> chartUIScaleFromText(const QString& text)
{
    for (ChartUIScale scale : allChartUIScales())
        if (chartUIScaleText(scale) == text)
            return scale;
    return std::nullopt;
}

const AppSettings& AppSettings::defaults()
{
    // Built once on first use from the member initialisers, and shared by reference, so callers
    // who want to change it need a copy.
    static const AppSettings value;
    return value;
}

JsonNode AppSettings::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("launchAtLogin"), launchAtLogin);
    node.insert(QStringLiteral("runInBackground"), runInBackground);
    node.insert(QStringLiteral("showMenuBarIcon"), showMenuBarIcon);
    node.insert(QStringLiteral("globalPollingInterval"), globalPollingInterval);
    node.insert(QStringLiteral("historySetting"), historySetting.toJson());
    node.insert(QStringLiteral("historyPolicyRevision"), historyPolicyRevision);
    node.insert(QStringLiteral("historyRetentionNoticeSeen"), historyRetentionNoticeSeen);
    node.insert(QStringLiteral("retainHistoryDays"), retainHistoryDays);
    node.insert(QStringLiteral("notificationsEnabled"), notificationsEnabled);
    node.insert(QStringLiteral("soundAlertsEnabled"), soundAlertsEnabled);
    // Enums are stored as text, not as numbers, so reordering the enumerators leaves existing
    // files readable.
    node.insert(QStringLiteral("chartUIScale"), chartUIScaleText(chartUIScale));
    node.insert(QStringLiteral("appearance"), appearanceModeText(appearance));
    node.insert(QStringLiteral("deploymentMarkersEnabled"), deploymentMarkersEnabled);
    return node;
}

AppSettings AppSettings::fromJson(const QJsonValue& value)
{
    const json::ObjectReader r(value, QStringLiteral("settings"));
    // The conversion passed to tolerant reports a bad value by throwing, and the fallback then
    // stands in for that one key. The same pattern carries all the readers below.
    const auto boolean = [&](const char* key, bool fallback) {
        return r.tolerant(QLatin1String(key), fallback,
            [&](const QJsonValue& v) { return json::toBool(v, r.path(QLatin1String(key))); });
    };
    const auto integer = [&](const char* key, qint64 fallback) {
        return r.tolerant(QLatin1String(key), fallback,
            [&](const QJsonValue& v) { return json::toInteger(v, r.path(QLatin1String(key))); });
    };
    // Every member is assigned below, so the fallbacks given here decide the result, not the
    // initialisers in the header.
    AppSettings s;
    s.launchAtLogin = boolean("launchAtLogin", false);
    s.runInBackground = boolean("runInBackground", true);
    s.showMenuBarIcon = boolean("showMenuBarIcon", true);
    s.globalPollingInterval = r.tolerant(QStringLiteral("globalPollingInterval"), Server::fallbackPollingInterval,
        [&](const QJsonValue& v) {
            const double seconds = json::toDouble(v, r.path(QStringLiteral("globalPollingInterval")));
            // A number can be well formed and still be unusable as an interval. Throwing sends it
            // the same way as a wrong type, to the fallback.
            if (!Server::isUsablePollingInterval(seconds))
                throw JsonDecodeError(QStringLiteral("Poll interval below one second"));
            return seconds;
        });
    s.historySetting = r.tolerant(QStringLiteral("historySetting"), HistorySetting::defaultSetting(),
        [&](const QJsonValue& v) { return HistorySetting::fromJson(v, r.path(QStringLiteral("historySetting"))); });
    s.historyPolicyRevision = integer("historyPolicyRevision", 0);
    s.historyRetentionNoticeSeen = boolean("historyRetentionNoticeSeen", false);
    // An empty object therefore gives 30 days, while AppSettings::defaults() gives 120, and the
    // two records don't compare equal.
    s.retainHistoryDays = integer("retainHistoryDays", 30);
    s.notificationsEnabled = boolean("notificationsEnabled", true);
    s.soundAlertsEnabled = boolean("soundAlertsEnabled", true);
    // Two checks happen in turn: the value must be a string, then a known size. "large" passes
    // both, "huge" fails the second and ends as standard.
    s.chartUIScale = r.tolerant(QStringLiteral("chartUIScale"), ChartUIScale::standard, [&](const QJsonValue& v) {
        const auto scale = chartUIScaleFromText(json::toString(v, r.path(QStringLiteral("chartUIScale"))));
        if (!scale)
            throw JsonDecodeError(QStringLiteral("Unknown chart size"));
        return *scale;
    });
    // Works like the chart size: an unknown mode, perhaps from a file edited by hand, ends as
    // system and leaves the other settings alone.
    s.appearance = r.tolerant(QStringLiteral("appearance"), AppearanceMode::system, [&](const QJsonValue& v) {
        const auto mode = appearanceModeFromText(json::toString(v, r.path(QStringLiteral("appearance"))));
        if (!mode)
            throw JsonDecodeError(QStringLiteral("Unknown appearance"));
        return *mode;
    });
    s.deploymentMarkersEnabled = boolean("deploymentMarkersEnabled", true);
    return s;
}
