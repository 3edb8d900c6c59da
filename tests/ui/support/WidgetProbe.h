#pragma once

// Small helpers for reading rendered facts off widgets: a child by object
// name, the colour of a rendered pixel, a click in the middle of a widget or
// at a point.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

template <typename T = QWidget>
T* child(QWidget* parent, const QString& objectName)
{
    T* found = parent->findChild<T*>(objectName);
    EXPECT_NE(found, nullptr) << "no child named " << objectName.toStdString();
    return found;
}

// The rendered colour at a point of the widget, in logical pixels.
inline QColor renderedPixel(QWidget* widget, QPoint point)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
}

inline void clickAt(QWidget* widget, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, point);
}

// Colours equal within a tolerance per channel.
inline bool closeColor(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline std::string describe(const QColor& color)
{
    return color.name(QColor::HexArgb).toStdString();
}
