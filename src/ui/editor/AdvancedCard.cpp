/*
 * Builds a collapsible card that shows one of two tabs of the server edit form, monitoring or jump
 * host. The open flag and the chosen category are its state: clicks and setters change them,
 * showState() then brings the widgets in line, and a signal goes out last. Edits made inside the
 * tabs are passed on as the card's own signals.
 */
#include "ui/editor/AdvancedCard.h"

#include "ui/editor/JumpHostTab.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/shell/DisclosureButton.h"
#include "ui/shell/SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The child widgets are made without a parent; adding them to the layouts below gives them to the
// card or to m_body, which then delete them.
AdvancedCard::AdvancedCard(ServerEditForm& form, std::function<QList<Server>()> servers, const QString& sshFolder,
    const QString& homeFolder, QWidget* parent)
    : SectionCard(Style::filled, parent)
    , m_disclosure(new DisclosureButton(QStringLiteral("Advanced")))
    , m_body(new QWidget)
    , m_categories(new SegmentedControl({ editor_rules::categoryName(AdvancedCategory::monitoring),
          editor_rules::categoryName(AdvancedCategory::jumpHost) }))
    , m_monitoring(new MonitoringTab(form))
    , m_jumpHost(new JumpHostTab(form, std::move(servers), sshFolder, homeFolder))
{
    setObjectName(QStringLiteral("advancedCard"));
    m_disclosure->setObjectName(QStringLiteral("advancedDisclosure"));
    m_disclosure->setText(QStringLiteral("Advanced"));
    m_disclosure->setFont(textFont(TextStyle::headline));
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_categories->setObjectName(QStringLiteral("advancedTabs"));
    m_categories->setAccessibleName(QStringLiteral("Advanced category"));
    m_categories->setFixedWidth(240);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(m_disclosure);
    layout->addWidget(m_body);

    auto* body = new QVBoxLayout(m_body);
    // The 10 px gap under the disclosure row belongs to the body, and the outer layout has no
    // spacing, so a collapsed card keeps no empty strip.
    body->setContentsMargins(0, 10, 0, 0);
    body->setSpacing(12);
    auto* categoryRow = new QHBoxLayout;
    categoryRow->setSpacing(0);
    categoryRow->addStretch(1);
    categoryRow->addWidget(m_categories);
    categoryRow->addStretch(1);
    body->addLayout(categoryRow);
    body->addWidget(m_monitoring);
    body->addWidget(m_jumpHost);

    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    connect(m_categories, &SegmentedControl::chosen, this, [this](int index) {
        // The index follows the order of the names given to the constructor: 0 is monitoring, 1 is
        // jump host. showState() maps it back the same way, so a reordering must change all three
        // places.
        const AdvancedCategory chosen = index == 1 ? AdvancedCategory::jumpHost : AdvancedCategory::monitoring;
        if (chosen == m_category)
            return;
        m_category = chosen;
        showState();
        Q_EMIT categoryChanged(chosen);
    });
    connect(m_monitoring, &MonitoringTab::edited, this, &AdvancedCard::edited);
    connect(m_jumpHost, &JumpHostTab::edited, this, &AdvancedCard::edited);
    connect(m_jumpHost, &JumpHostTab::connectionEdited, this, &AdvancedCard::connectionEdited);
    connect(m_jumpHost, &JumpHostTab::askAgainRequested, this, &AdvancedCard::askAgainRequested);
    showState();
}

void AdvancedCard::setExpanded(bool expanded)
{
    // Setting the present value emits nothing, so a listener that sets the same value again from
    // the signal does not loop.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    showState();
    Q_EMIT expandedChanged(expanded);
}

void AdvancedCard::setCategory(AdvancedCategory category)
{
    if (category == m_category)
        return;
    m_category = category;
    showState();
    Q_EMIT categoryChanged(category);
}

void AdvancedCard::refresh()
{
    // Both tabs are refreshed, the hidden one too, because switching category only changes
    // visibility and reloads nothing.
    m_monitoring->refresh();
    m_jumpHost->refresh();
}

void AdvancedCard::showState()
{
    m_disclosure->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
    m_disclosure->setExpanded(m_expanded);
    // Hiding the body hides both tabs but keeps their own visible flags, so a category set while
    // collapsed appears on the next opening.
    m_body->setVisible(m_expanded);
    m_categories->setSelected(m_category == AdvancedCategory::jumpHost ? 1 : 0);
    m_monitoring->setVisible(m_category == AdvancedCategory::monitoring);
    m_jumpHost->setVisible(m_category == AdvancedCategory::jumpHost);
}
