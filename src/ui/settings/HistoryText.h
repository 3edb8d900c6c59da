#pragma once

// The texts of the History pane and its customise sheet, worked out from a
// retention policy: the names of the four history levels, the labels of the
// seven size steps, size texts of byte counts, and the sentences that say
// what a policy keeps and costs. Sizes are decimal (1 MB = 1,000,000 bytes)
// and formatted as printf does in the C locale, whatever the user's locale.

#include "model/RetentionPolicy.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// "Full detail", "5-minute averages", "Hourly averages", "Daily averages";
// the short forms "Full detail", "5-minute", "Hourly", "Daily".
QString historyLevelName(int level, bool shortForm = false);

// "10 MB" ... "1 GB": the label of each slider step, shown untranslated.
const QStringList& historySizeLabels();

// A stored size: whole megabytes (at least 1 MB), or gigabytes with one
// decimal that is dropped when it is zero ("1.5 GB", "2 GB").
QString formatHistorySize(double bytes);
// A size with one decimal below 10 MB ("0.9 MB"), whole megabytes up to
// 1000 MB, then as formatHistorySize: the estimates of single levels and
// the growth of a year.
QString detailedHistorySize(double bytes);

// --- The pane --------------------------------------------------------------

// "With 50 MB per server, Tarnel keeps", or the custom form.
QString historyHeadline(const HistorySetting& displayed);
// How long a level of the policy lasts: "up to 1 month old", "up to 1 year
// old, then deleted" (daily), "Forever".
QString historyLevelPeriodText(const RetentionPolicy& policy, int level);
// "Uses about 46 MB once full, plus 0.9 MB a year." (daily kept forever), or
// "Uses about 12 MB once full.".
QString historyUsageSentence(const RetentionPolicy& policy);
// "No servers yet", "1 server · about 46 MB in total", "4 servers · about …".
QString historySummaryText(qint64 serverCount, const RetentionPolicy& policy);

// The size row's value: a preset's label, or for custom periods "Custom"
// after the estimate ("≈ 46 MB").
struct HistorySizeValue {
    std::optional<QString> estimate; // "≈ …", custom periods only
    QString label;                   // "50 MB" or "Custom"
};
HistorySizeValue historySizeValue(const HistorySetting& displayed);

// --- The customise sheet ---------------------------------------------------

// An option of a level's period picker: "1 week old", ..., "Forever".
QString historyPeriodOptionLabel(qint64 days);
// The estimated space of one level; the daily level kept forever reads
// "… a year".
QString historyLevelSpaceText(const RetentionPolicy& policy, int level);
// "≈ 46 MB".
QString historyTotalText(const RetentionPolicy& policy);
// "+ 0.9 MB a year", only while the daily level is kept forever and grows.
std::optional<QString> historyYearlyGrowthText(const RetentionPolicy& policy);
// The widths of the four levels in a share bar `width` wide.
std::array<double, 4> historyShareWidths(const RetentionPolicy& policy, double width);
