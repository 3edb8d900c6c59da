/*
 * One shared event filter sits on the value controls that guardWheel accepts; it keeps wheel
 * events from an unfocused control inside a scroll area and lets every other event through.
 */
#include "ui/shell/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace {

class WheelGuardFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        // The cast holds because guardWheel installs the filter on widgets only.
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus() || !insideScrollArea(control))
            return false;
        // Ignored, the event goes on to the parents and the scroll area.
        event->ignore();
        return true;
    }

private:
    static bool insideScrollArea(const QWidget* widget)
    {
        // The search ends at the enclosing window, so a scroll area outside a dialog doesn't count
        // for the controls in it.
        for (const QWidget* parent = widget->parentWidget(); parent && !parent->isWindow();
             parent = parent->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(parent))
                return true;
        return false;
    }
};

WheelGuardFilter* filter()
{
    static auto* shared = new WheelGuardFilter;
    return shared;
}

} // namespace

bool isWheelGuardedControl(const QWidget* widget)
{
    // A scroll bar is the scroll area's own: it takes the wheel as it is.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QComboBox*>(widget);
}

void guardWheel(QWidget* widget)
{
    if (!isWheelGuardedControl(widget))
        return;
    // Other policies stay as they are, so a control set to Qt::NoFocus doesn't start taking focus.
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->removeEventFilter(filter());
    widget->installEventFilter(filter());
}
