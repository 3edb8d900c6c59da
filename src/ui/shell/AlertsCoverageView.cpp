/*
 * Shows which servers are watched, snoozed or have alerts off, as one page of panels in a scroll
 * area, with buttons to go to, unsnooze or enable a server. Model changes, theme changes, the
 * timer and the toggle all lead to rebuild, which groups the servers, compares the facts with
 * those last shown and, if they differ, replaces the whole page. The buttons change the model or
 * m_expanded and leave the page to rebuild. Since a rebuild deletes the very button that was
 * pressed, that work goes through the event queue.
 */
#include "ui/shell/AlertsCoverageView.h"


#include "app/AppViewModel.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/DisclosureButton.h"
#include "ui/shell/Icons.h"
#include "ui/shell/LabelColor.h"
#include "ui/shell/Panels.h"
#include "ui/shell/ServerChips.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

AlertsCoverageView::AlertsCoverageView(AppViewModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_changes(new ChangeCoalescer(this))
{
    setObjectName(QStringLiteral("coverage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Its chips and buttons take the focus; a stop on the bare area would
    // be one with nothing to show or name, and the wheel scrolls it anyway.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_tick.setInterval(tickMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, &AlertsCoverageView::tick);
    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    m_changes->watch(&m_model, &AppViewModel::snoozedUntilChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &AlertsCoverageView::rebuild);
    // There may be no theme root; the view then just has no theme changes to follow.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, [this] {
            m_shownFacts.clear(); // the same facts in the new look's colours
            rebuild();
        });
    // The facts hold at least the server count and the expanded state, so they differ from an
    // empty list: this first call builds the page, as does one after a theme change cleared them.
    rebuild();
}

void AlertsCoverageView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Ticks are needed only while someone can see the page; model changes still rebuild a hidden
    // view.
    m_tick.start();
}

void AlertsCoverageView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    m_tick.stop();
}

void AlertsCoverageView::tick()
{
    // A snooze's remaining time can read differently with no change in the model, so the facts are
    // compared again at each tick.
    rebuild();
}

void AlertsCoverageView::toggleWatchingExpanded(bool focused)
{
    // The expanded state is one of the facts, so flipping it is enough to get past rebuild's
    // comparison.
    m_expanded = !m_expanded;
    rebuild();
    // The rebuilt toggle takes the focus the pressed one had, and says its
    // new state there.
    auto* toggle = findChild<DisclosureButton*>(QStringLiteral("watchingToggle"));
    // setWidget has deleted the old toggle by now, so findChild gives the new one, or null when
    // the list no longer needs a toggle.
    if (focused && toggle) {
        toggle->setFocus(Qt::OtherFocusReason);
        disclosure::stateChanged(toggle, m_expanded);
    }
}

QWidget* AlertsCoverageView::caption(const QString& text)
{
    auto* label = plain_text::label(text);
    label->setFont(textFont(TextStyle::caption2));
    label->setWordWrap(true);
    setLabelColor(label, TarnelThemeRoot::current().color(ThemeColor::tertiaryLabel));
    return label;
}

QPushButton* AlertsCoverageView::smallButton(const QString& title)
{
    // Made without a parent, like the other widgets here; the layout it is added to gives it one.
    // The fixed size keeps it from stretching within its row.
    auto* button = new QPushButton(title);
    button->setFont(textFont(TextStyle::callout));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Flattens what the page shows into a list of strings that rebuild can compare. Something newly
// shown on the page must be added here too, or a change to it would leave the old page standing.
QStringList AlertsCoverageView::shownFacts(const CoveragePartition& partition) const
{
    // The total stands in the summary's subtitle, so it counts as a fact of its own.
    QStringList facts { QString::number(m_model.servers().size()),
        m_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed") };
    for (const Server& server : partition.watching)
        facts << QStringLiteral("watching") << server.id.toString() << server.name;
    // A snoozed server gives four entries, the last its remaining time. When that goes from "5m"
    // to "4m", say, the lists differ and the page is made afresh; with no remaining time the entry
    // is empty.
    for (const Server& server : partition.snoozed)
        facts << QStringLiteral("snoozed") << server.id.toString() << server.name
              << m_model.snoozeRemainingText(server.id).value_or(QString());
    for (const Server& server : partition.alertsOff)
        facts << QStringLiteral("off") << server.id.toString() << server.name;
    return facts;
}

void AlertsCoverageView::rebuild()
{
    // Counted before the comparison, so calls that leave the page as it is count too.
    ++m_builds;
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const CoveragePartition partition = partitionServers(m_model);
    const qsizetype watching = partition.watching.size();
    // Made afresh only when what it shows changes: each new label and chip
    // reaches a screen reader as a new name, and the chip with the focus
    // would go, at every change of the model and every tick otherwise.
    QStringList facts = shownFacts(partition);
    if (facts == m_shownFacts)
        return;
    m_shownFacts = std::move(facts);

    // The new page is built completely beside the old one, which stays in place until setWidget
    // swaps them.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("coverageContent"));
    // The cards' 920 plus 20 at each side, the same measure as the cards of the alerts list.
    content->setMaximumWidth(920 + 40);
    auto* column = new QVBoxLayout(content);
    // A panel's visible edge lies inside its widget by the shadow margin, so that much is taken
    // off here: with a shadow margin of 6, for example, 14 + 6 puts the edge at 20.
    column->setContentsMargins(20 - panelShadowMargins().left(), 20 - panelShadowMargins().top(),
        20 - panelShadowMargins().right(), 20 - panelShadowMargins().bottom());
    // Panels keep room for their shadows (12 between two of them), which
    // makes the 12 between sections; the summary card stands 16 off.
    column->setSpacing(0);
    column->addWidget(summaryCard(watching, m_model.servers().size()));
    column->addSpacing(4);
    // This section is there even with nothing watched, and its body then says so; the other two
    // appear only when they have servers.
    column->addWidget(
        section(QStringLiteral("Watching"), watching, theme.text(ThemeColor::statusOK), watchingBody(partition.watching)));
    if (!partition.snoozed.isEmpty())
        column->addWidget(section(QStringLiteral("Snoozed"), partition.snoozed.size(),
            theme.text(ThemeColor::statusWarning), snoozedBody(partition.snoozed)));
    if (!partition.alertsOff.isEmpty())
        column->addWidget(section(QStringLiteral("Alerts off"), partition.alertsOff.size(),
            theme.color(ThemeColor::secondaryLabel), alertsOffBody(partition.alertsOff)));
    // The page is resized to fill the viewport, and this takes the spare height, so the sections
    // stay together at the top.
    column->addStretch();

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    // The content takes the width up to its maximum of 960, and the stretches share what is left:
    // at 1160 wide, 100 on each side.
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    // Read before the swap, so that a rebuild while the user has scrolled down doesn't throw them
    // back to the top. If the new page is shorter, setValue limits the position to the bar's
    // range.
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    setWidget(page); // deletes the previous content
    // Has to come after setWidget, which turns the background filling on for the widget it takes.
    page->setAutoFillBackground(false); // the page's backdrop shows through
    if (verticalScrollBar())
        verticalScrollBar()->setValue(scroll);
}

QWidget* AlertsCoverageView::summaryCard(qsizetype watching, qsizetype total)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    auto* card = new PanelWidget;
    card->setObjectName(QStringLiteral("summaryCard"));
    // One watched server is enough for the good state; the tint, the symbol and its colour use the
    // same test and must change together.
    card->setTint(watching >= 1 ? theme.statusOK : theme.statusWarning);
    card->setContentsMargins(panelShadowMargins() + QMargins(16, 16, 16, 16));
    auto* row = new QHBoxLayout(card);
    row->setSpacing(13);
    auto* symbol = plain_text::label();
    // The pixmap is made for this view's pixel ratio, so that it is sharp on scaled screens.
    symbol->setObjectName(QStringLiteral("summarySymbol"));
    symbol->setPixmap(icons::pixmap(watching >= 1 ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("exclamationmark.triangle.fill"),
        22, watching >= 1 ? theme.statusOK : theme.statusWarning, devicePixelRatioF()));
    auto* title = plain_text::label(coverageTitle(watching));
    title->setObjectName(QStringLiteral("summaryTitle"));
    title->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    auto* subtitle = plain_text::label(coverageSubtitle(watching, total));
    subtitle->setObjectName(QStringLiteral("summarySubtitle"));
    subtitle->setFont(textFont(TextStyle::callout));
    setLabelColor(subtitle, theme.color(ThemeColor::secondaryLabel));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addWidget(symbol);
    row->addLayout(texts, 1);
    return card;
}

QWidget* AlertsCoverageView::section(const QString& title, qsizetype count, const QColor& countColor, QWidget* body)
{
    auto* panel = new PanelWidget;
    // The name uses the title as passed, before the heading turns it to capitals:
    // "section-Watching".
    panel->setObjectName(QStringLiteral("section-") + title);
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(12);
    auto* heading = plain_text::label(title.toUpper());
    heading->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    setLabelColor(heading, TarnelThemeRoot::current().color(ThemeColor::secondaryLabel));
    auto* number = plain_text::label(QString::number(count));
    number->setObjectName(QStringLiteral("count"));
    number->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setLabelColor(number, countColor);
    auto* header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(number);
    column->addLayout(header);
    column->addWidget(body);
    return panel;
}

QWidget* AlertsCoverageView::watchingBody(const QList<Server>& watching)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    // With no servers the sentence stands alone, without a grid or a toggle.
    if (watching.isEmpty()) {
        auto* none = plain_text::label(QStringLiteral("Nothing is actively watching right now."));
        none->setFont(textFont(TextStyle::caption));
        setLabelColor(none, TarnelThemeRoot::current().color(ThemeColor::secondaryLabel));
        column->addWidget(none);
        return body;
    }
    auto* grid = new ChipGrid;
    const QColor dot = TarnelThemeRoot::current().statusOK;
    // The count depends on the expanded state, and the toggle's text is made from the same two
    // values, so the chips and the text agree.
    for (qsizetype i = 0; i < shownWatchingCount(watching.size(), m_expanded); ++i) {
        auto* chip = new ServerChip(watching[i].name, dot, true);
        // The id is copied because the handler runs later, when the partition this list belongs to
        // is gone. The queued connection lets the chip finish its click before a model change can
        // lead to a rebuild that deletes it.
        const QUuid id = watching[i].id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { m_model.setNavigateToServer(id); }, Qt::QueuedConnection);
        grid->addChip(chip);
    }
    column->addWidget(grid);
    const QString toggle = watchingToggleText(watching.size(), m_expanded);
    // An empty text means there is nothing to expand or collapse, so no button is made.
    if (!toggle.isEmpty()) {
        auto* button = new DisclosureButton(toggle);
        button->setExpanded(m_expanded);
        button->setObjectName(QStringLiteral("watchingToggle"));
        button->setAutoRaise(true);
        button->setFont(textFont(TextStyle::caption));
        button->setCursor(Qt::PointingHandCursor);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, TarnelThemeRoot::current().text(ThemeColor::accent));
        button->setPalette(palette);
        // Queued: the rebuild deletes the button.
        connect(button, &QToolButton::clicked, this, [this, button] {
            // The focus is read here, during the click, while the button still exists; the queued
            // call gets only the result and never touches the button.
            const bool focused = button->hasFocus();
            QMetaObject::invokeMethod(this, [this, focused] { toggleWatchingExpanded(focused); }, Qt::QueuedConnection);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    return body;
}

QWidget* AlertsCoverageView::snoozedBody(const QList<Server>& snoozed)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    for (const Server& server : snoozed) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* chip = new ServerChip(server.name, theme.statusWarning, false);
        const QUuid id = server.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { m_model.setNavigateToServer(id); }, Qt::QueuedConnection);
        row->addWidget(chip);
        row->addStretch();
        // The same text is among the facts, which is how the label keeps up with the clock.
        // Without a remaining time the row shows just the chip and the button.
        if (const std::optional<QString> left = m_model.snoozeRemainingText(server.id)) {
            auto* time = plain_text::label(*left + QStringLiteral(" left"));
            time->setObjectName(QStringLiteral("timeLeft"));
            time->setFont(textFont(TextStyle::caption));
            setLabelColor(time, theme.text(ThemeColor::statusWarning));
            row->addWidget(time);
        }
        QPushButton* unsnooze = smallButton(QStringLiteral("Unsnooze"));
        unsnooze->setObjectName(QStringLiteral("unsnooze"));
        // Queued as for the chips: unsnoozing moves the server to another group, and the rebuild
        // then deletes this row with its button.
        connect(unsnooze, &QPushButton::clicked, this, [this, id] { m_model.unsnooze(id); }, Qt::QueuedConnection);
        row->addWidget(unsnooze);
        column->addLayout(row);
    }
    column->addWidget(caption(QStringLiteral("Snoozed servers won't alert — surfaced here so they don't slip your mind.")));
    return body;
}

QWidget* AlertsCoverageView::alertsOffBody(const QList<Server>& alertsOff)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    for (const Server& server : alertsOff) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* chip = new ServerChip(server.name, TarnelThemeRoot::current().color(ThemeColor::secondaryLabel), false);
        const QUuid id = server.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { m_model.setNavigateToServer(id); }, Qt::QueuedConnection);
        row->addWidget(chip);
        row->addStretch();
        QPushButton* enable = smallButton(QStringLiteral("Enable"));
        enable->setObjectName(QStringLiteral("enable"));
        connect(enable, &QPushButton::clicked, this, [this, id] {
            // The server is looked up at the click, not captured when the row was made, so its
            // other settings are the current ones and aren't overwritten with old values. If it
            // has been removed meanwhile, nothing happens.
            for (const Server& candidate : m_model.servers()) {
                if (candidate.id == id) {
                    Server enabled = candidate;
                    enabled.alertsEnabled = true;
                    // The loop ends right after the update, since that may change the list it is
                    // walking through.
                    m_model.updateServer(enabled);
                    return;
                }
            }
        }, Qt::QueuedConnection);
        row->addWidget(enable);
        column->addLayout(row);
    }
    column->addWidget(caption(QStringLiteral("These have alerting off, so they'll never fire until re-enabled.")));
    return body;
}
