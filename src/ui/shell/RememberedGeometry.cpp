#include "ui/shell/RememberedGeometry.h"

#include "ui/shell/WindowPlacement.h"

#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <optional>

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

// A place as QWidget::saveGeometry wrote it: its bytes begin with a magic
// number, a version, the frame's rectangle and the content's (the normal
// geometry). Nothing when they read otherwise.
struct SavedPlace {
    QRect content;
    QMargins frame; // the window manager's edges and title bar round it
};

std::optional<SavedPlace> savedPlace(const QByteArray& saved)
{
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect content;
    stream >> magic >> major >> minor >> frame >> content;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3 || content.isEmpty())
        return std::nullopt;
    const QMargins margins(content.left() - frame.left(), content.top() - frame.top(),
        frame.right() - content.right(), frame.bottom() - content.bottom());
    // A frame is a few edges and a title bar round the window, never larger
    // than it.
    const bool plausible = margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0
        && margins.left() + margins.right() <= content.width() && margins.top() + margins.bottom() <= content.height();
    return SavedPlace { content, plausible ? margins : QMargins() };
}

// Once the window manager has framed the window (shortly after it shows), the
// frame is fitted to the screen as well: an edge or title bar the content's
// place left out comes back on it. Gives up after a few seconds: a window
// without a frame (offscreen, no window manager) needs nothing.
class FramedFit : public QObject {
public:
    explicit FramedFit(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
            fitFrame();
        return QObject::eventFilter(watched, event);
    }

private:
    void fitFrame()
    {
        if (!m_window->isVisible() || m_done)
            return;
        if (!m_givingUp) {
            m_givingUp = true;
            QTimer::singleShot(5000, this, &QObject::deleteLater);
        }
        // Not framed yet; a maximised window is the window manager's to place.
        const QRect frame = m_window->frameGeometry();
        if (frame == m_window->geometry() || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const QSize extra = frame.size() - m_window->size();
        m_done = true;
        const QRect kept = keptOnScreens(frame, availableScreenAreas(), m_window->minimumSize() + extra);
        if (kept.size() != frame.size())
            m_window->resize(kept.size() - extra);
        if (kept.topLeft() != frame.topLeft())
            m_window->move(kept.topLeft());
        deleteLater();
    }

    QWidget* m_window;
    bool m_givingUp = false;
    bool m_done = false;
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

void placeWindow(QWidget* window, const QString& key, QRect over)
{
    const QByteArray saved = key.isEmpty() ? QByteArray() : QSettings().value(settingsKey(key)).toByteArray();
    if (!key.isEmpty())
        new GeometrySaver(window, key);
    new FramedFit(window);
    const std::optional<SavedPlace> place = savedPlace(saved);
    if (!place) {
        // The frame is not known yet: the content's place stands for it
        // (move() places the frame's corner), and the frame is fitted once
        // it is known.
        const QRect kept = openingPlace(std::nullopt, window->size(), over, availableScreenAreas(), window->minimumSize());
        window->resize(kept.size());
        window->move(kept.topLeft());
        return;
    }
    // The saved frame stands in for the one the window will have, so that
    // the whole frame, not only the content, comes to lie on a screen.
    const bool restored = window->restoreGeometry(saved);
    if (restored && (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // Qt refuses a place saved on a screen much wider or narrower than the
    // one it would open on; the place itself still says where the user left
    // the window.
    const QRect content = restored ? window->geometry() : place->content;
    const QRect kept = openingPlace(content.marginsAdded(place->frame), window->size(), over, availableScreenAreas(),
        window->minimumSize().grownBy(place->frame));
    if (!restored || kept != content.marginsAdded(place->frame))
        window->setGeometry(kept.marginsRemoved(place->frame));
}
