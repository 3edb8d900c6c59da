/*
 * Animates a widget's maximum height and lifts the limit at the end. reveal and fold choose the
 * start and end heights and leave the work to ease; the animation, found by its name among the
 * widget's children, is the sole record of a change under way.
 */
#include "ui/shell/HeightReveal.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QPropertyAnimation>

namespace {

const QLatin1String animationName("heightReveal");

QPropertyAnimation* runningOf(const QWidget* widget)
{
    return widget->findChild<QPropertyAnimation*>(animationName, Qt::FindDirectChildrenOnly);
}

// Stops the widget's change under way (its done is not called); the height
// it reached, or its height when none was under way.
int stopRunning(QWidget* widget)
{
    QPropertyAnimation* running = runningOf(widget);
    if (!running)
        return widget->height();
    const int reached = running->currentValue().toInt();
    running->stop();
    // Started with DeleteWhenStopped, the animation would go later from the event loop; deleted
    // now, runningOf no longer finds it.
    delete running;
    return reached;
}

} // namespace

bool HeightReveal::isMoving(const QWidget* widget)
{
    return runningOf(widget) != nullptr;
}

void HeightReveal::ease(QWidget* widget, int from, int to, std::function<void()> done)
{
    // reveal does not stop a change of a hidden widget and a direct caller may not either, so it
    // is done here.
    stopRunning(widget);
    // Without an animation, done is called before ease returns.
    if (TarnelThemeRoot::reduceMotionEnabled() || !widget->isVisible() || from == to) {
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        if (done)
            done();
        return;
    }
    auto* move = new QPropertyAnimation(widget, "maximumHeight", widget);
    move->setObjectName(animationName);
    move->setDuration(durationMs);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setStartValue(from);
    move->setEndValue(to);
    QObject::connect(move, &QPropertyAnimation::finished, widget, [widget, done = std::move(done)] {
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        if (done)
            done();
    });
    widget->setMaximumHeight(from);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void HeightReveal::reveal(QWidget* widget)
{
    // A panel caught at 60 while folding grows on from 60; a hidden one starts at 0.
    const int from = widget->isVisible() ? stopRunning(widget) : 0;
    widget->show();
    ease(widget, from, widget->sizeHint().height());
}

void HeightReveal::fold(QWidget* widget, std::function<void()> done)
{
    const int from = stopRunning(widget);
    // ease has lifted the limit by the time this hides the widget, so a later show is not held at
    // no height.
    ease(widget, from, 0, [widget, done = std::move(done)] {
        widget->hide();
        if (done)
            done();
    });
}
