#include "ui/shell/TarnelStyle.h"

#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/WheelGuard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolButton>

namespace {

const char* const prominentProperty = "tarnelProminent";
const char* const destructiveProperty = "tarnelDestructive";
const char* const borderedProperty = "tarnelBordered";
const char* const noIndicatorProperty = "tarnelNoMenuIndicator";
const char* const tintProperty = "tarnelTint";

bool flag(const QWidget* widget, const char* name)
{
    return widget && widget->property(name).toBool();
}

// The edge of a control (button, check box, field) at 3:1 against the
// surfaces of the look.
QColor controlEdgeColor(const TarnelTheme& theme)
{
    return withOpacity(theme.color(ThemeColor::label), theme.isDark() ? 0.5 : 0.48);
}

// The keyboard focus: a two-pixel accent ring just outside the control.
void drawFocusRing(QPainter* painter, const QRectF& rect, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(TarnelThemeRoot::current().text(ThemeColor::accent), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

// The face of a bordered button: a rounded rectangle in the control colour
// with an edge that reads at 3:1, or the accent colour for a prominent one.
// A checked button is selected, not pressed: it keeps its own fill.
void drawButtonFace(QPainter* painter, const QRectF& rect, const QStyleOption* option, bool prominent,
    const QWidget* widget)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QVariant tint = widget ? widget->property(tintProperty) : QVariant();
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool pressed = option->state & QStyle::State_Sunken;
    const bool checked = option->state & QStyle::State_On;
    const bool hovered = option->state & QStyle::State_MouseOver;

    QColor fill = !prominent ? option->palette.color(QPalette::Button)
        : tint.isValid()     ? theme.fill(ThemeColor(tint.toInt()))
                             : theme.color(ThemeColor::accentFill);
    if (checked && !prominent)
        fill = blendOver(theme.color(ThemeColor::selection), fill);
    if (pressed)
        fill = theme.isDark() ? fill.lighter(115) : fill.darker(112);
    else if (hovered && enabled)
        fill = theme.isDark() ? fill.lighter(108) : fill.darker(104);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.5);
    const QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(6.0, face.height() / 2);
    const QColor edge = prominent ? fill.darker(115) : controlEdgeColor(theme);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(face, radius, radius);
    painter->restore();
    // The ring shows keyboard focus, not the focus a window gives its first
    // control when it opens.
    if (option->state & QStyle::State_HasFocus && option->state & QStyle::State_KeyboardFocusChange && enabled)
        drawFocusRing(painter, rect, radius + 1);
}

// A check box or radio button: an edge at 3:1 against the surface, the
// accent fill with a white mark when on.
void drawIndicator(QPainter* painter, const QStyleOption* option, bool round)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = round ? box.width() / 2 : 3;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(option->state & QStyle::State_Enabled))
        painter->setOpacity(0.5);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.color(ThemeColor::accentFill));
    } else {
        painter->setPen(QPen(controlEdgeColor(theme), 1));
        painter->setBrush(option->palette.color(QPalette::Base));
    }
    painter->drawRoundedRect(box, radius, radius);
    painter->setPen(QPen(theme.color(ThemeColor::onAccent), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const qreal u = box.width() / 8;
    if (option->state & QStyle::State_NoChange) {
        painter->drawLine(QPointF(c.x() - 2.5 * u, c.y()), QPointF(c.x() + 2.5 * u, c.y()));
    } else if (on && round) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.color(ThemeColor::onAccent));
        painter->drawEllipse(c, 1.3 * u, 1.3 * u);
    } else if (on) {
        painter->drawPolyline(QPolygonF({ QPointF(c.x() - 2.4 * u, c.y() + 0.2 * u), QPointF(c.x() - 0.7 * u, c.y() + 2 * u),
            QPointF(c.x() + 2.6 * u, c.y() - 2.2 * u) }));
    }
    painter->restore();
}

// A selected tab: a pale accent fill under an accent bar that reads at 3:1.
void drawTabShape(QPainter* painter, const QStyleOption* option)
{
    if (!(option->state & QStyle::State_Selected))
        return;
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QRectF tab = QRectF(option->rect).adjusted(2, 2, -2, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.color(ThemeColor::selection));
    painter->drawRoundedRect(tab.adjusted(0, 0, 0, -3), 5, 5);
    painter->fillRect(QRectF(tab.left() + 4, tab.bottom() - 2, tab.width() - 8, 2), theme.text(ThemeColor::accent));
    painter->restore();
}

// Tick marks of a slider in the secondary text colour, which shows in every look.
void drawSliderTicks(QPainter* painter, const QStyleOptionSlider* slider, const QStyle* style, const QWidget* widget)
{
    const QRect groove = style->subControlRect(QStyle::CC_Slider, slider, QStyle::SC_SliderGroove, widget);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, slider, QStyle::SC_SliderHandle, widget);
    const int interval = slider->tickInterval > 0 ? slider->tickInterval : std::max(1, slider->pageStep);
    const int span = groove.width() - handle.width();
    painter->save();
    painter->setPen(QPen(TarnelThemeRoot::current().color(ThemeColor::secondaryLabel), 1));
    for (int value = slider->minimum; value <= slider->maximum; value += interval) {
        const int x = groove.left() + handle.width() / 2
            + QStyle::sliderPositionFromValue(slider->minimum, slider->maximum, value, span, slider->upsideDown);
        if (slider->tickPosition & QSlider::TicksBelow)
            painter->drawLine(x, slider->rect.bottom() - 4, x, slider->rect.bottom() - 1);
        if (slider->tickPosition & QSlider::TicksAbove)
            painter->drawLine(x, slider->rect.top() + 1, x, slider->rect.top() + 4);
        if (value > slider->maximum - interval)
            break;
    }
    painter->restore();
}

} // namespace

TarnelStyle::TarnelStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void TarnelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand:
        drawButtonFace(painter, option->rect, option, flag(widget, prominentProperty), widget);
        return;
    case PE_PanelButtonTool:
        if (flag(widget, borderedProperty)) {
            drawButtonFace(painter, option->rect, option, flag(widget, prominentProperty), widget);
            return;
        }
        break;
    case PE_IndicatorCheckBox:
        drawIndicator(painter, option, false);
        return;
    case PE_IndicatorRadioButton:
        drawIndicator(painter, option, true);
        return;
    case PE_FrameFocusRect:
        if (!(option->state & State_KeyboardFocusChange))
            return;
        // The base style rings a button's label, inside its face. A face of
        // ours carries the ring outside the label; a flat tool button gets it
        // round the whole button.
        if (const auto* push = qobject_cast<const QPushButton*>(widget); push && !push->isFlat())
            return;
        if (flag(widget, borderedProperty))
            return;
        if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget)) {
            drawFocusRing(painter, widget->rect(), 5);
            return;
        }
        drawFocusRing(painter, option->rect, 4);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TarnelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    // Bars are the window's colour with a quiet separator below, in every look.
    if (element == CE_ToolBar || element == CE_MenuBarEmptyArea) {
        painter->fillRect(option->rect, option->palette.color(QPalette::Window));
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1),
            TarnelThemeRoot::current().color(ThemeColor::separator));
        return;
    }
    // The splitter between sidebar and page: a separator line, no grip.
    if (element == CE_Splitter) {
        const QRect r = option->rect;
        const bool across = option->state & State_Horizontal;
        painter->fillRect(across ? QRect(r.center().x(), r.top(), 1, r.height()) : QRect(r.left(), r.center().y(), r.width(), 1),
            TarnelThemeRoot::current().hairline);
        return;
    }
    if (element == CE_TabBarTabShape) {
        drawTabShape(painter, option);
        // The tab the arrow keys move, once the keyboard is in use.
        if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange)
            drawFocusRing(painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 6);
        return;
    }
    if (element == CE_PushButtonLabel || element == CE_ToolButtonLabel) {
        const TarnelTheme& theme = TarnelThemeRoot::current();
        const bool prominent = flag(widget, prominentProperty);
        const bool destructive = flag(widget, destructiveProperty);
        if (prominent || destructive) {
            // A disabled one loses its colour but stays readable: a prominent
            // one's faded fill keeps the label colour, as dimmer text on it
            // read at 3:1.
            const bool enabled = option->state & State_Enabled;
            const QColor text = !enabled && prominent ? option->palette.color(QPalette::Active, QPalette::ButtonText)
                : !enabled                             ? option->palette.color(QPalette::Disabled, QPalette::ButtonText)
                : prominent                            ? theme.color(ThemeColor::onAccent)
                                                       : theme.text(ThemeColor::red);
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton copy = *button;
                copy.palette.setColor(QPalette::ButtonText, text);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
            if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
                QStyleOptionToolButton copy = *tool;
                copy.palette.setColor(QPalette::ButtonText, text);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

namespace {

// A scroll bar: the base style's groove and arrows, and a capsule handle
// that reads at 3:1 against the groove (the base style's pale handle does
// not).
void drawScrollBar(QPainter* painter, const QStyleOptionSlider* bar, const QProxyStyle* style, const QWidget* widget)
{
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~QStyle::SC_ScrollBarSlider;
    style->QProxyStyle::drawComplexControl(QStyle::CC_ScrollBar, &rest, painter, widget);
    if (!(bar->subControls & QStyle::SC_ScrollBarSlider) || bar->minimum == bar->maximum)
        return;
    const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, bar, QStyle::SC_ScrollBarSlider, widget);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRectF capsule = QRectF(handle).adjusted(horizontal ? 1 : 3, horizontal ? 3 : 1, horizontal ? -1 : -3,
        horizontal ? -3 : -1);
    const bool active = bar->activeSubControls & QStyle::SC_ScrollBarSlider
        && bar->state & (QStyle::State_MouseOver | QStyle::State_Sunken);
    const TarnelTheme& theme = TarnelThemeRoot::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The groove is darker than the page in light looks: the handle is too.
    const qreal opacity = active ? 0.7 : theme.isDark() ? 0.5 : 0.58;
    painter->setBrush(withOpacity(theme.color(ThemeColor::label), opacity));
    const qreal radius = std::min(capsule.width(), capsule.height()) / 2;
    painter->drawRoundedRect(capsule, radius, radius);
    painter->restore();
}

} // namespace

void TarnelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
    const QWidget* widget) const
{
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            QStyleOptionSlider copy = *slider;
            if (slider->tickPosition != QSlider::NoTicks && (slider->subControls & SC_SliderTickmarks)) {
                copy.subControls &= ~SC_SliderTickmarks;
                drawSliderTicks(painter, slider, this, widget);
            }
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            // The base style only tints the groove's edge: the ring goes round
            // the slider, as round every other control.
            if (slider->state & State_HasFocus && slider->state & State_KeyboardFocusChange && slider->state & State_Enabled)
                drawFocusRing(painter, slider->rect, 5);
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(painter, bar, this, widget);
            return;
        }
    }
    if (control == CC_ToolButton && flag(widget, noIndicatorProperty)) {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            QStyleOptionToolButton copy = *tool;
            copy.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TarnelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_MenuButtonIndicator && flag(widget, noIndicatorProperty))
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

namespace {

// Room round a check box without a label for its focus ring, which has no
// label to go round and would vanish on the box's accent fill.
constexpr int bareCheckBoxRingRoom = 3;

bool isBareCheckBox(const QStyleOption* option, const QWidget* widget)
{
    // The widget when there is one: an option made for a question may not carry its text.
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return box->text().isEmpty() && box->icon().isNull();
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    return !widget && button && button->text.isEmpty() && button->icon.isNull();
}

} // namespace

QRect TarnelStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if ((element == SE_CheckBoxIndicator || element == SE_CheckBoxFocusRect) && isBareCheckBox(option, widget)) {
        // The box in the middle, the ring round it, both inside the widget.
        QRect box = QProxyStyle::subElementRect(SE_CheckBoxIndicator, option, widget);
        box.moveCenter(option->rect.center());
        if (element == SE_CheckBoxIndicator)
            return box;
        const int room = bareCheckBoxRingRoom;
        return box.adjusted(-room, -room, room, room).intersected(option->rect);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize TarnelStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
    const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_CheckBox && isBareCheckBox(option, widget))
        size += QSize(2 * bareCheckBoxRingRoom, 2 * bareCheckBoxRingRoom);
    // The base style leaves a long label a few pixels from the face's edge.
    if (type == CT_PushButton)
        size.setWidth(std::max(size.width(), contents.width() + 2 * pushButtonSidePadding));
    return size;
}

int TarnelStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
    QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ItemView_ShowDecorationSelected:
        return 1;
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void TarnelStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Hover states of bordered buttons need hover events.
    if (qobject_cast<QAbstractButton*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    guardWheel(widget);
}

void TarnelStyle::unpolish(QWidget* widget)
{
    QProxyStyle::unpolish(widget);
}

void setButtonProminent(QAbstractButton* button, bool prominent)
{
    button->setProperty(prominentProperty, prominent);
    button->update();
}

void setButtonTint(QAbstractButton* button, std::optional<ThemeColor> tint)
{
    button->setProperty(tintProperty, tint ? QVariant(int(*tint)) : QVariant());
    button->update();
}

void setButtonDestructive(QAbstractButton* button, bool destructive)
{
    button->setProperty(destructiveProperty, destructive);
    button->update();
}

void setToolButtonBordered(QToolButton* button, bool bordered)
{
    button->setProperty(borderedProperty, bordered);
    button->setAutoRaise(!bordered);
    button->update();
}

void hideMenuIndicator(QToolButton* button)
{
    button->setProperty(noIndicatorProperty, true);
    button->update();
}

bool isButtonProminent(const QWidget* widget)
{
    return flag(widget, prominentProperty);
}
