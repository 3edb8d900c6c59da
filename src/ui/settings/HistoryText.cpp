/*
 * Builds the wording and numbers of the History pane and its customise sheet from a policy or
 * setting, holding no state beyond a constant label list. Byte estimates from the policy pass
 * through one of two size formatters: the coarse one for totals, the finer one for single levels
 * and yearly growth. The sentences are then assembled around those results. A daily level without
 * an end is treated apart throughout, because its estimate is read as growth per year.
 */
#include "ui/settings/HistoryText.h"

#include "model/Numbers.h"

#include <algorithm>

namespace {

constexpr double bytesPerMegabyte = 1000000.0;

// "1.5 GB", "2 GB": one decimal, and every ".0" dropped.
QString gigabytes(double megabytes)
{
    // 1500 gives "1.5" and stays; 2000 gives "2.0" and becomes "2". With a single decimal, ".0"
    // can only stand at the end, so removing every match is enough.
    QString text = numbers::format("%.1f", megabytes / 1000.0);
    text.remove(QStringLiteral(".0"));
    return text + QStringLiteral(" GB");
}

bool keptForever(const RetentionPolicy& policy)
{
    return !policy.dailyDays.has_value();
}

} // namespace

QString historyLevelName(int level, bool shortForm)
{
    switch (level) {
    case 0: return QStringLiteral("Full detail");
    case 1: return shortForm ? QStringLiteral("5-minute") : QStringLiteral("5-minute averages");
    case 2: return shortForm ? QStringLiteral("Hourly") : QStringLiteral("Hourly averages");
    case 3: return shortForm ? QStringLiteral("Daily") : QStringLiteral("Daily averages");
    }
    return {};
}

const QStringList& historySizeLabels()
{
    static const QStringList labels = { QStringLiteral("10 MB"), QStringLiteral("25 MB"), QStringLiteral("50 MB"),
        QStringLiteral("100 MB"), QStringLiteral("250 MB"), QStringLiteral("500 MB"), QStringLiteral("1 GB") };
    return labels;
}

// The unit is chosen before rounding. 46.4 MB reads "46 MB", 0.3 MB is raised to "1 MB", and 1500
// MB goes to gigabytes.
QString formatHistorySize(double bytes)
{
    const double megabytes = bytes / bytesPerMegabyte;
    if (megabytes >= 1000)
        return gigabytes(megabytes);
    return numbers::format("%.0f", std::max(megabytes, 1.0)) + QStringLiteral(" MB");
}

// Has no lower limit of 1 MB, so small estimates stay distinguishable: 0.94 MB reads "0.9 MB", and
// an empty level reads "0.0 MB".
QString detailedHistorySize(double bytes)
{
    const double megabytes = bytes / bytesPerMegabyte;
    if (megabytes >= 1000)
        return gigabytes(megabytes);
    if (megabytes < 10)
        return numbers::format("%.1f", megabytes) + QStringLiteral(" MB");
    return numbers::format("%.0f", megabytes) + QStringLiteral(" MB");
}

QString historyHeadline(const HistorySetting& displayed)
{
    if (!displayed.step)
        return QStringLiteral("With your custom periods, Tarnel keeps");
    // estimatedStep() serves as the index into the labels, so it must stay within their seven
    // entries.
    return QStringLiteral("With %1 per server, Tarnel keeps").arg(historySizeLabels().at(displayed.estimatedStep()));
}

QString historyLevelPeriodText(const RetentionPolicy& policy, int level)
{
    const qint64 days = policy.levelDays().at(size_t(level));
    // The forever value is a marker, not a length, and must be caught before periodLabel. Only
    // level 3 mentions deletion, as no coarser level follows it.
    if (days == RetentionPolicy::foreverDays)
        return QStringLiteral("Forever");
    const QString period = RetentionPolicy::periodLabel(days);
    return level == 3 ? QStringLiteral("up to %1 old, then deleted").arg(period)
                      : QStringLiteral("up to %1 old").arg(period);
}

QString historyUsageSentence(const RetentionPolicy& policy)
{
    const QString total = formatHistorySize(policy.estimatedBytes());
    // Index 3 is the daily level. Its bytes are quoted as a yearly rate only if that level has no
    // end; with a limit, the sentence gives the total alone.
    const double yearly = policy.estimatedLevelBytes()[3];
    if (keptForever(policy) && yearly > 0)
        return QStringLiteral("Uses about %1 once full, plus %2 a year.").arg(total, detailedHistorySize(yearly));
    return QStringLiteral("Uses about %1 once full.").arg(total);
}

QString historySummaryText(qint64 serverCount, const RetentionPolicy& policy)
{
    const double perServer = policy.estimatedBytes();
    if (serverCount <= 0)
        return QStringLiteral("No servers yet");
    if (serverCount == 1)
        return QStringLiteral("1 server · about %1 in total").arg(formatHistorySize(perServer));
    // The product is formatted, so 2 × 600 MB reads 1.2 GB.
    return QStringLiteral("%1 servers · about %2 in total")
        .arg(serverCount)
        .arg(formatHistorySize(double(serverCount) * perServer));
}

HistorySizeValue historySizeValue(const HistorySetting& displayed)
{
    // A setting without a step has custom periods: the estimate is then filled in and the label is
    // fixed. A preset leaves the estimate empty, so the caller has to check it.
    if (displayed.step)
        return { std::nullopt, historySizeLabels().at(displayed.estimatedStep()) };
    return { QStringLiteral("≈ ") + formatHistorySize(displayed.policy.estimatedBytes()), QStringLiteral("Custom") };
}

QString historyPeriodOptionLabel(qint64 days)
{
    if (days == RetentionPolicy::foreverDays)
        return QStringLiteral("Forever");
    return RetentionPolicy::periodLabel(days) + QStringLiteral(" old");
}

QString historyLevelSpaceText(const RetentionPolicy& policy, int level)
{
    const QString size = detailedHistorySize(policy.estimatedLevelBytes().at(size_t(level)));
    if (level == 3 && keptForever(policy))
        return size + QStringLiteral(" a year");
    return size;
}

QString historyTotalText(const RetentionPolicy& policy)
{
    return QStringLiteral("≈ ") + formatHistorySize(policy.estimatedBytes());
}

std::optional<QString> historyYearlyGrowthText(const RetentionPolicy& policy)
{
    const double yearly = policy.estimatedLevelBytes()[3];
    // Written as a negation so that a NaN estimate also yields no text.
    if (!keptForever(policy) || !(yearly > 0))
        return std::nullopt;
    return QStringLiteral("+ ") + detailedHistorySize(yearly) + QStringLiteral(" a year");
}

// Each level gets its part of the sum: bytes of 10, 20, 10 and 0 in a width of 200 give 50, 100,
// 50 and 0. If nothing is estimated, all widths are 0, which avoids a division by zero.
std::array<double, 4> historyShareWidths(const RetentionPolicy& policy, double width)
{
    const auto levels = policy.estimatedLevelBytes();
    const double sum = levels[0] + levels[1] + levels[2] + levels[3];
    std::array<double, 4> widths {};
    if (!(sum > 0))
        return widths;
    for (size_t i = 0; i < 4; ++i)
        widths[i] = width * levels[i] / sum;
    return widths;
}
