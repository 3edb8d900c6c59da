#include "ui/shell/TarnelStyle.h"

#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/WheelGuard.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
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

// The face of a bordered button: a rounded rectangle in the control colour
// with a hairline edge, or the accent colour for a prominent one.
void drawButtonFace(QPainter* painter, const QRectF& rect, const QStyleOption* option, bool prominent,
    const QWidget* widget)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QVariant tint = widget ? widget->property(tintProperty) : QVariant();
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool sunken = option->state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hovered = option->state & QStyle::State_MouseOver;

    QColor fill = !prominent ? option->palette.color(QPalette::Button)
        : tint.isValid()     ? theme.color(ThemeColor(tint.toInt()))
                             : theme.accent;
    if (sunken)
        fill = theme.isDark() ? fill.lighter(125) : fill.darker(112);
    else if (hovered && enabled)
        fill = theme.isDark() ? fill.lighter(112) : fill.darker(104);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.5);
    const QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(6.0, face.height() / 2);
    const QColor edge = prominent ? fill.darker(115) : theme.isDark() ? theme.hairline : QColor(0, 0, 0, 46);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(face, radius, radius);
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
    if (element == CE_PushButtonLabel || element == CE_ToolButtonLabel) {
        const TarnelTheme& theme = TarnelThemeRoot::current();
        const bool prominent = flag(widget, prominentProperty);
        const bool destructive = flag(widget, destructiveProperty);
        if (prominent || destructive) {
            QColor text = prominent ? QColor(Qt::white) : theme.color(ThemeColor::red);
            // A disabled one must not look pressable.
            if (!(option->state & State_Enabled))
                text.setAlphaF(text.alphaF() * 0.4);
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

void TarnelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
    const QWidget* widget) const
{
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
