/*
 * Resolves its colour role again in changeEvent() whenever a palette or style change arrives, so
 * the label follows the look without a connection to the theme root.
 */
#include "ui/shell/ThemedLabel.h"

#include "ui/shell/LabelColor.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>

ThemedLabel::ThemedLabel(const QString& text, ThemeColor color, std::optional<TextStyle> style, QWidget* parent)
    : QLabel(parent)
    , m_color(color)
{
    // Comes before setText(), so that the text is not read as markup even at first.
    plain_text::makePlain(this);
    setText(text);
    if (style)
        setFont(textFont(*style));
    applyColor();
}

void ThemedLabel::setColorRole(ThemeColor color)
{
    // An unchanged role needs no new colour; changes of look come through changeEvent().
    if (color == m_color)
        return;
    m_color = color;
    applyColor();
}

void ThemedLabel::setTextIfChanged(const QString& text)
{
    if (text != this->text())
        setText(text);
}

void ThemedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A look change reaches every widget as a palette or style change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColor();
}

void ThemedLabel::applyColor()
{
    setThemeTextColor(this, m_color);
}
