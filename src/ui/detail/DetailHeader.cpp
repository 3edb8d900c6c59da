/*
 * Shows who a server is on the left and how it is doing on the right, with a self-painted pill for
 * the status. setServer() stores a copy of the server, and refresh() fills all the labels from
 * that copy and from the model's groups, latest samples and errors. A timer calls refresh() as
 * well, because the status and the "Updated" text age even when no new data comes. The pill and
 * the labels are therefore set again and again with mostly unchanged values.
 */
#include "ui/detail/DetailHeader.h"

#include "app/AppViewModel.h"
#include "ui/detail/DetailFormat.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/Panels.h"
#include "ui/shell/RelativeTime.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TextWrapping.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// sizeHint() and paintEvent() both build on these measures; a change to one of them has to suit
// both, or the label no longer fits the pill.
constexpr double dotSize = 7;
constexpr double pillPaddingX = 10;
constexpr double pillPaddingY = 5;
constexpr double pillSpacing = 6;

QFont pillFont()
{
    // Shared by measuring and painting, since text measured in one font and drawn in another could
    // be cut off.
    return textFont(TextStyle::caption, QFont::DemiBold);
}

// One line of the identity column: a long name, group or address elides
// (whole in its tool tip) rather than widening the page.
ElidedLabel* identityLine(const QFont& font, ThemeColor color, Qt::TextElideMode mode, QWidget* parent)
{
    // Created empty; DetailHeader::refresh() supplies the text.
    auto* label = new ElidedLabel(QString(), color, std::nullopt, parent);
    label->setFont(font);
    label->setElideMode(mode);
    return label;
}

QHBoxLayout* row(QWidget* owner, int spacing)
{
    // Giving the owner to the constructor installs the layout on it, so the caller only adds
    // items.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// --- StatusPill -------------------------------------------------------------------

StatusPill::StatusPill(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusPill"));
    // Fixed both ways, so the layout gives the pill its sizeHint() and the capsule is not
    // stretched.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setStatus(const QString& label, ThemeColor color)
{
    // The header sets the status on every tick; leaving early spares a layout pass and a repaint
    // when nothing changed.
    if (label == m_label && color == m_color)
        return;
    m_label = label;
    // Kept as a theme role and turned into a colour while painting, so the pill follows the theme
    // in use at that time.
    m_color = color;
    accessible_text::setName(this, label); // a new colour alone is no news
    // The width depends on the label, so the layout has to ask for sizeHint() again.
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(pillFont());
    // Padding, dot and gap take 20 + 7 + 6 = 33, so a label 40.2 wide needs 73.2. Rounded up to
    // 74, as rounding down would clip the text.
    return QSize(int(std::ceil(2 * pillPaddingX + dotSize + pillSpacing + metrics.horizontalAdvance(m_label))),
        int(std::ceil(2 * pillPaddingY + std::max(dotSize, metrics.height()))));
}

void StatusPill::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side leaves room for an outline centred on the edge, which the
    // widget's bounds would otherwise cut.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlassBackground(painter, roundedShape(capsule, capsule.height() / 2), theme);
    const QColor color = theme.color(m_color);
    const QRectF dot(pillPaddingX, (height() - dotSize) / 2, dotSize, dotSize);
    // The glow: the status colour at 0.55 around the dot.
    QColor glow = withOpacity(color, 0.55);
    // The translucent ellipses overlap: the outermost pixel ring is covered once, the next twice
    // and the innermost three times, so the glow grows stronger towards the dot. The dot itself
    // has to come last, on top of them.
    for (int ring = 3; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(glow, 0.25));
        painter.drawEllipse(dot.adjusted(-ring, -ring, ring, ring));
    }
    painter.setBrush(color);
    painter.drawEllipse(dot);
    painter.setFont(pillFont());
    painter.setPen(theme.text(m_color)); // the status colour itself reads at 2:1 in light

    // The text starts at 10 + 7 + 6 = 23, which leaves the right padding free in the width that
    // sizeHint() asked for.
    painter.drawText(QRectF(dot.right() + pillSpacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

// --- DetailHeader -------------------------------------------------------------------

DetailHeader::DetailHeader(AppViewModel& model, const QUuid& serverId, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("detailHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Only the id is known so far. The labels stay empty until setServer() or the first tick calls
    // refresh().
    m_server.id = serverId;

    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    // Symbol and label share one widget, so hiding it removes the whole line, icon included. The
    // jump host row is built the same way.
    m_groupRow = new QWidget(this);
    auto* groupLayout = row(m_groupRow, 4);
    groupLayout->addWidget(new SymbolView(QStringLiteral("folder"), 10, ThemeColor::secondaryLabel, m_groupRow));
    m_group = identityLine(textFont(TextStyle::caption), ThemeColor::secondaryLabel, Qt::ElideRight, m_groupRow);
    m_group->setObjectName(QStringLiteral("groupName"));
    groupLayout->addWidget(m_group, 1);
    identity->addWidget(m_groupRow);
    QFont nameFont = textFont(TextStyle::body, QFont::Bold);
    // Replaces the size that came with the text style; family and weight stay.
    nameFont.setPixelSize(26);
    m_name = identityLine(nameFont, ThemeColor::label, Qt::ElideRight, this);
    m_name->setObjectName(QStringLiteral("serverName"));
    identity->addWidget(m_name);
    // Cut in the middle, the address keeps its user and its port.
    m_address = identityLine(textFont(TextStyle::caption), ThemeColor::secondaryLabel, Qt::ElideMiddle, this);
    m_address->setObjectName(QStringLiteral("serverAddress"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identity->addWidget(m_address);
    m_jumpRow = new QWidget(this);
    auto* jumpLayout = row(m_jumpRow, 4);
    jumpLayout->addWidget(new SymbolView(QStringLiteral("arrow.triangle.branch"), 10, ThemeColor::blue, m_jumpRow));
    m_jump = identityLine(textFont(TextStyle::caption2), ThemeColor::blue, Qt::ElideMiddle, m_jumpRow);
    m_jump->setObjectName(QStringLiteral("jumpHost"));
    jumpLayout->addWidget(m_jump, 1);
    identity->addWidget(m_jumpRow);
    // Takes up spare height below, so the lines stay together at the top when the status column is
    // taller.
    identity->addStretch();

    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(6);
    m_pill = new StatusPill(this);
    statusColumn->addWidget(m_pill, 0, Qt::AlignRight);
    QFont updatedFont = textFont(TextStyle::caption2);
    m_updated = new DetailLabel(QString(), updatedFont, ThemeColor::tertiaryLabel, this);
    m_updated->setObjectName(QStringLiteral("updatedLine"));
    statusColumn->addWidget(m_updated, 0, Qt::AlignRight);
    m_error = new DetailLabel(QString(), textFont(TextStyle::caption2), ThemeColor::red, this);
    m_error->setObjectName(QStringLiteral("headerError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // At most two lines.
    m_error->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(m_error->font()).lineSpacing())));
    statusColumn->addWidget(m_error, 0, Qt::AlignRight);
    statusColumn->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The two columns were made without a parent; adding them here puts them and their widgets
    // under this header.
    layout->addLayout(identity);
    layout->addStretch();
    layout->addLayout(statusColumn);

    m_tick->setInterval(headerStatusTickMs);
    connect(m_tick, &QTimer::timeout, this, &DetailHeader::refresh);
    m_tick->start();
}

void DetailHeader::setServer(const Server& server)
{
    // A copy, so later changes to the server show only after another setServer(); the ticks keep
    // reading this one.
    m_server = server;
    refresh();
}

void DetailHeader::refresh()
{
    const std::optional<ServerGroup> group = m_model.groupForServer(m_server);
    // A hidden row keeps its old text, which does no harm because the text is set again whenever
    // the row is shown.
    m_groupRow->setVisible(group.has_value());
    if (group)
        m_group->setTextIfChanged(group->name);
    m_name->setTextIfChanged(m_server.name);
    m_address->setTextIfChanged(detail::sshTargetText(m_server));
    const std::optional<QString> jump = detail::jumpHostText(m_server);
    m_jumpRow->setVisible(jump.has_value());
    if (jump)
        m_jump->setTextIfChanged(*jump);

    // Read once, so that the status and the "Updated" text are worked out for the same moment and
    // cannot disagree.
    const QDateTime now = m_model.clock().wallNow();
    const auto sample = m_model.latestStats().constFind(m_server.id);
    const bool hasSample = sample != m_model.latestStats().constEnd();
    const auto error = m_model.connectionErrors().constFind(m_server.id);
    const bool hasError = error != m_model.connectionErrors().constEnd();
    // Without a sample the status gets no timestamp and has to be told from the error and the
    // polling interval alone.
    m_status = headerStatus(hasSample ? std::optional(sample->timestamp) : std::nullopt, hasError,
        m_server.pollingInterval, now);
    m_pill->setStatus(m_status.label, m_status.color);
    // Samples and errors are looked up independently: after a failed connection the age of the
    // last sample can stand above the error text.
    m_updated->setVisible(hasSample);
    if (hasSample) {
        m_updated->setTextIfChanged(QStringLiteral("Updated ") + abbreviatedRelativeTime(sample->timestamp, now));
        // A late sample takes the pill's colour, so the age stands out together with the status it
        // explains.
        m_updated->setColor(m_status.late ? m_status.color : ThemeColor::tertiaryLabel);
    }
    m_error->setVisible(hasError);
    if (hasError) {
        m_error->setTextIfChanged(*error);
        // As wide as the text, up to 280; a longer text wraps into lines of
        // about equal length rather than leaving a word alone on the last.
        m_error->setFixedWidth(balancedWrapWidth(*error, m_error->font(), 280));
    }
}
