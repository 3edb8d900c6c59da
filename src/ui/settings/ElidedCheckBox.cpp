/*
 * Shows a name cut to the width the box currently has, while its size hints are worked out from
 * the name itself. Resizing and font or style changes lead to showElided, which recomputes the
 * text and the tool tip.
 */
#include "ui/settings/ElidedCheckBox.h"

#include "ui/shell/PlainText.h"
#include "ui/shell/ServerMenus.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

ElidedCheckBox::ElidedCheckBox(const QString& name, QWidget* parent)
    : QCheckBox(parent)
    , m_name(name)
{
    setAccessibleName(name);
    showElided();
}

QSize ElidedCheckBox::sizeFor(const QString& text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    const QSize textSize = style()->itemTextRect(fontMetrics(), QRect(), Qt::TextShowMnemonic, false, text).size();
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, textSize, this);
}

QSize ElidedCheckBox::sizeHint() const
{
    // Measures m_name rather than the text now shown; otherwise a box that was once narrowed would
    // ask only for its shortened width and not grow back.
    return sizeFor(plain_text::buttonText(elidedItemName(m_name, font())));
}

QSize ElidedCheckBox::minimumSizeHint() const
{
    return sizeFor(QString(QChar(0x2026)));
}

void ElidedCheckBox::resizeEvent(QResizeEvent* event)
{
    QCheckBox::resizeEvent(event);
    showElided();
}

void ElidedCheckBox::changeEvent(QEvent* event)
{
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showElided();
}

void ElidedCheckBox::showElided()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).width();
    // The style can report a negative width for a very narrow box, hence the floor at 0.
    const QString shown = fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(0, room));
    const QString text = plain_text::buttonText(shown);
    // setText invalidates the layout, so an unchanged text is not set again during a resize.
    if (text != QCheckBox::text())
        setText(text);
    setToolTip(shown != m_name ? plain_text::toolTip(m_name) : QString());
}
