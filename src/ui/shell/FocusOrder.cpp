/*
 * Derives a page's Tab order from its layouts and applies it to Qt's focus chain. PageWalk goes
 * depth first: a widget lists itself, then what its layout holds, then its remaining children, and
 * a set of visited widgets keeps any from being listed twice. pageOrder returns that list;
 * followPage chains it and focusFirst searches it.
 */
#include "ui/shell/FocusOrder.h"

#include <QLayout>
#include <QSet>
#include <QWidget>

namespace {

bool isTabStop(const QWidget* widget)
{
    // A widget with a focus proxy hands its focus on; the proxy is the stop.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

class PageWalk {
public:
    QList<QWidget*> stops;

    void widget(QWidget* widget)
    {
        if (m_seen.contains(widget))
            return;
        m_seen.insert(widget);
        if (isTabStop(widget))
            stops.append(widget);
        // The layout goes first because children() follows the order of joining; what the layout
        // reached is skipped there.
        if (QLayout* own = widget->layout())
            layout(own);
        for (QObject* child : widget->children()) {
            auto* inner = qobject_cast<QWidget*>(child);
            if (inner && !inner->isWindow())
                this->widget(inner);
        }
    }

private:
    void layout(QLayout* layout)
    {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* inner = item->widget(); inner && !inner->isWindow())
                widget(inner);
            else if (QLayout* nested = item->layout())
                this->layout(nested);
        }
    }

    QSet<QWidget*> m_seen;
};

} // namespace

namespace focus_order {

QList<QWidget*> pageOrder(QWidget* root)
{
    PageWalk walk;
    walk.widget(root);
    // The walk starts with the root, which may be a stop itself but is not one of its own
    // controls.
    walk.stops.removeOne(root);
    return walk.stops;
}

void followPage(QWidget* root)
{
    const QList<QWidget*> stops = pageOrder(root);
    // Stops A, B, C are chained as A to B, then B to C; fewer than two leave nothing to chain.
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

QWidget* focusFirst(QWidget* root)
{
    for (QWidget* stop : pageOrder(root)) {
        // isVisibleTo does not ask whether the root itself is on screen, so this works before the
        // window opens.
        if (stop->isVisibleTo(root) && stop->isEnabled()) {
            stop->setFocus(Qt::TabFocusReason);
            return stop;
        }
    }
    return nullptr;
}

} // namespace focus_order
