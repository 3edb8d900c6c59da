/*
 * Turns the facts held about one server into the ordered list of sections to show, without
 * touching a widget or the model. The order of the appends is the order of the result, so moving a
 * line here moves a section. Entries are told apart by section and mount point together, since
 * several disk charts can stand in one list.
 */
#include "ui/detail/DetailSections.h"

QStringList chartedDisks(const ServerStats* latest, const QSet<QString>& hiddenDiskCharts)
{
    QStringList mounts;
    // Without a sample the list is empty, so detailSections() can call this with a null pointer.
    if (!latest)
        return mounts;
    // With disks "/", "/data" and "/boot" and "/data" hidden, the result is "/", "/boot". A hidden
    // mount point the sample does not have changes nothing.
    for (const DiskStats& disk : latest->disk)
        if (!hiddenDiskCharts.contains(disk.mountPoint))
            mounts.append(disk.mountPoint);
    return mounts;
}

QList<DetailSectionEntry> detailSections(const DetailFacts& facts)
{
    QList<DetailSectionEntry> sections { { DetailSection::header, {} } };
    if (facts.pendingInstall)
        sections.append({ DetailSection::installBanner, {} });
    if (facts.needsDaemonUpdate)
        sections.append({ DetailSection::updateBanner, {} });
    if (facts.latest)
        sections.append({ DetailSection::metricGrid, {} });
    sections.append({ DetailSection::timeRangeBar, {} });
    sections.append({ DetailSection::cpuChart, {} });
    sections.append({ DetailSection::memoryChart, {} });
    if (facts.hasLoad)
        sections.append({ DetailSection::loadChart, {} });
    for (const QString& mount : chartedDisks(facts.latest, facts.hiddenDiskCharts))
        sections.append({ DetailSection::diskChart, mount });
    // Exactly one of the three branches is taken. A sample wins over an error: with both present
    // the panels are listed and the error card is not.
    if (facts.latest) {
        sections.append({ DetailSection::dockerPanel, {} });
        sections.append({ DetailSection::diskUsagePanel, {} });
        sections.append({ DetailSection::systemPanel, {} });
    } else if (facts.hasConnectionError) {
        sections.append({ DetailSection::connectionError, {} });
    } else {
        sections.append({ DetailSection::collecting, {} });
    }
    sections.append({ DetailSection::daemonSection, {} });
    sections.append({ DetailSection::spacer, {} });
    return sections;
}

QString detailSectionName(DetailSection section)
{
    // There is no default label, so a compiler that checks enum switches can point out a section
    // added without a name.
    switch (section) {
    case DetailSection::header: return QStringLiteral("header");
    case DetailSection::installBanner: return QStringLiteral("installBanner");
    case DetailSection::updateBanner: return QStringLiteral("updateBanner");
    case DetailSection::metricGrid: return QStringLiteral("metricGrid");
    case DetailSection::timeRangeBar: return QStringLiteral("timeRangeBar");
    case DetailSection::cpuChart: return QStringLiteral("cpuChart");
    case DetailSection::memoryChart: return QStringLiteral("memoryChart");
    case DetailSection::loadChart: return QStringLiteral("loadChart");
    case DetailSection::diskChart: return QStringLiteral("diskChart");
    case DetailSection::dockerPanel: return QStringLiteral("dockerPanel");
    case DetailSection::diskUsagePanel: return QStringLiteral("diskUsagePanel");
    case DetailSection::systemPanel: return QStringLiteral("systemPanel");
    case DetailSection::connectionError: return QStringLiteral("connectionError");
    case DetailSection::collecting: return QStringLiteral("collecting");
    case DetailSection::daemonSection: return QStringLiteral("daemonSection");
    case DetailSection::spacer: return QStringLiteral("spacer");
    }
    return {};
}
