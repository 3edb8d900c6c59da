/*
 * Holds the search field and two icon buttons, and passes their input on as signals without acting
 * on it. A click on the monitoring button does not change its look: that happens when
 * showMonitoring() is called with the new state. The same method builds both icons, at
 * construction and again after a palette change.
 */
#include "ui/dashboard/DashboardToolbar.h"

#include "ui/shell/IconOnlyHelp.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

DashboardToolbar::DashboardToolbar(QWidget* parent)
    : QWidget(parent)
    , m_search(new QLineEdit)
    , m_toggle(new QToolButton)
    , m_add(new QToolButton)
{
    setObjectName(QStringLiteral("dashboardToolbar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_search->setObjectName(QStringLiteral("serverSearch"));
    m_search->setPlaceholderText(tr("Search servers..."));
    // The placeholder is all it shows of its purpose; a screen reader reads the name.
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    m_toggle->setObjectName(QStringLiteral("monitoringToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setIconSize(QSize(18, 18));
    m_toggle->setFixedSize(28, 28);
    m_add->setObjectName(QStringLiteral("addServer"));
    m_add->setAutoRaise(true);
    m_add->setIconSize(QSize(16, 16));
    m_add->setFixedSize(28, 28);
    setIconOnlyHelp(m_add, tr("Add Server"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_search);
    row->addWidget(m_toggle);
    row->addWidget(m_add);

    // textChanged also fires for the clear button and for text set by code, so listeners hear of
    // those too.
    connect(m_search, &QLineEdit::textChanged, this, &DashboardToolbar::searchTextChanged);
    connect(m_toggle, &QToolButton::clicked, this, &DashboardToolbar::monitoringToggled);
    connect(m_add, &QToolButton::clicked, this, &DashboardToolbar::addRequested);
    // Gives both buttons their icons before the first state is reported.
    showMonitoring(false);
}

void DashboardToolbar::showMonitoring(bool isMonitoring)
{
    // m_shown says whether the icons match the current theme; comparing the state alone would skip
    // the first call when it brings the value already stored.
    if (m_shown && isMonitoring == m_isMonitoring)
        return;
    m_shown = true;
    m_isMonitoring = isMonitoring;
    const TarnelTheme& theme = TarnelThemeRoot::current();
    m_toggle->setIcon(isMonitoring ? icons::icon(QStringLiteral("pause.circle.fill"), theme.text(ThemeColor::orange))
                                   : icons::icon(QStringLiteral("play.circle.fill"), theme.text(ThemeColor::green)));
    const QString help = isMonitoring ? tr("Stop Monitoring") : tr("Start Monitoring");
    setIconOnlyHelp(m_toggle, help);
    // The plus sign does not depend on the state, but its colour is fixed when the icon is made,
    // so it is rebuilt here with the other one.
    m_add->setIcon(icons::icon(QStringLiteral("plus"), theme.color(ThemeColor::label)));
}

void DashboardToolbar::changeEvent(QEvent* event)
{
    // A new look brings new symbol colours.
    if (event->type() == QEvent::PaletteChange) {
        // Without clearing the flag, the call below would see an unchanged state and keep icons in
        // the old colours.
        m_shown = false;
        showMonitoring(m_isMonitoring);
    }
    QWidget::changeEvent(event);
}
