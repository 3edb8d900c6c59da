#pragma once

// The application's look as one value: panel geometry, the hairline, accent
// and status colours, the chart series colours and the fonts of numbers and
// labels, resolved for one look (light, dark or midnight).
//
// How views use it:
//   const TarnelTheme& theme = TarnelThemeRoot::current();
//   painter.setPen(theme.color(ThemeColor::secondaryLabel));
//   painter.setFont(textFont(TextStyle::caption, QFont::DemiBold));
// Paint functions take the theme as an argument, so tests hand them any look.
//
// Sizes are logical pixels: one point of the design is one logical pixel, for
// fonts too (textFont sets pixel sizes).

#include "model/AppSettings.h"
#include "ui/shell/ThemeColors.h"

#include <QFont>
#include <QMarginsF>
#include <QPalette>

#include <optional>

// The named text styles, in logical pixels: title2 17, title3 15, headline 13
// semibold, body 13, callout 12, subheadline 11, caption 11, caption2 10.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };

int textPixelSize(TextStyle style);
// The application's font family at the style's size; headline is semibold
// unless a weight is given.
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The fixed-width family at a pixel size.
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The colour of each chart series; the same in every look.
struct ChartPalette {
    QColor cpu;
    QColor memoryUsed;
    QColor memoryTotal;
    QColor load1m;
    QColor load5m;
    QColor load15m;
    QColor diskUsed;
    QColor diskFree;
    QColor diskTotal;
    QColor dockerCPU;
    QColor dockerMemory;

    static ChartPalette forLook(Look look);
    bool operator==(const ChartPalette&) const = default;
};

struct TarnelTheme {
    Look look = Look::light;
    qreal panelCornerRadius = 14;
    QMarginsF panelInnerPadding { 16, 14, 16, 14 }; // left, top, right, bottom
    qreal panelSpacing = 12;
    QColor hairline;
    qreal hairlineWidth = 0.5;
    QColor accent;
    QColor accentGlow;
    QColor windowBackground; // clear in the standard look
    QColor chartSurface;
    bool isDeepDark = false; // the midnight look
    QColor statusOK;
    QColor statusWarning;
    QColor statusCritical;
    ChartPalette chart;
    QFont numericFont;      // 13, semibold, monospaced
    QFont numericLargeFont; // 22, semibold, monospaced
    QFont labelFont;        // caption, semibold

    bool isDark() const { return look != Look::light; }
    // Any name of the colour table in this theme's look.
    QColor color(ThemeColor name) const { return themeColor(name, look); }
    // The name as text or a symbol on this look's surfaces (themeTextColor).
    QColor text(ThemeColor name) const { return themeTextColor(name, look); }
    // The name as a fill under onAccent text (themeFillColor).
    QColor fill(ThemeColor name) const { return themeFillColor(name, look); }

    // The standard preset in the light or dark look, and the midnight preset.
    static TarnelTheme forLook(Look look);

    // Which look an appearance setting gives: system follows the desktop's
    // light or dark preference; light and dark force theirs; midnight is its
    // own dark look.
    static Look lookFor(AppearanceMode appearance, bool systemIsDark);
    // The colour scheme an appearance forces: none for system (the desktop
    // decides), light for light, dark for dark and midnight.
    static std::optional<bool> forcedDarkScheme(AppearanceMode appearance);

    bool operator==(const TarnelTheme& other) const;
};

// The application palette of a look: window, text, controls, selection and
// the disabled state, all opaque.
QPalette paletteForLook(Look look);
