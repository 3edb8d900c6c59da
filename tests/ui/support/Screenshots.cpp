#include "Screenshots.h"

#include "app/AppViewModel.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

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

QImage saveScreenshot(QWidget* widget, const QString& view, const QString& state, Look look)
{
    if (!widget->isVisible())
        widget->show();
    settleEvents();
    const QImage image = widget->grab().toImage();
    QDir().mkpath(screenshotFolder());
    image.save(QStringLiteral("%1/%2-%3-%4.png").arg(screenshotFolder(), view, state, lookName(look)));
    return image;
}
