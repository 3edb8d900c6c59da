/*
 * Paints the settings window's small widgets with colours asked of TarnelThemeRoot::current() at
 * the time of use. SymbolLabel and SettingsCard keep something derived from the theme, a tinted
 * pixmap and a palette, so they make it again on each PaletteChange. The card's surface and
 * DotWidget look their colours up in every paint and need no such step.
 */
#include "ui/settings/ThemedWidgets.h"

#include "ui/shell/PlainText.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

QFont sizedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = textFont(TextStyle::body, weight);
    font.setPixelSize(pixelSize);
    return font;
}

SymbolLabel::SymbolLabel(const QString& symbol, int size, ThemeColor tint, QWidget* parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_tint(tint)
{
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    render();
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    // An unchanged symbol skips the rendering.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    render();
}

void SymbolLabel::setTint(ThemeColor tint)
{
    m_tint = tint;
    render();
}

void SymbolLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        render();
}

void SymbolLabel::render()
{
    // The tint becomes part of the pixmap, so a new symbol, tint or theme each needs a new one.
    // The device pixel ratio is passed along for high-density screens.
    setPixmap(icons::pixmap(m_symbol, m_size, TarnelThemeRoot::current().text(m_tint), devicePixelRatioF()));
}

SettingsCard::SettingsCard(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("settingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    followTheme();
}

void SettingsCard::followTheme()
{
    // The style draws check box and field outlines a shade darker than the
    // window colour, and fills them with the base colour, which is the
    // card's: in the dark looks both vanish on a card. There the outline
    // follows the card and the fill is the separator over the card, a
    // lighter well.
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const QColor card = theme.color(ThemeColor::controlBackground);
    const QColor window = theme.isDark() ? card : theme.color(ThemeColor::window);
    const QColor base = theme.isDark() ? blendOver(theme.color(ThemeColor::separator), card) : card;
    // setPalette() sends a PaletteChange, which comes back here through changeEvent(). This
    // comparison ends that loop: the second pass finds both colours in place and returns.
    if (palette().color(QPalette::Window) == window && palette().color(QPalette::Base) == base)
        return;
    // Starts from the current palette, so the roles other than Window and Base keep their colours.
    QPalette onCard = palette();
    onCard.setColor(QPalette::Window, window);
    onCard.setColor(QPalette::Base, base);
    setPalette(onCard);
}

void SettingsCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followTheme();
}

void SettingsCard::paintCard(QPainter& painter, const QRectF& rect, const TarnelTheme& theme)
{
    // The painter belongs to the caller, so its pen, brush and hints are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedShape(rect, cornerRadius);
    painter.fillPath(shape, theme.color(ThemeColor::controlBackground));
    // The half-point outline lies inside the shape.
    painter.setPen(QPen(theme.color(ThemeColor::separator), 0.5));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half of its 0.5 width, 0.25, falls on each side. On a
    // rectangle 100 wide the path runs from 0.25 to 99.75 and the ink from 0 to 100. The radius
    // shrinks by the same amount, 10 to 9.75, which keeps the corners concentric with the fill.
    painter.drawPath(roundedShape(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));
    painter.restore();
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintCard(painter, QRectF(rect()), TarnelThemeRoot::current());
}

DotWidget::DotWidget(ThemeColor color, qreal opacity, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_opacity(opacity)
{
    // Equal width and height make the ellipse drawn in paintEvent() a circle.
    setFixedSize(size, size);
}

void DotWidget::setColorRole(ThemeColor color)
{
    // A repaint is enough, because the role is turned into a colour only in paintEvent().
    m_color = color;
    update();
}

void DotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(TarnelThemeRoot::current().color(m_color), m_opacity));
    painter.drawEllipse(QRectF(rect()));
}
