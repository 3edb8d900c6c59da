/*
 * Renders a widget to a PNG file and runs the screenshot checks on the same image. For each look,
 * the model's appearance setting is changed first, then queued events are drained, finite
 * animations run out, and the shared animation clock is frozen just for the grab. The settings and
 * the clock outlive a screenshot, so saveScreenshots ends in the light look and saveScreenshot
 * releases a clock it froze itself.
 */
#include "Screenshots.h"

#include "ScreenshotChecks.h"

#include "app/AppViewModel.h"
#include "ui/shell/AnimationClock.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

namespace {

// An animation of the window that ends by itself is still running.
bool isAnimating(QWidget* window)
{
    // An endless animation has a total duration of -1 and is left out, since waiting for it would
    // use up the whole time limit.
    for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0)
            return true;
    return false;
}

} // namespace

QString screenshotFolder()
{
    return QStringLiteral(TARNEL_SCREENSHOT_DIR);
}

void settleEvents(int passes)
{
    for (int i = 0; i < passes; ++i)
        QApplication::processEvents();
}

void showInLook(AppViewModel& model, Look look)
{
    AppSettings settings = model.settings();
    switch (look) {
    case Look::light: settings.appearance = AppearanceMode::light; break;
    case Look::dark: settings.appearance = AppearanceMode::dark; break;
    case Look::midnight: settings.appearance = AppearanceMode::midnight; break;
    }
    model.setSettings(settings);
    settleEvents();
}

bool waitForAnimations(QWidget* widget)
{
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop, which is what moves the animations on; a plain sleep would leave
    // them where they are.
    while (isAnimating(widget->window()) && waited.elapsed() < 5000)
        QTest::qWait(10);
    settleEvents();
    return !isAnimating(widget->window());
}

QImage saveScreenshot(QWidget* widget, const QString& view, const QString& state, Look look)
{
    if (!widget->isVisible())
        widget->show();
    settleEvents();
    waitForAnimations(widget);
    // Pulsing dots at full strength, whenever the screenshot is taken.
    const bool frozen = AnimationClock::shared().seconds() == 1.2;
    AnimationClock::shared().freezeAt(1.2);
    const QImage image = widget->grab().toImage();
    // A clock that already read 1.2 is taken as frozen by the caller and stays so.
    if (!frozen)
        AnimationClock::shared().freezeAt(std::nullopt);
    QDir().mkpath(screenshotFolder());
    const QString name = QStringLiteral("%1-%2-%3").arg(view, state, lookName(look));
    image.save(QStringLiteral("%1/%2.png").arg(screenshotFolder(), name));
    checkScreenshot(widget, image, name);
    return image;
}

void saveScreenshots(AppViewModel& model, QWidget* widget, const QString& view, const QString& state)
{
    for (const Look look : allLooks()) {
        showInLook(model, look);
        saveScreenshot(widget, view, state, look);
    }
    showInLook(model, Look::light);
}
