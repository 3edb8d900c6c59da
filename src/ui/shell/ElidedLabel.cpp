/*
 * Cuts the text at drawing time and leaves the stored text whole. shownText works out the cut from
 * the font, the mode and the contents width at each call, so no cached copy can go stale;
 * paintEvent draws its result, and followWidth sets or clears the tool tip by it.
 */
#include "ui/shell/ElidedLabel.h"

#include "ui/shell/PlainText.h"

#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, ThemeColor color, std::optional<TextStyle> style, QWidget* parent)
    : ThemedLabel(text, color, style, parent)
{
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text; the height stays that of the
    // base.
    return { 0, ThemedLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The tool tip follows the text as well as the width: a new text always
    // comes with a paint.
    followWidth();
    const QString shown = shownText();
    if (shown == text()) {
        ThemedLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    ThemedLabel::resizeEvent(event);
    followWidth();
}

void ElidedLabel::followWidth()
{
    const QString tip = isElided() ? plain_text::toolTip(text()) : QString();
    // This runs at each paint, so an unchanged tip is not set again.
    if (tip != toolTip())
        setToolTip(tip);
}
