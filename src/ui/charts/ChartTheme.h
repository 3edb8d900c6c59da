/*
 * Supplies colours, fonts and two simple icon shapes for three looks, as inline functions, along
 * with one current theme for the whole process. A TarnelTheme holds just a look and asks
 * themeColor for the value at each call, so switching the look is enough to switch the colours.
 * setCurrentForTests replaces the current theme without emitting themeChanged, so nothing
 * connected to that signal hears of it.
 */
#pragma once

// TEMPORARY stand-in for the application shell's theme, fonts and icons,
// with the same names; replaced by the shell's headers once they land.

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

enum class Look { light, dark, midnight };
inline QList<Look> allLooks() { return { Look::light, Look::dark, Look::midnight }; }
inline QString lookName(Look look)
{
    return look == Look::light ? QStringLiteral("light") : look == Look::dark ? QStringLiteral("dark") : QStringLiteral("midnight");
}

enum class ThemeColor { red, orange, yellow, green, blue, purple, gray, label, secondaryLabel, tertiaryLabel, window, accent, chartSurface, shadow };

inline QColor themeColor(ThemeColor color, Look look)
{
    // Midnight takes the dark values, except for window, accent and chartSurface, which test for
    // it by themselves.
    const bool dark = look != Look::light;
    switch (color) {
    case ThemeColor::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case ThemeColor::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case ThemeColor::yellow: return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case ThemeColor::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case ThemeColor::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case ThemeColor::purple: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case ThemeColor::gray: return QColor(142, 142, 147);
    // The three label colours are black or white with partial alpha, so they blend with whatever
    // is beneath: 217 of 255 is about 85 %.
    case ThemeColor::label: return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    case ThemeColor::secondaryLabel: return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    case ThemeColor::tertiaryLabel: return dark ? QColor(255, 255, 255, 72) : QColor(0, 0, 0, 80);
    case ThemeColor::window: return look == Look::midnight ? QColor::fromRgbF(0.11f, 0.11f, 0.132f) : dark ? QColor(44, 44, 46) : QColor(236, 236, 236);
    case ThemeColor::accent: return look == Look::midnight ? QColor::fromRgbF(0.553f, 0.404f, 0.973f) : QColor::fromRgbF(0.36f, 0.38f, 0.93f);
    case ThemeColor::chartSurface: return look == Look::midnight ? QColor::fromRgbF(0.142f, 0.142f, 0.166f) : dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    case ThemeColor::shadow: return QColor(0, 0, 0);
    }
    // Each enumerator returns above, so this is reached just by a value cast from outside the
    // enum, which gets an invalid QColor.
    return {};
}

inline QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha the colour already has instead of replacing it: the light
    // secondaryLabel (128 of 255) at opacity 0.15 ends up near 0.075.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

struct TarnelTheme {
    Look look = Look::light;
    QColor color(ThemeColor name) const { return themeColor(name, look); }
    bool isDark() const { return look != Look::light; }
    static TarnelTheme forLook(Look look) { return { look }; }
};

enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };
inline int textPixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::caption: return 11;
    case TextStyle::caption2: return 10;
    }
    return 13;
}
inline QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(textPixelSize(style));
    // A weight passed in wins over the style's own; without one, headline alone comes out
    // semi-bold.
    f.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return f;
}
inline QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

class TarnelThemeRoot : public QObject {
    Q_OBJECT
public:
    static const TarnelTheme& current() { return s_theme; }
    // Null here, so callers have to check before they connect to themeChanged.
    static TarnelThemeRoot* instance() { return nullptr; }
    // Assigns into the same object, so references handed out by current() stay valid and see the
    // new look.
    static void setCurrentForTests(Look look) { s_theme = TarnelTheme::forLook(look); }
Q_SIGNALS:
    void themeChanged();
private:
    static inline TarnelTheme s_theme;
};

namespace icons {
// Draws "xmark" as two diagonal strokes and any other name as a filled square, so an unknown name
// still shows something.
inline void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint)
{
    painter.save();
    painter.setPen(QPen(tint, 1.5));
    painter.setBrush(Qt::NoBrush);
    // A fifth is taken off each side: a 20 px wide rect leaves 12 px for the shape.
    const QRectF r = rect.adjusted(rect.width() * 0.2, rect.height() * 0.2, -rect.width() * 0.2, -rect.height() * 0.2);
    if (name == QLatin1String("xmark")) {
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    } else {
        painter.setBrush(tint);
        painter.drawRect(r);
    }
    painter.restore();
}
} // namespace icons
