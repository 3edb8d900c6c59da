#include "ui/shell/SteadyScrollArea.h"

#include <QApplication>
#include <QLayout>
#include <QScrollBar>

namespace {

// Room kept between a revealed control and the edge it was brought to.
constexpr int revealMargin = 12;

} // namespace

SteadyScrollArea::SteadyScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_focusFollower = connect(qApp, &QApplication::focusChanged, this, &SteadyScrollArea::followFocus);
}

SteadyScrollArea::~SteadyScrollArea()
{
    // QWidget's destructor closes a window, which moves the focus: no call
    // back into this part of the object by then.
    disconnect(m_focusFollower);
}

bool SteadyScrollArea::focusNextPrevChild(bool next)
{
    // Called for Tab, and by Qt for a focus holder it has just disabled;
    // followFocus decides whether the page moves, not QScrollArea.
    return QWidget::focusNextPrevChild(next);
}

void SteadyScrollArea::followFocus(QWidget* old, QWidget* now)
{
    if (!now || !widget() || !widget()->isAncestorOf(now))
        return;
    // Only a move inside the window: not the window's activation, nor a
    // closed dialog handing the focus back (the page stays where the user
    // left it). A holder that disabled itself passed the focus on: stay put.
    // A click lands on what the user sees.
    if (!old || old->window() != now->window() || !old->isEnabled() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    reveal(now);
}

void SteadyScrollArea::reveal(QWidget* child)
{
    if (!widget() || !widget()->isAncestorOf(child))
        return;
    // Lay out a page whose rows have just appeared, so the control is where it will be seen.
    widget()->ensurePolished();
    if (QLayout* layout = widget()->layout())
        layout->activate();
    const QRect visible = viewport()->rect().adjusted(0, 0, 0, -m_coveredBottom);
    const QRect target(child->mapTo(viewport(), QPoint(0, 0)), child->size());
    int shift = 0;
    if (target.bottom() + revealMargin > visible.bottom())
        shift = target.bottom() + revealMargin - visible.bottom();
    // A control taller than the room shows its top.
    if (target.top() - revealMargin - shift < visible.top())
        shift = target.top() - revealMargin - visible.top();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + shift);
}
