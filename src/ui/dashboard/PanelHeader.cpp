/*
 * Divides a header row between painting and layout. The symbol and title are painted directly,
 * while the layout holds a blank spacer of their width, a stretch and the accessory. The spacer's
 * width is fixed when relayout runs, so a change of title or symbol has to go through it to keep
 * the accessory clear of the text.
 */
#include "ui/dashboard/PanelHeader.h"

#include "ui/dashboard/TextFitting.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

constexpr double spacing = 8;
constexpr double symbolSize = 11; // the caption font's size

QFont titleFont()
{
    return trackedFont(TarnelThemeRoot::current().labelFont, 1.2);
}

} // namespace

PanelHeader::PanelHeader(const QString& title, const std::optional<QString>& systemImage, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_systemImage(systemImage)
    , m_layout(new QHBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(spacing));
    relayout();
}

void PanelHeader::setTitle(const QString& title)
{
    m_title = title;
    relayout();
}

void PanelHeader::setSystemImage(const std::optional<QString>& systemImage)
{
    m_systemImage = systemImage;
    relayout();
}

void PanelHeader::setAccessory(QWidget* accessory)
{
    // Without this return, setting the same widget again would delete it and then keep the dead
    // pointer.
    if (m_accessory == accessory)
        return;
    delete m_accessory;
    m_accessory = accessory;
    relayout();
}

double PanelHeader::leadingWidth() const
{
    // Measured in capitals, as painted, and rounded up so the last letter fits. A symbol adds 11 +
    // 8 = 19 points.
    double width = std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(m_title.toUpper()));
    if (m_systemImage)
        width += symbolSize + spacing;
    return width;
}

void PanelHeader::relayout()
{
    // takeAt hands over the layout item, which must be deleted here; the accessory widget behind
    // it stays alive.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    m_layout->addSpacing(int(std::ceil(leadingWidth())));
    m_layout->addStretch(1);
    if (m_accessory)
        m_layout->addWidget(m_accessory, 0, Qt::AlignVCenter);
    updateGeometry();
    update();
}

QRectF PanelHeader::symbolRect() const
{
    if (!m_systemImage)
        return {};
    return QRectF(0, (height() - symbolSize) / 2, symbolSize, symbolSize);
}

QRectF PanelHeader::titleRect() const
{
    const double left = m_systemImage ? symbolSize + spacing : 0;
    return QRectF(left, 0, leadingWidth() - left, height());
}

QSize PanelHeader::sizeHint() const
{
    const QSize layout = m_layout->sizeHint();
    const int text = int(std::ceil(QFontMetricsF(titleFont()).height()));
    // The spacer has no height of its own, so without an accessory the text's line height decides.
    return QSize(layout.width(), std::max(layout.height(), text));
}

void PanelHeader::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    if (m_systemImage)
        icons::paint(painter, symbolRect(), *m_systemImage, theme.text(ThemeColor::accent));
    painter.setFont(titleFont());
    painter.setPen(theme.color(ThemeColor::secondaryLabel));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, m_title.toUpper());
}
