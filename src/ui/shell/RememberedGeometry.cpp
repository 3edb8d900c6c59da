#include "ui/shell/RememberedGeometry.h"

#include "ui/shell/WindowPlacement.h"

#include <QDataStream>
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

// How much larger than the content the frame was when the geometry was saved:
// QWidget::saveGeometry's bytes begin with a magic number, a version, the
// frame's rectangle and the content's. Nothing when they read otherwise.
QSize savedFrameExtra(const QByteArray& saved)
{
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect content;
    stream >> magic >> major >> minor >> frame >> content;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major != 3)
        return {};
    const QSize extra = frame.size() - content.size();
    // A frame is a few edges and a title bar, never larger than the window.
    if (extra.width() < 0 || extra.height() < 0 || extra.width() > content.width() || extra.height() > content.height())
        return {};
    return extra;
}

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
    // The frame (title bar and edges) is not known before the window shows:
    // the saved one stands in, so that the whole frame, not only the content,
    // comes to lie on a screen. pos() is the frame's corner.
    const QSize frame = savedFrameExtra(saved);
    const QRect restored(window->pos(), window->size() + frame);
    const QRect kept = keptOnScreens(restored, availableScreenAreas(), window->minimumSize() + frame);
    if (kept.size() != restored.size())
        window->resize(kept.size() - frame);
    if (kept.topLeft() != restored.topLeft())
        window->move(kept.topLeft());
    return true;
}
