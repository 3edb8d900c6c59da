#pragma once

// The dashboard's list as typed rows, built from its sections: for each
// section a top row (the space above the card and the section's title), the
// card's column header and one row per server; one end row closes the list.
// Cards are painted by the rows they cross: every row carries the cards that
// reach into it (shadows included), relative to its own top, so each row
// paints only its own slice and a repaint of any rows looks the same as a
// repaint of the whole list.
//
// Rows are keyed: a server row by its server's id, the others by their
// section, so a row keeps its identity when servers are added, removed,
// regrouped or filtered.

#include "ui/dashboard/DashboardSections.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A card's extent along a row, relative to the row's top.
struct CardSpan {
    double top = 0;
    double height = 0;
    bool operator==(const CardSpan&) const = default;
};

struct DashboardRow {
    enum class Kind { sectionTop, columnHeader, server, listEnd };

    Kind kind = Kind::server;
    QString key;
    QString sectionId;
    std::optional<QString> title; // sectionTop: the title, shown in capitals
    QUuid serverId;               // server
    bool firstInCard = false;     // server: no divider above it
    double height = 0;
    QList<CardSpan> cards;

    bool operator==(const DashboardRow&) const = default;
};

struct DashboardRowMetrics {
    double titleHeight = 14;
    double headerHeight = 28;
    double serverHeight = 36;

    static constexpr double listPadding = 16;
    static constexpr double sectionSpacing = 18;
    static constexpr double titleSpacing = 8;
    // How far a card's drawing (its shadow) reaches beyond it.
    double cardBleed = 10;
};

QList<DashboardRow> dashboardRows(const QList<GroupedSection>& sections, const DashboardRowMetrics& metrics);
