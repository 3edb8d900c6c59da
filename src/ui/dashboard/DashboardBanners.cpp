/*
 * Shows the dashboard's notices as self-painted widgets: a symbol and one elided line of text laid
 * over a rounded, tinted background, both taking their colours from the current theme at paint
 * time. The daemon banner funnels change signals of the application model and the upgrade runner
 * through one coalescer into refresh(). That method reads the whole state afresh and decides which
 * rows, texts and controls show, so it does not matter which signal arrived. The button works the
 * other way round: its click goes straight to the runner, whose changed signal is among those
 * watched.
 */
#include "ui/dashboard/DashboardBanners.h"

#include "app/AppViewModel.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/DaemonUpgradeRunner.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double symbolSize = 12;
constexpr double symbolSpacing = 8;

QFont bannerFont()
{
    return textFont(TextStyle::caption);
}

QHBoxLayout* bannerLayout(QWidget* banner)
{
    // Giving the banner to the constructor installs the layout on it, so widgets added later
    // become the banner's children. That is why the members below can be created without a parent.
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// --- SymbolText -----------------------------------------------------------------

SymbolText::SymbolText(const QString& symbol, ThemeColor color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SymbolText::setText(const QString& text)
{
    // An unchanged text costs neither a layout pass nor a repaint, which lets refresh() set it
    // each time.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size hint is measured from the text, so the enclosing layout has to ask for it again; a
    // repaint alone would keep the old size. A colour change needs only the repaint.
    updateGeometry();
    update();
}

void SymbolText::setColor(ThemeColor color)
{
    m_color = color;
    update();
}

QString SymbolText::shownText() const
{
    // The text gets what the symbol and its gap leave over: a widget 120 wide has 120 - 12 - 8 =
    // 100 for it. The clamp keeps the width from going negative when the widget is narrower than
    // 20.
    return QFontMetricsF(bannerFont()).elidedText(m_text, Qt::ElideRight, std::max(0.0, width() - symbolSize - symbolSpacing));
}

QSize SymbolText::sizeHint() const
{
    const QFontMetricsF metrics(bannerFont());
    // Rounding up keeps the text whole at its preferred size: an advance of 57.3 makes 77.3,
    // hinted as 78, which leaves 58 for the text. Rounding down would leave 57 and elide it.
    return QSize(int(std::ceil(symbolSize + symbolSpacing + metrics.horizontalAdvance(m_text))),
        int(std::ceil(std::max(symbolSize, metrics.height()))));
}

QSize SymbolText::minimumSizeHint() const
{
    // The minimum, 12 + 8 + 40 = 60, does not depend on the text, so a long message can be
    // squeezed and elided instead of forcing the window wider.
    return QSize(int(symbolSize + symbolSpacing + 40), sizeHint().height());
}

void SymbolText::paintEvent(QPaintEvent*)
{
    const QColor color = TarnelThemeRoot::current().text(m_color);
    QPainter painter(this);
    // The symbol is centred by hand: in a height of 20 it starts at (20 - 12) / 2 = 4.
    icons::paint(painter, QRectF(0, (height() - symbolSize) / 2, symbolSize, symbolSize), m_symbol, color);
    painter.setFont(bannerFont());
    painter.setPen(color);
    painter.drawText(QRectF(symbolSize + symbolSpacing, 0, width() - symbolSize - symbolSpacing, height()),
        Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// --- CapsuleBanner --------------------------------------------------------------

CapsuleBanner::CapsuleBanner(ThemeColor tint, QWidget* parent)
    : QWidget(parent)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapsuleBanner::setTint(ThemeColor tint, double opacity)
{
    // Leaving out the opacity argument asks for the default 0.1, so it also resets an opacity set
    // earlier.
    if (tint == m_tint && opacity == m_opacity)
        return;
    m_tint = tint;
    m_opacity = opacity;
    update();
}

void CapsuleBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(TarnelThemeRoot::current().color(m_tint), m_opacity));
    const QRectF capsule(rect());
    // A radius of half the height turns both ends into half circles; a row 32 high gets a radius
    // of 16.
    painter.drawPath(roundedShape(capsule, capsule.height() / 2));
}

// --- OfflineBanner --------------------------------------------------------------

OfflineBanner::OfflineBanner(QWidget* parent)
    : CapsuleBanner(ThemeColor::orange, parent)
    , m_message(new SymbolText(QStringLiteral("wifi.slash"), ThemeColor::orange))
{
    setObjectName(QStringLiteral("offlineBanner"));
    m_message->setText(offlineBannerText());
    bannerLayout(this)->addWidget(m_message, 1);
}

// --- DaemonUpdateBanner ---------------------------------------------------------

DaemonUpdateBanner::DaemonUpdateBanner(AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_runner(DaemonUpgradeRunner::of(model))
    , m_changes(new ChangeCoalescer(this))
    , m_row(new CapsuleBanner(ThemeColor::accent))
    , m_message(new SymbolText(QStringLiteral("arrow.up.circle.fill"), ThemeColor::accent))
    , m_button(new QPushButton)
    , m_busy(new BusyIndicator(14))
    , m_failureRow(new CapsuleBanner(ThemeColor::red))
    , m_failure(new SymbolText(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red))
{
    setObjectName(QStringLiteral("daemonUpdateBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setObjectName(QStringLiteral("daemonUpdateRow"));
    m_message->setObjectName(QStringLiteral("daemonUpdateMessage"));
    m_button->setObjectName(QStringLiteral("daemonUpdateButton"));
    m_failureRow->setObjectName(QStringLiteral("daemonFailureRow"));
    m_failure->setObjectName(QStringLiteral("daemonFailureText"));
    setButtonProminent(m_button);
    QFont small = textFont(TextStyle::caption, QFont::DemiBold);
    m_button->setFont(small);
    m_button->setFixedHeight(22);

    QHBoxLayout* row = bannerLayout(m_row);
    // Tighter than the usual 8 above and below, because the button is taller than the text: 5 + 22
    // + 5 gives the 32 set as minimum height below.
    row->setContentsMargins(14, 5, 14, 5);
    row->addWidget(m_message, 1);
    row->addWidget(m_button);
    row->addWidget(m_busy);
    // Holds the row's height while the button is hidden during a run, so the content under it does
    // not jump.
    m_row->setMinimumHeight(32);
    bannerLayout(m_failureRow)->addWidget(m_failure, 1);

    // The dashboard's outer insets: 16 at the sides, 8 above.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 0);
    column->setSpacing(8);
    column->addWidget(m_row);
    column->addWidget(m_failureRow);

    connect(m_button, &QPushButton::clicked, &m_runner, &DaemonUpgradeRunner::startLater);
    m_changes->watch(&m_model, &AppViewModel::daemonBulkUpgradeChanged);
    m_changes->watch(&m_model, &AppViewModel::daemonStatusChanged);
    m_changes->watch(&m_model, &AppViewModel::serversChanged);
    m_changes->watch(&m_runner, &DaemonUpgradeRunner::changed);
    connect(m_changes, &ChangeCoalescer::changed, this, &DaemonUpdateBanner::refresh);
    // No signal has arrived yet, so the first state is read directly.
    refresh();
}

void DaemonUpdateBanner::refresh()
{
    // Stays empty when no bulk upgrade exists, which is how daemonBannerContent() tells a running
    // update from an offered one.
    std::optional<DaemonUpgradeProgress> progress;
    if (const auto& bulk = m_model.daemonBulkUpgrade())
        progress = DaemonUpgradeProgress { bulk->done, bulk->total };
    const std::optional<DaemonBannerContent> content
        = daemonBannerContent(progress, m_model.serversNeedingDaemonUpdate().size());
    m_row->setVisible(content.has_value());
    if (content) {
        m_message->setText(content->message);
        // The presence of a button title is the switch: with one the button shows, without one the
        // busy indicator takes its place, so the two are not shown together.
        m_button->setVisible(content->buttonTitle.has_value());
        m_busy->setVisible(!content->buttonTitle.has_value());
        if (content->buttonTitle)
            m_button->setText(*content->buttonTitle);
    }
    // Failures are held back while a run is going on, even if some are already counted, and appear
    // once it has ended.
    const std::optional<QString> failure = m_runner.isRunning() ? std::nullopt : daemonUpgradeFailureText(m_runner.failedCount());
    m_failureRow->setVisible(failure.has_value());
    if (failure) {
        m_failure->setText(*failure);
        // Qt guesses from a tooltip's content whether it is rich text, so the joined failure lines
        // go through plain_text first.
        m_failureRow->setToolTip(plain_text::toolTip(m_runner.failureLines().join(QLatin1Char('\n'))));
    }
    // Recorded apart from the visibility, so hasContent() is right even for a banner that has no
    // parent and is not shown by this method.
    m_hasContent = content.has_value() || failure.has_value();
    // A banner without a parent would become a window of its own.
    if (parentWidget())
        setVisible(m_hasContent);
}
