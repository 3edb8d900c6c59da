/*
 * Resolves a colour name and a look to a concrete colour. One table, built on first use, holds the
 * plain values, and themeColor() reads it; themeTextColor() and themeFillColor() override it for
 * the names that need another shade to be legible and fall back to it for the others.
 * disabledTextColor() builds on these with the blending helpers and a contrast measure. The table,
 * the list of names and the enum depend on one another by position, so they have to change
 * together.
 */
#include "ui/shell/ThemeColors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Entry {
    QColor light;
    QColor dark;
    QColor midnight; // invalid: the dark value
};

// Alpha runs from 0 to 255 like the channels: 217 is an opacity of about 0.85.
QColor rgb(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

// sRGB fractions, as the looks are specified.
QColor srgb(double r, double g, double b, double opacity = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(opacity));
}

const Entry& entry(ThemeColor color)
{
    // Indexed by the enum's value, so the size has to match the number of names. A name without a
    // set() line would keep invalid colours in all its looks.
    static const std::array<Entry, 30> table = [] {
        std::array<Entry, 30> t;
        const auto set = [&t](ThemeColor c, QColor light, QColor dark, QColor midnight = QColor()) {
            t[size_t(c)] = { light, dark, midnight };
        };
        set(ThemeColor::red, rgb(255, 59, 48), rgb(255, 69, 58));
        set(ThemeColor::orange, rgb(255, 149, 0), rgb(255, 159, 10));
        set(ThemeColor::yellow, rgb(255, 204, 0), rgb(255, 214, 10));
        set(ThemeColor::green, rgb(40, 205, 65), rgb(50, 215, 75));
        set(ThemeColor::blue, rgb(0, 122, 255), rgb(10, 132, 255));
        set(ThemeColor::purple, rgb(175, 82, 222), rgb(191, 90, 242));
        set(ThemeColor::gray, rgb(142, 142, 147), rgb(152, 152, 157));
        set(ThemeColor::label, rgb(0, 0, 0, 217), rgb(255, 255, 255, 217));
        // Secondary and tertiary text stay readable (4.5:1) on every surface
        // of their look, as rendered at caption sizes (10 and 11 pixels).
        set(ThemeColor::secondaryLabel, rgb(0, 0, 0, 179), rgb(255, 255, 255, 179));
        set(ThemeColor::tertiaryLabel, rgb(0, 0, 0, 158), rgb(255, 255, 255, 153));
        set(ThemeColor::window, rgb(236, 236, 236), rgb(44, 44, 46), srgb(0.11, 0.11, 0.132));
        set(ThemeColor::controlBackground, rgb(255, 255, 255), rgb(30, 30, 30), srgb(0.142, 0.142, 0.166));
        set(ThemeColor::separator, rgb(0, 0, 0, 26), rgb(255, 255, 255, 26), rgb(255, 255, 255, 22));
        set(ThemeColor::selection, srgb(0.36, 0.38, 0.93, 0.2), srgb(0.36, 0.38, 0.93, 0.32),
            srgb(0.553, 0.404, 0.973, 0.32));
        set(ThemeColor::accent, srgb(0.36, 0.38, 0.93), srgb(0.36, 0.38, 0.93), srgb(0.553, 0.404, 0.973));
        set(ThemeColor::accentGlow, srgb(0.55, 0.55, 1.0, 0.35), srgb(0.55, 0.55, 1.0, 0.35), srgb(0.62, 0.5, 1.0, 0.4));
        // The primary label colour at opacity 0.14; white at 0.1 in midnight.
        set(ThemeColor::hairline, rgb(0, 0, 0, 30), rgb(255, 255, 255, 30), srgb(1, 1, 1, 0.1));
        set(ThemeColor::themeWindowBackground, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0), srgb(0.11, 0.11, 0.132));
        set(ThemeColor::chartSurface, rgb(255, 255, 255), rgb(30, 30, 30), srgb(0.142, 0.142, 0.166));
        set(ThemeColor::statusOK, srgb(0.21, 0.65, 0.42), srgb(0.21, 0.65, 0.42), srgb(0.27, 0.8, 0.5));
        set(ThemeColor::statusWarning, srgb(0.91, 0.61, 0.13), srgb(0.91, 0.61, 0.13), srgb(0.97, 0.69, 0.23));
        set(ThemeColor::statusCritical, srgb(0.86, 0.27, 0.27), srgb(0.86, 0.27, 0.27), srgb(0.98, 0.4, 0.42));
        set(ThemeColor::workspaceTop, srgb(0.935, 0.938, 0.948), rgb(0, 0, 0, 0), srgb(0.11, 0.11, 0.132));
        set(ThemeColor::workspaceBottom, srgb(0.915, 0.92, 0.935), rgb(0, 0, 0, 0), srgb(0.11, 0.11, 0.132));
        set(ThemeColor::material, rgb(236, 236, 236, 204), rgb(44, 44, 46, 179), srgb(0.11, 0.11, 0.132, 0.7));
        set(ThemeColor::shadow, rgb(0, 0, 0), rgb(0, 0, 0));
        set(ThemeColor::barTrack, srgb(0, 0, 0, 0.08), srgb(1, 1, 1, 0.08));
        set(ThemeColor::onAccent, rgb(255, 255, 255), rgb(255, 255, 255));
        set(ThemeColor::surfaceFill, srgb(1, 1, 1, 0.92), srgb(1, 1, 1, 0.04));
        set(ThemeColor::accentFill, srgb(0.36, 0.38, 0.93), srgb(0.36, 0.38, 0.93), srgb(0.46, 0.32, 0.9));
        return t;
    }();
    return table[size_t(color)];
}

} // namespace

QList<Look> allLooks()
{
    return { Look::light, Look::dark, Look::midnight };
}

QString lookName(Look look)
{
    switch (look) {
    case Look::light: return QStringLiteral("light");
    case Look::dark: return QStringLiteral("dark");
    case Look::midnight: return QStringLiteral("midnight");
    }
    // Reached only with a value outside the enum.
    return {};
}

QList<ThemeColor> allThemeColors()
{
    QList<ThemeColor> colors;
    // Counts up to accentFill, which therefore has to stay the last name of the enum; one added
    // after it would be left out here.
    for (int i = 0; i <= int(ThemeColor::accentFill); ++i)
        colors.append(ThemeColor(i));
    return colors;
}

QString themeColorName(ThemeColor color)
{
    // In the enum's order, because the value is the index: a name inserted in the enum but not
    // here would shift the ones after it.
    static const char* const names[] = { "red", "orange", "yellow", "green", "blue", "purple", "gray", "label",
        "secondaryLabel", "tertiaryLabel", "window", "controlBackground", "separator", "selection", "accent",
        "accentGlow", "hairline", "themeWindowBackground", "chartSurface", "statusOK", "statusWarning",
        "statusCritical", "workspaceTop", "workspaceBottom", "material", "shadow", "barTrack", "onAccent", "surfaceFill",
        "accentFill" };
    return QString::fromLatin1(names[int(color)]);
}

QColor themeColor(ThemeColor color, Look look)
{
    const Entry& e = entry(color);
    switch (look) {
    case Look::light: return e.light;
    case Look::dark: return e.dark;
    // Only an invalid colour counts as absent; a fully transparent one is valid and is returned as
    // it is. Red has no midnight value, so it gives the dark 255, 69, 58.
    case Look::midnight: return e.midnight.isValid() ? e.midnight : e.dark;
    }
    return e.light;
}

QColor themeTextColor(ThemeColor color, Look look)
{
    // Light, dark, midnight: each reads at 4.5:1 on the look's surfaces and on
    // the name's own tint at up to 0.18 over them.
    const auto pick = [look](QColor light, QColor dark, QColor midnight) {
        return look == Look::light ? light : look == Look::dark ? dark : midnight;
    };
    switch (color) {
    case ThemeColor::red: return pick(rgb(171, 40, 32), rgb(255, 160, 153), rgb(255, 142, 135));
    case ThemeColor::orange: return pick(rgb(143, 83, 0), rgb(255, 170, 37), rgb(255, 159, 10));
    case ThemeColor::yellow: return pick(rgb(122, 90, 0), rgb(255, 214, 10), rgb(255, 214, 10));
    case ThemeColor::green: return pick(rgb(22, 111, 35), rgb(54, 216, 79), rgb(50, 215, 75));
    case ThemeColor::blue: return pick(rgb(0, 88, 184), rgb(103, 179, 255), rgb(71, 163, 255));
    case ThemeColor::purple: return pick(rgb(128, 60, 162), rgb(215, 151, 247), rgb(206, 128, 245));
    case ThemeColor::gray: return pick(rgb(94, 94, 97), rgb(182, 182, 185), rgb(165, 165, 170));
    case ThemeColor::accent: return pick(rgb(73, 77, 187), rgb(162, 165, 245), rgb(171, 143, 250));
    case ThemeColor::statusOK: return pick(rgb(34, 106, 69), rgb(120, 195, 156), rgb(69, 204, 128));
    case ThemeColor::statusWarning: return pick(rgb(132, 89, 19), rgb(237, 175, 78), rgb(247, 176, 59));
    case ThemeColor::statusCritical: return pick(rgb(162, 51, 51), rgb(234, 147, 147), rgb(251, 123, 128));
    // These keep the table's alpha, so the result can be translucent: label in the light look is
    // black at 217. Callers that need an opaque colour blend it first.
    default: return themeColor(color, look);
    }
}

QColor themeFillColor(ThemeColor color, Look look)
{
    switch (color) {
    case ThemeColor::accent: return themeColor(ThemeColor::accentFill, look);
    // One value for all three looks. White on it has a contrast of about 4.7, against about 3.5 on
    // the light look's table red.
    case ThemeColor::red: return rgb(222, 44, 36);
    case ThemeColor::statusOK: return rgb(40, 128, 80);
    default: return themeColor(color, look);
    }
}

// Mixes each channel by the alpha of `color` and ignores that of `background`, which is taken as
// opaque. Black at alpha 158 (0.62) over a 236 gray leaves 236 * 0.38, a gray of about 90.
QColor blendOver(const QColor& color, const QColor& background)
{
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
        color.greenF() * a + background.greenF() * (1 - a), color.blueF() * a + background.blueF() * (1 - a));
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies instead of replacing, so a translucent colour stays fainter than an opaque one:
    // 0.35 at 0.5 becomes 0.175. An `opacity` from 0 to 1 keeps the result in range.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

namespace {

// The relative luminance of WCAG: the sRGB channels are turned into linear light, then weighted,
// with 0 for black and 1 for white. Alpha plays no part, so translucent colours have to be blended
// over their background first.
double relativeLuminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// From 1 for equal luminance to 21 for black on white, whichever colour comes first.
double luminanceContrast(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor disabledTextColor(ThemeColor color, Look look)
{
    const QColor window = themeColor(ThemeColor::window, look);
    // The palette's disabled text (paletteForLook).
    const QColor dim = blendOver(themeColor(ThemeColor::tertiaryLabel, look), window);
    // Blended, because text colours such as label carry alpha and the contrast is measured on
    // opaque colours.
    const QColor own = blendOver(themeTextColor(color, look), window);
    // In the light look label blends to a gray of about 35, stronger than the dim 90, and so
    // becomes 90. tertiaryLabel equals dim and is not greater, so it goes on to be halved, to
    // about 163.
    if (luminanceContrast(own, window) > luminanceContrast(dim, window))
        return dim;
    return blendOver(withOpacity(themeTextColor(color, look), 0.5), window);
}
