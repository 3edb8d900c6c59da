/*
 * Writes text colours into a widget's own palette by copying it, changing the text entries and
 * setting it back. setLabelColor takes a fixed colour and leaves the disabled group as it was.
 * setThemeTextColor reads the theme at the moment of the call and writes the disabled colour too,
 * so a change of look shows once it is called again.
 */
#include "ui/shell/LabelColor.h"

#include "ui/shell/TarnelThemeRoot.h"

#include <QLabel>
#include <QPalette>

namespace {

// Enabled groups only: the disabled group stays dimmed.
void setEnabledTextColor(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

} // namespace

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    setEnabledTextColor(palette, QPalette::WindowText, color);
    label->setPalette(palette);
}

void setThemeTextColor(QWidget* widget, ThemeColor name)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QColor enabled = theme.text(name);
    const QColor disabled = disabledTextColor(name, theme.look);
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Active, QPalette::WindowText) == enabled
        && palette.color(QPalette::Inactive, QPalette::Text) == enabled
        && palette.color(QPalette::Disabled, QPalette::WindowText) == disabled
        && palette.color(QPalette::Disabled, QPalette::Text) == disabled)
        return;
    // Labels draw with WindowText, fields and item views with Text; setting both serves either
    // kind of widget.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text }) {
        setEnabledTextColor(palette, role, enabled);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    widget->setPalette(palette);
}
