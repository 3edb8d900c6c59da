#pragma once

// The colour table: every named colour that the views use, with its value in
// each of the three looks. Views never write a colour of their own; they ask
// the current theme (TarnelTheme::color) for one of these names.
//
//   - The platform's named colours (red, orange, ..., label levels, window,
//     control background, separator) follow the light or dark look, as the
//     system colours of those names do on other desktops.
//   - The theme's own colours (accent, hairline, status colours, chart
//     surface, window background) differ between the standard look and the
//     midnight look.
//   - Workspace and material are the surfaces of pages and panels.
//
// Midnight is a dark look: a name without a midnight value of its own takes
// its dark value.

#include <QColor>
#include <QList>

enum class Look { light, dark, midnight };

QList<Look> allLooks();
QString lookName(Look look); // "light", "dark", "midnight": screenshot file names

enum class ThemeColor {
    // The platform's named colours.
    red,
    orange,
    yellow,
    green,
    blue,
    purple,
    gray,
    label,          // primary text
    secondaryLabel, // secondary foreground style
    tertiaryLabel,  // tertiary foreground style
    window,         // the window background
    controlBackground,
    separator,
    selection,      // a selected row
    // The theme's own colours.
    accent,
    accentGlow,
    hairline,
    themeWindowBackground, // clear in the standard look
    chartSurface,
    statusOK,
    statusWarning,
    statusCritical,
    // Surfaces.
    workspaceTop,    // page backdrop, top edge (clear where the window shows through)
    workspaceBottom, // page backdrop, bottom edge
    material,        // the translucent backing of panels and glass surfaces
    shadow,          // black in every look; views give it their opacity
    barTrack,        // the empty part of a small bar: black at 0.08, white at 0.08 in dark looks
    onAccent,        // text and symbols on an accent fill
    surfaceFill,     // the light fill over a glass surface: white at 0.92, at 0.04 in dark looks
    accentFill,      // an accent fill that carries onAccent text at 4.5:1 (darker than the accent in midnight)
};

QList<ThemeColor> allThemeColors();
QString themeColorName(ThemeColor color);

// The colour of a name in a look.
QColor themeColor(ThemeColor color, Look look);
// The colour of a name used for text or a symbol on the look's surfaces and on
// pale tints of itself: the tints and the accent, darker in the light look and
// lighter in the dark looks, so text reads at 4.5:1 and symbols at 3:1. Other
// names are their table colour.
QColor themeTextColor(ThemeColor color, Look look);
// The colour of a name filled under onAccent text or symbols (a tinted
// button, a count badge): darker where the table colour would carry white
// text below 4.5:1 (the accent, red and the OK status; the accent's is
// accentFill). Other names are their table colour.
QColor themeFillColor(ThemeColor color, Look look);

// The text colour of a name in a disabled control, opaque over the look's
// window: the palette's disabled text for names that read stronger than it,
// and half the name's strength for names already that faint (help texts), so
// a disabled form dims as a whole and nothing in it stays darker than its
// disabled labels.
QColor disabledTextColor(ThemeColor color, Look look);

// `color` drawn over `background`, as one opaque colour (palette roles want
// opaque colours).
QColor blendOver(const QColor& color, const QColor& background);
// The colour with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);
