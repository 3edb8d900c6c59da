/*
 * Connects a row of range chips and three buttons to the chart window held by the model. User
 * actions go straight to the model; its change signals come back through the coalescer to refresh,
 * which sets the controls from what the model then says. Jumps and "Now" also queue a history
 * reload, while choosing a range does not. refresh remembers what it last applied, so repeated
 * window changes that leave the controls alike cost little.
 */
#include "ui/dashboard/TimeRangeBar.h"

#include "app/AppViewModel.h"
#include "ui/dashboard/ModelTasks.h"
#include "ui/dashboard/RangeChipGroup.h"
#include "ui/dashboard/TimeRangeRules.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <utility>

namespace {

constexpr int controlHeight = 18;

QFont controlFont()
{
    QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    // Replaces the caption style's own size, so the text fits the fixed button height.
    font.setPixelSize(11);
    return font;
}

QToolButton* makeChevron(const QString& objectName)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    setToolButtonBordered(button);
    button->setFixedSize(controlHeight + 6, controlHeight + 6);
    button->setIconSize(QSize(11, 11));
    return button;
}

} // namespace

TimeRangeBar::TimeRangeBar(AppViewModel& model, const QUuid& serverId, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_serverId(serverId)
    , m_changes(new ChangeCoalescer(this))
    , m_chips(new RangeChipGroup)
    , m_back(makeChevron(QStringLiteral("jumpBack")))
    , m_forward(makeChevron(QStringLiteral("jumpForward")))
    , m_now(new QPushButton(tr("Now")))
{
    setObjectName(QStringLiteral("timeRangeBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_back->setAccessibleName(tr("Jump back"));
    m_forward->setAccessibleName(tr("Jump forward"));
    m_now->setObjectName(QStringLiteral("snapToNow"));
    m_now->setFont(controlFont());
    m_now->setFixedHeight(controlHeight + 6);
    m_now->setContentsMargins(6, 0, 6, 0);
    setButtonProminent(m_now);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    controls->addWidget(m_back);
    controls->addWidget(m_forward);
    controls->addWidget(m_now);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The widgets were created without a parent; adding them to the layouts of this bar makes it
    // their owner.
    row->addWidget(m_chips, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addLayout(controls);

    connect(m_chips, &RangeChipGroup::rangeChosen, this, &TimeRangeBar::selectRange);
    connect(m_back, &QToolButton::clicked, this, &TimeRangeBar::jumpBack);
    connect(m_forward, &QToolButton::clicked, this, &TimeRangeBar::jumpForward);
    connect(m_now, &QPushButton::clicked, this, &TimeRangeBar::snapToNow);
    m_changes->watch(&m_model, &AppViewModel::selectedTimeRangeChanged);
    m_changes->watch(&m_model, &AppViewModel::chartWindowEndChanged);
    connect(m_changes, &ChangeCoalescer::changed, this, &TimeRangeBar::refresh);
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, [this] {
            // Forgetting the applied state makes refresh set icons and tint again, even if the
            // compared colours are equal under the new theme.
            m_applied.reset();
            refresh();
        });
    // Sets the first state, since no model signal has arrived yet.
    refresh();
}

void TimeRangeBar::refresh()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const TimeRangeControls controls = timeRangeControls(m_model.selectedTimeRange(), m_model.isChartWindowLive());
    // Stays ahead of the early return because AppliedControls does not hold the selected range
    // itself: a new range with otherwise equal controls must still move the highlight.
    m_chips->setSelected(m_model.selectedTimeRange());
    const QColor symbol = theme.color(ThemeColor::label);
    // A drag moves the window many times a second without changing the
    // controls: setting them again would repaint the whole bar each time.
    const AppliedControls applied { controls, symbol, theme.color(controls.nowTint) };
    // An empty m_applied equals no value, so the first call and the one after a theme change get
    // past this test.
    if (applied == m_applied)
        return;
    m_applied = applied;
    m_back->setIcon(icons::icon(QStringLiteral("chevron.left"), symbol));
    m_forward->setIcon(icons::icon(QStringLiteral("chevron.right"), symbol));
    // A control disabled while it holds the focus hands it to one of the
    // bar's that stays enabled: Qt would pass it on down the page, and the
    // scroll area would scroll away to show whatever took it.
    const std::array<std::pair<QWidget*, bool>, 3> states {
        { { m_back, controls.backEnabled }, { m_forward, controls.forwardEnabled }, { m_now, controls.nowEnabled } }
    };
    // Has to run before the setEnabled loop, as disabling the focused button would already have
    // moved the focus. The first enabled control in the order back, forward, "Now" takes it: if
    // "Now" is about to be disabled and back is not, back gets it. With none enabled, Qt decides.
    for (const auto& [control, enabled] : states) {
        if (enabled || !control->hasFocus())
            continue;
        for (const auto& [other, otherEnabled] : states) {
            if (otherEnabled) {
                other->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    for (const auto& [control, enabled] : states)
        control->setEnabled(enabled);
    setButtonTint(m_now, controls.nowTint);
    m_back->setToolTip(controls.backTooltip);
    m_forward->setToolTip(controls.forwardTooltip);
    m_now->setToolTip(controls.nowTooltip);
}

void TimeRangeBar::selectRange(TimeRange range)
{
    // The chip's highlight moves at once; the model follows in the same step.
    m_chips->setSelected(range);
    m_model.setSelectedTimeRange(range);
    // Clearing the end drops any earlier jump, so a new range does not open on an old stretch of
    // time.
    m_model.setChartWindowEnd(std::nullopt);
}

void TimeRangeBar::jumpBack()
{
    // The window moves before the reload is queued, so the reload starts with the new window
    // already in the model.
    m_model.jumpChartWindowBack();
    reloadHistoryLater();
}

void TimeRangeBar::jumpForward()
{
    m_model.jumpChartWindowForward();
    reloadHistoryLater();
}

void TimeRangeBar::snapToNow()
{
    m_model.setChartWindowEnd(std::nullopt);
    reloadHistoryLater();
}

void TimeRangeBar::reloadHistoryLater()
{
    // The id is copied and the bar itself is not captured, so the queued task does not depend on
    // this widget still existing when it runs.
    const QUuid id = m_serverId;
    startModelTaskLater(m_model, [id](AppViewModel& model) { return model.loadHistory(id); });
}
