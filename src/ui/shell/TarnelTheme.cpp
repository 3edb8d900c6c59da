/*
 * Resolves an appearance setting into concrete colours and fonts. lookFor reduces the setting and
 * the desktop's preference to one Look; TarnelTheme::forLook turns that into the values custom
 * painting reads, and paletteForLook into the QPalette for widgets painted from palette roles. The
 * two share no state, so they agree only when given the same Look. Fonts are read from the
 * application and system at the time of the call, which makes a theme a snapshot: a later change
 * of application font needs a new theme.
 */
#include "ui/shell/TarnelTheme.h"

#include <QApplication>
#include <QFontDatabase>

int textPixelSize(TextStyle style)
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
    // Reached only by a value outside the enum; it falls back to the body size.
    return 13;
}

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(textPixelSize(style));
    // An explicit weight wins even for headline: textFont(TextStyle::headline, QFont::Normal) is
    // 13 pixels at normal weight.
    font.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return font;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

ChartPalette ChartPalette::forLook(Look look)
{
    const auto c = [look](ThemeColor name) { return themeColor(name, look); };
    // Filled by position, so the order must match the fields of ChartPalette. All are QColor, so a
    // swap would still compile: the third value, purple at 0.3, is memoryTotal, and the ninth,
    // gray at 0.3, is diskTotal.
    return { c(ThemeColor::blue), c(ThemeColor::purple), withOpacity(c(ThemeColor::purple), 0.3), c(ThemeColor::blue),
        c(ThemeColor::orange), c(ThemeColor::green), c(ThemeColor::orange), c(ThemeColor::green),
        withOpacity(c(ThemeColor::gray), 0.3), c(ThemeColor::blue), c(ThemeColor::purple) };
}

TarnelTheme TarnelTheme::forLook(Look look)
{
    // Panel geometry and hairlineWidth keep their in-class defaults, the same in every look.
    TarnelTheme theme;
    theme.look = look;
    theme.hairline = themeColor(ThemeColor::hairline, look);
    theme.accent = themeColor(ThemeColor::accent, look);
    theme.accentGlow = themeColor(ThemeColor::accentGlow, look);
    theme.windowBackground = themeColor(ThemeColor::themeWindowBackground, look);
    theme.chartSurface = themeColor(ThemeColor::chartSurface, look);
    // Narrower than isDark(), which is true for the dark look as well.
    theme.isDeepDark = look == Look::midnight;
    theme.statusOK = themeColor(ThemeColor::statusOK, look);
    theme.statusWarning = themeColor(ThemeColor::statusWarning, look);
    theme.statusCritical = themeColor(ThemeColor::statusCritical, look);
    theme.chart = ChartPalette::forLook(look);
    theme.numericFont = monospacedFont(13, QFont::DemiBold);
    theme.numericLargeFont = monospacedFont(22, QFont::DemiBold);
    theme.labelFont = textFont(TextStyle::caption, QFont::DemiBold);
    return theme;
}

Look TarnelTheme::lookFor(AppearanceMode appearance, bool systemIsDark)
{
    switch (appearance) {
    // The only case that reads systemIsDark; the other settings ignore the desktop.
    case AppearanceMode::system: return systemIsDark ? Look::dark : Look::light;
    case AppearanceMode::light: return Look::light;
    case AppearanceMode::dark: return Look::dark;
    case AppearanceMode::midnight: return Look::midnight;
    }
    return Look::light;
}

std::optional<bool> TarnelTheme::forcedDarkScheme(AppearanceMode appearance)
{
    switch (appearance) {
    case AppearanceMode::system: return std::nullopt;
    // Holds false, which differs from the empty result for system: callers must test for presence
    // before reading the value.
    case AppearanceMode::light: return false;
    case AppearanceMode::dark:
    case AppearanceMode::midnight: return true;
    }
    return std::nullopt;
}

bool TarnelTheme::operator==(const TarnelTheme& other) const
{
    // Lists the fields by hand, so a new field must be added here too, or themes differing only in
    // it compare equal.
    return look == other.look && panelCornerRadius == other.panelCornerRadius
        && panelInnerPadding == other.panelInnerPadding && panelSpacing == other.panelSpacing
        && hairline == other.hairline && hairlineWidth == other.hairlineWidth && accent == other.accent
        && accentGlow == other.accentGlow && windowBackground == other.windowBackground
        && chartSurface == other.chartSurface && isDeepDark == other.isDeepDark && statusOK == other.statusOK
        && statusWarning == other.statusWarning && statusCritical == other.statusCritical && chart == other.chart
        && numericFont == other.numericFont && numericLargeFont == other.numericLargeFont
        && labelFont == other.labelFont;
}

QPalette paletteForLook(Look look)
{
    const auto c = [look](ThemeColor name) { return themeColor(name, look); };
    const QColor window = c(ThemeColor::window);
    const QColor base = c(ThemeColor::controlBackground);
    // Each text colour is flattened onto the background it sits on, so the palette gets an opaque
    // colour: Text over base, WindowText over window.
    const QColor text = blendOver(c(ThemeColor::label), base);
    const QColor windowText = blendOver(c(ThemeColor::label), window);
    const QColor dimText = disabledTextColor(ThemeColor::label, look);
    const bool dark = look != Look::light;
    // lighter(150) multiplies the HSV value by 1.5: a window value of 40 gives a button of 60 in
    // midnight, and 54 at 135 in dark. Pure black would stay black.
    const QColor button = dark ? window.lighter(look == Look::midnight ? 150 : 135) : QColor(252, 252, 252);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, windowText);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, dark ? base.lighter(115) : QColor(244, 245, 247));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, blendOver(c(ThemeColor::secondaryLabel), base));
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, windowText);
    palette.setColor(QPalette::BrightText, c(ThemeColor::red));
    palette.setColor(QPalette::Highlight, c(ThemeColor::accentFill));
    palette.setColor(QPalette::HighlightedText, c(ThemeColor::onAccent));
    palette.setColor(QPalette::Link, themeTextColor(ThemeColor::accent, look));
    palette.setColor(QPalette::LinkVisited, themeTextColor(ThemeColor::purple, look));
    palette.setColor(QPalette::ToolTipBase, dark ? window.lighter(140) : QColor(255, 255, 240));
    palette.setColor(QPalette::ToolTipText, windowText);
    palette.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
    palette.setColor(QPalette::Midlight, dark ? button.lighter(115) : window.lighter(105));
    palette.setColor(QPalette::Mid, dark ? window.lighter(160) : window.darker(125));
    palette.setColor(QPalette::Dark, dark ? window.darker(140) : window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes the active, inactive and disabled groups alike, so these
    // overrides must follow the general assignments above or be overwritten.
    // TarnelStyle::drawControl reads the disabled ButtonText for a disabled destructive button.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(QPalette::Disabled, role, dimText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, blendOver(c(ThemeColor::gray), window));
    return palette;
}
