#pragma once

// The order and pages of the Docker panel's containers, as plain functions.
//
// Running containers come first, then the rest; within each, names in the
// user's locale ignoring case (QCollator). The sort is stable, so names that
// compare equal ("api", "API") keep the sample's order. Pages hold 20
// containers; a stored page beyond the last shows the last one without being
// written back, and the pager's buttons start from the page shown.

#include "model/ServerStats.h"
#include "ui/shell/ThemeColors.h"

#include <QList>
#include <QString>

inline constexpr qsizetype containersPerPage = 20;

QList<DockerContainer> sortedContainers(const QList<DockerContainer>& containers);

struct DockerPage {
    qsizetype shownPage = 0; // zero-based
    qsizetype pageCount = 1;
    qsizetype start = 0;     // first position on the page
    qsizetype end = 0;       // one past the last
    qsizetype total = 0;
    bool hasPager = false;   // more than one page's worth
    bool canGoBack = false;
    bool canGoForward = false;
    QString rangeText;       // "21–40 of 45"
    QString pageText;        // "Page 2 of 3"
    qsizetype previousPage() const { return std::max<qsizetype>(0, shownPage - 1); }
    qsizetype nextPage() const { return std::min(shownPage + 1, pageCount - 1); }
};

DockerPage dockerPage(qsizetype containerCount, qsizetype storedPage);

// What a screen reader says of a container's row: its name, its state and
// what the row shows beside them: "web, running, CPU 12.3%, memory 512MB,
// Up 3 hours"; "cache, exited, Exited (0) 2 days ago".
QString containerRowName(const DockerContainer& container);

// Green running, gray stopped and exited, orange restarting, yellow paused,
// red dead, the secondary label colour for an unknown state.
ThemeColor containerStateColor(ContainerState state);
