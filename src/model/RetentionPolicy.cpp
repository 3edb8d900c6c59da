/*
 * Turns the retention periods of the four history levels into comparisons, storage estimates,
 * labels and JSON, and matches a policy to a numbered preset. Most of the arithmetic runs on the
 * array from levelDays, where forever is a number, and fromLevelDays turns the result back into a
 * policy. HistorySetting::fromPolicy decides the step, and reading a stored setting ends there
 * too. Reading a policy alone accepts whatever integers it finds, so isValid has to run before
 * they are relied on.
 */
#include "model/RetentionPolicy.h"

#include "model/JsonCoding.h"

#include <QCoreApplication>

std::array<qint64, 4> RetentionPolicy::levelDays() const
{
    // Forever becomes the largest qint64, so plain comparisons rank it above every finite period
    // without a special case.
    return { fullDays, fiveMinuteDays, hourlyDays, dailyDays.value_or(foreverDays) };
}

RetentionPolicy RetentionPolicy::fromLevelDays(const std::array<qint64, 4>& days)
{
    RetentionPolicy policy;
    policy.fullDays = days[0];
    policy.fiveMinuteDays = days[1];
    policy.hourlyDays = days[2];
    policy.dailyDays = days[3] == foreverDays ? std::nullopt : std::optional<qint64>(days[3]);
    return policy;
}

bool RetentionPolicy::isValid() const
{
    if (!(0 < fullDays && fullDays < fiveMinuteDays && fiveMinuteDays < hourlyDays))
        return false;
    if (fullDays > 365 || fiveMinuteDays > 730 || hourlyDays > 1825)
        return false;
    // An hourly level of 1825 days leaves no finite daily period that is both longer and within
    // the limit, so it is valid only with daily kept forever.
    if (dailyDays && !(hourlyDays < *dailyDays && *dailyDays <= 1825))
        return false;
    return true;
}

bool RetentionPolicy::isShorter(const RetentionPolicy& other) const
{
    const auto mine = levelDays();
    const auto theirs = other.levelDays();
    // One shorter level is enough, even when the others are longer: 2, 60, 730 is shorter than 3,
    // 30, 365.
    for (int i = 0; i < 4; ++i)
        if (mine[i] < theirs[i])
            return true;
    return false;
}

const QList<qint64>& RetentionPolicy::periodOptions(int level)
{
    // Each row must stay in ascending order: adjustingPeriods takes the first option above a bound
    // and the last one below it.
    static const QList<qint64> options[4] = {
        { 1, 2, 3, 7, 14, 30, 90, 182, 365 },
        { 7, 14, 30, 60, 90, 182, 365, 730 },
        { 30, 90, 182, 365, 730, 1095, 1825 },
        { 365, 730, 1095, 1825, foreverDays },
    };
    Q_ASSERT(level >= 0 && level < 4);
    return options[level];
}

RetentionPolicy RetentionPolicy::adjustingPeriods(int level, qint64 days) const
{
    Q_ASSERT(level >= 0 && level <= 3);
    auto values = levelDays();
    values[level] = days;
    // Coarser levels are pushed up only where they no longer exceed the finer neighbour. From 3,
    // 30, 365, forever, setting level 0 to 90 moves five-minute to 182, the first option above 90;
    // hourly stays, as 365 is above 182.
    for (int k = level + 1; k <= 3; ++k) {
        if (values[k] > values[k - 1])
            continue;
        qint64 next = foreverDays;
        for (qint64 option : periodOptions(k)) {
            if (option > values[k - 1]) {
                next = option;
                break;
            }
        }
        values[k] = next;
    }
    // Finer levels are pulled down the same way, nearest first, since each step compares with the
    // value just settled. From 3, 30, 365, forever, setting daily to 365 moves hourly to 182 and
    // leaves 30 and 3 alone.
    for (int k = level - 1; k >= 0; --k) {
        if (values[k] < values[k + 1])
            continue;
        const QList<qint64>& options = periodOptions(k);
        qint64 next = options.first();
        for (qint64 option : options)
            if (option < values[k + 1])
                next = option;
        values[k] = next;
    }
    return fromLevelDays(values);
}

QString RetentionPolicy::periodLabel(qint64 days)
{
    const char* text = nullptr;
    switch (days) {
    case 1: text = "1 day"; break;
    case 2: text = "2 days"; break;
    case 3: text = "3 days"; break;
    case 7: text = "1 week"; break;
    case 14: text = "2 weeks"; break;
    case 30: text = "1 month"; break;
    case 60: text = "2 months"; break;
    case 90: text = "3 months"; break;
    case 182: text = "6 months"; break;
    case 365: text = "1 year"; break;
    case 730: text = "2 years"; break;
    case 1095: text = "3 years"; break;
    case 1825: text = "5 years"; break;
    case foreverDays: text = "Forever"; break;
    default:
        // Periods outside the option lists still get a label, such as "45 days".
        return QCoreApplication::translate("RetentionPolicy", "%1 days").arg(days);
    }
    return QCoreApplication::translate("RetentionPolicy", text);
}

namespace {

constexpr double seriesPerServer = 861.0 / 17.0;

std::array<double, 4> firstSizing(const std::array<qint64, 4>& d)
{
    // Forever is sized as one year, because multiplying by foreverDays would swamp the other
    // levels. The rest is days times rows a day times bytes: 30 five-minute days give 30 * 288 *
    // 50.65 * 46, about 20.1 million bytes.
    const double daily = d[3] == RetentionPolicy::foreverDays ? 365.0 : double(d[3]);
    return { double(d[0]) * 1440 * 1150, double(d[1]) * 288 * seriesPerServer * 46,
        double(d[2]) * 24 * seriesPerServer * 46, daily * (seriesPerServer * 46 + 512) };
}

std::array<double, 4> secondSizing(const std::array<qint64, 4>& d)
{
    const double daily = d[3] == RetentionPolicy::foreverDays ? 365.0 : double(d[3]);
    return { double(d[0]) * 1440 * 627, double(d[1]) * 288 * seriesPerServer * 49,
        double(d[2]) * 24 * seriesPerServer * 49, daily * seriesPerServer * 49 };
}

double sum(const std::array<double, 4>& values)
{
    return values[0] + values[1] + values[2] + values[3];
}

} // namespace

std::array<double, 4> RetentionPolicy::estimatedLevelBytes() const
{
    const auto days = levelDays();
    const auto first = firstSizing(days);
    const auto second = secondSizing(days);
    // The larger total wins as a whole, so the four figures come from one formula. The first
    // charges more for full days, the second more for five-minute and hourly rows, so the winner
    // depends on the mix.
    return sum(second) > sum(first) ? second : first;
}

double RetentionPolicy::estimatedBytes() const
{
    const auto levels = estimatedLevelBytes();
    // A daily level kept forever adds nothing here, whereas estimatedStep counts the year that
    // estimatedLevelBytes gives it.
    return levels[0] + levels[1] + levels[2] + (dailyDays ? levels[3] : 0.0);
}

JsonNode RetentionPolicy::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("fullDays"), fullDays);
    node.insert(QStringLiteral("fiveMinuteDays"), fiveMinuteDays);
    node.insert(QStringLiteral("hourlyDays"), hourlyDays);
    if (dailyDays)
        node.insert(QStringLiteral("dailyDays"), *dailyDays);
    return node;
}

RetentionPolicy RetentionPolicy::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    RetentionPolicy policy;
    policy.fullDays = r.requiredInteger(QStringLiteral("fullDays"));
    policy.fiveMinuteDays = r.requiredInteger(QStringLiteral("fiveMinuteDays"));
    policy.hourlyDays = r.requiredInteger(QStringLiteral("hourlyDays"));
    // A missing key reads back as forever, matching what toJson leaves out.
    policy.dailyDays = r.optional(QStringLiteral("dailyDays"),
        [&](const QJsonValue& v) { return json::toInteger(v, r.path(QStringLiteral("dailyDays"))); });
    return policy;
}

const std::array<RetentionPolicy, 7>& HistorySetting::presets()
{
    // The index is the step, shared with sizeBudgets. The defaultStep entry must itself be valid,
    // as fromPolicy substitutes it unchecked.
    static const std::array<RetentionPolicy, 7> values = {
        RetentionPolicy { 1, 7, 30, 365 },
        RetentionPolicy { 2, 14, 90, std::nullopt },
        RetentionPolicy { 3, 30, 365, std::nullopt },
        RetentionPolicy { 7, 60, 730, std::nullopt },
        RetentionPolicy { 30, 182, 1095, std::nullopt },
        RetentionPolicy { 90, 365, 1095, std::nullopt },
        RetentionPolicy { 182, 730, 1825, std::nullopt },
    };
    return values;
}

const std::array<qint64, 7>& HistorySetting::sizeBudgets()
{
    static const std::array<qint64, 7> values = { 10, 25, 50, 100, 250, 500, 1000 };
    return values;
}

HistorySetting HistorySetting::fromPolicy(const RetentionPolicy& policy)
{
    HistorySetting setting;
    setting.policy = policy.isValid() ? policy : presets()[defaultStep];
    for (int i = 0; i < int(presets().size()); ++i) {
        if (presets()[i] == setting.policy) {
            setting.step = i;
            break;
        }
    }
    return setting;
}

int HistorySetting::estimatedStep() const
{
    if (step)
        return *step;
    const auto levels = policy.estimatedLevelBytes();
    const double total = levels[0] + levels[1] + levels[2] + levels[3];
    // Picks the smallest budget that holds the estimate: 4, 30, 365, forever comes to about 48.2
    // million bytes, over 25 MB but within 50 MB, so step 2. Anything above the last budget gets
    // the last step.
    for (int i = 0; i < int(sizeBudgets().size()); ++i)
        if (double(sizeBudgets()[i]) * 1000000.0 >= total)
            return i;
    return 6;
}

JsonNode HistorySetting::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("schemaVersion"), schemaVersion);
    if (step)
        node.insert(QStringLiteral("step"), qint64(*step));
    node.insert(QStringLiteral("policy"), policy.toJson());
    return node;
}

HistorySetting HistorySetting::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    const qint64 version = r.requiredInteger(QStringLiteral("schemaVersion"));
    const RetentionPolicy policy = RetentionPolicy::fromJson(r.required(QStringLiteral("policy")), r.path(QStringLiteral("policy")));
    // This check must precede fromPolicy, which would silently replace an invalid policy with the
    // default preset instead of failing.
    if (version != 1 || !policy.isValid())
        throw JsonDecodeError(QStringLiteral("Unsupported or invalid retention policy"));
    return fromPolicy(policy);
}
