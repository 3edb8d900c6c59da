/*
 * Orders a sample's containers, cuts the list into pages, and words and colours a row. The panel
 * sorts first, then asks for the page that fits the sorted list's size and draws the positions
 * from start up to end. Nothing is kept between calls, so the caller holds the stored page.
 */
#include "ui/detail/DockerList.h"

#include "ui/detail/DetailFormat.h"

#include <QCollator>

#include <algorithm>

QList<DockerContainer> sortedContainers(const QList<DockerContainer>& containers)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<DockerContainer> sorted = containers;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const DockerContainer& a, const DockerContainer& b) {
        const bool aRuns = a.state == ContainerState::running;
        const bool bRuns = b.state == ContainerState::running;
        // The state decides first and the name only on a tie, so a running "web" comes before a
        // stopped "api".
        if (aRuns != bRuns)
            return aRuns;
        return collator.compare(a.name, b.name) < 0;
    });
    return sorted;
}

DockerPage dockerPage(qsizetype containerCount, qsizetype storedPage)
{
    DockerPage page;
    page.total = containerCount;
    // Rounds up: 45 containers give (45 + 19) / 20 = 3 pages. An empty list still counts as one
    // page, which keeps the upper bound of the clamp below at 0 rather than -1.
    page.pageCount = std::max<qsizetype>(1, (containerCount + containersPerPage - 1) / containersPerPage);
    page.shownPage = std::clamp<qsizetype>(storedPage, 0, page.pageCount - 1);
    page.start = page.shownPage * containersPerPage;
    // The last page may be short: zero-based page 2 of 45 containers starts at 40 and ends at 45,
    // not 60.
    page.end = std::min(page.start + containersPerPage, containerCount);
    page.hasPager = containerCount > containersPerPage;
    page.canGoBack = page.shownPage > 0;
    page.canGoForward = page.shownPage < page.pageCount - 1;
    page.rangeText = QStringLiteral("%1\u2013%2 of %3").arg(page.start + 1).arg(page.end).arg(containerCount);
    page.pageText = QStringLiteral("Page %1 of %2").arg(page.shownPage + 1).arg(page.pageCount);
    return page;
}

ThemeColor containerStateColor(ContainerState state)
{
    switch (state) {
    case ContainerState::running: return ThemeColor::green;
    case ContainerState::stopped: return ThemeColor::gray;
    case ContainerState::restarting: return ThemeColor::orange;
    case ContainerState::paused: return ThemeColor::yellow;
    case ContainerState::exited: return ThemeColor::gray;
    case ContainerState::dead: return ThemeColor::red;
    case ContainerState::unknown: return ThemeColor::secondaryLabel;
    }
    // A value that none of the cases names gets the same colour as unknown.
    return ThemeColor::secondaryLabel;
}

QString containerRowName(const DockerContainer& container)
{
    QStringList parts { container.name, containerStateText(container.state) };
    if (container.state == ContainerState::running) {
        parts.append(QStringLiteral("CPU ") + detail::percentText(container.cpuPercent));
        parts.append(QStringLiteral("memory ") + detail::containerMemoryText(container.memoryUsageMB));
    }
    if (!container.status.isEmpty())
        parts.append(container.status);
    return parts.join(QStringLiteral(", "));
}
