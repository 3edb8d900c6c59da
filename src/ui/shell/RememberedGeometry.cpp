#include "ui/shell/RememberedGeometry.h"

#include "ui/shell/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {

QString settingsKey(const QString& key)
{
    return key + QStringLiteral("/geometry");
}

// Saves the window's geometry each time it hides; a child of the window.
class GeometrySaver : public QObject {
public:
    GeometrySaver(QWidget* window, const QString& key) : QObject(window), m_key(settingsKey(key))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            QSettings().setValue(m_key, static_cast<QWidget*>(watched)->saveGeometry());
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_key;
};

} // namespace

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    return areas;
}

bool rememberGeometry(QWidget* window, const QString& key)
{
    new GeometrySaver(window, key);
    const QByteArray saved = QSettings().value(settingsKey(key)).toByteArray();
    if (saved.isEmpty() || !window->restoreGeometry(saved))
        return false;
    // Qt moves a place that no screen shows only when the screen it was
    // saved on is gone by number; a screen set that changed otherwise (a
    // new arrangement, another resolution) is caught here. pos() is the
    // frame's corner.
    const QRect restored(window->pos(), window->size());
    const QRect kept = keptOnScreens(restored, availableScreenAreas(), window->minimumSize());
    if (kept.size() != restored.size())
        window->resize(kept.size());
    if (kept.topLeft() != restored.topLeft())
        window->move(kept.topLeft());
    return true;
}
