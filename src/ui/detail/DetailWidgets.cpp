/*
 * Draws symbols and labels in theme colours, and follows a change of look in two ways. SymbolView
 * and SymbolBadge look their colour up at each paint, so a repaint is enough for them.
 * SymbolButton holds a finished icon instead and has to make it again when the palette changes.
 * InfoItem stacks two labels and passes text through to them.
 */
#include "ui/detail/DetailWidgets.h"

#include "ui/shell/Icons.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

DetailLabel::DetailLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent)
    : ThemedLabel(text, color, std::nullopt, parent)
{
    setFont(font);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent)
    : ElidedLabel(text, color, std::nullopt, parent)
{
    setFont(font);
    setElideMode(Qt::ElideMiddle);
}

SymbolView::SymbolView(const QString& symbol, int size, ThemeColor color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(color)
{
    // The size is fixed because the symbol is painted over the whole rectangle; a layout that
    // stretched the widget would stretch that area too.
    setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString& symbol)
{
    // An equal symbol returns early, so callers can set it at every refresh without causing a
    // repaint.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(ThemeColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    icons::paint(painter, QRectF(rect()), m_symbol, TarnelThemeRoot::current().text(m_color));
}

// The base class gets the diameter as its size, so the circle fills the widget, while symbolSize
// counts only for the drawing inside it.
SymbolBadge::SymbolBadge(const QString& symbol, int diameter, int symbolSize, ThemeColor color, qreal fillOpacity,
    QWidget* parent)
    : SymbolView(symbol, diameter, color, parent)
    , m_symbolSize(symbolSize)
    , m_fillOpacity(fillOpacity)
{
}

void SymbolBadge::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // The local colour hides the method of the same name, hence this->color() here and below.
    const QColor color = theme.color(this->color());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, m_fillOpacity));
    painter.drawEllipse(QRectF(rect()));
    const QPointF centre = QRectF(rect()).center();
    // The symbol is centred by hand: with a diameter of 32 and a symbol of 16, the centre is 16
    // and the symbol spans 8 to 24 both ways.
    icons::paint(painter, QRectF(centre.x() - m_symbolSize / 2.0, centre.y() - m_symbolSize / 2.0, m_symbolSize, m_symbolSize),
        symbol(), theme.text(this->color()));
}

InfoItem::InfoItem(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new DetailLabel(label, textFont(TextStyle::caption2), ThemeColor::tertiaryLabel, this))
    , m_value(new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::label, this))
{
    setObjectName(QStringLiteral("info:") + label);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_label);
    layout->addWidget(m_value);
}

void InfoItem::setValue(const QString& value)
{
    m_value->setTextIfChanged(value);
}

QString InfoItem::label() const
{
    return m_label->text();
}

QString InfoItem::value() const
{
    return m_value->text();
}

SymbolButton::SymbolButton(const QString& symbol, int size, ThemeColor color, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setAutoRaise(true);
    setIconSize(QSize(size, size));
    setCursor(Qt::PointingHandCursor);
    // Called directly, because setSymbol() with these same values would return before making an
    // icon.
    applyIcon();
}

void SymbolButton::setSymbol(const QString& symbol, ThemeColor color)
{
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = symbol;
    m_color = color;
    applyIcon();
}

void SymbolButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon was made with the colour of the earlier palette, and a repaint alone would show it
    // again unchanged.
    if (event->type() == QEvent::PaletteChange)
        applyIcon();
}

void SymbolButton::applyIcon()
{
    setIcon(icons::icon(m_symbol, TarnelThemeRoot::current().text(m_color)));
}
