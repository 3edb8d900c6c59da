/*
 * Lays the sections out from top to bottom in two passes. The first creates the rows and notes
 * their absolute tops and the extent of each card; the second gives each row the cards that touch
 * it, shifted to the row's own origin. The second has to wait, because a card's height is known
 * only after its last server.
 */
#include "ui/dashboard/DashboardRows.h"

namespace {

// The prefix keeps a section's top row and header row apart, as both derive from the same id.
QString topKey(const QString& sectionId)
{
    return QStringLiteral("top:") + sectionId;
}

QString headerKey(const QString& sectionId)
{
    return QStringLiteral("header:") + sectionId;
}

} // namespace

QList<DashboardRow> dashboardRows(const QList<GroupedSection>& sections, const DashboardRowMetrics& metrics)
{
    using Kind = DashboardRow::Kind;
    QList<DashboardRow> rows;
    QList<CardSpan> cards; // absolute, from the list's top
    QList<double> tops;    // absolute top of each row
    double y = 0;
    // Notes the top before moving y on, and keeps tops and rows in step for the second pass.
    const auto add = [&](DashboardRow row) {
        tops.append(y);
        y += row.height;
        rows.append(std::move(row));
    };

    bool first = true;
    for (const GroupedSection& section : sections) {
        DashboardRow top { Kind::sectionTop, topKey(section.id), section.id, section.name, {}, false, 0, {} };
        // With the default metrics a titled first section gets 16 + 14 + 8 = 38, and a titled
        // later one 18 + 14 + 8 = 40.
        top.height = first ? DashboardRowMetrics::listPadding : DashboardRowMetrics::sectionSpacing;
        if (section.name)
            top.height += metrics.titleHeight + DashboardRowMetrics::titleSpacing;
        add(std::move(top));
        first = false;

        // The card starts at its column header, so the title stays outside it. With two servers it
        // is 28 + 2 * 36 = 100 high by default.
        const double cardTop = y;
        add({ Kind::columnHeader, headerKey(section.id), section.id, std::nullopt, {}, false, metrics.headerHeight, {} });
        bool firstServer = true;
        for (const Server& server : section.servers) {
            add({ Kind::server, server.id.toString(QUuid::WithoutBraces).toUpper(), section.id, std::nullopt, server.id,
                firstServer, metrics.serverHeight, {} });
            firstServer = false;
        }
        cards.append({ cardTop, y - cardTop });
    }
    if (!sections.isEmpty())
        add({ Kind::listEnd, QStringLiteral("end"), {}, std::nullopt, {}, false, DashboardRowMetrics::listPadding, {} });

    // Each row carries the cards (with their shadow's reach) that cross it.
    const double bleed = metrics.cardBleed;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double rowTop = tops[i];
        const double rowBottom = rowTop + rows[i].height;
        // An untitled first card starts at 16 and with a bleed of 10 reaches up to 6, so the top
        // row, 0 to 16, carries it at offset 16 and paints that strip of shadow. For the header
        // row the same card has offset 0.
        for (const CardSpan& card : std::as_const(cards))
            if (card.top - bleed < rowBottom && card.top + card.height + bleed > rowTop)
                rows[i].cards.append({ card.top - rowTop, card.height });
    }
    return rows;
}
