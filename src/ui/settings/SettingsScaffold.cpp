/*
 * Builds the common frame of the settings panes from nested box layouts. A pane is a scroll area
 * whose content column holds the header and a separate form layout; sections and loose items go
 * into the form in call order, and a section passes its items on to its card. Child widgets are
 * created without a parent and are adopted when their layout is installed on a widget.
 */
#include "ui/settings/SettingsScaffold.h"

#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// The label comes back without a parent; the caller must put it in a layout or otherwise take
// ownership.
ThemedLabel* helpCaption(const QString& text)
{
    auto* label = new ThemedLabel(text, ThemeColor::tertiaryLabel, TextStyle::caption2);
    label->setWordWrap(true);
    return label;
}

SymbolTile::SymbolTile(const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    setFixedSize(34, 34);
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedShape(QRectF(rect()), 9), withOpacity(theme.accent, 0.1));
    // The 17 pixel symbol is centred in the 34 pixel tile: (34 - 17) / 2 gives the 8.5 offset.
    icons::paint(painter, QRectF(8.5, 8.5, 17, 17), m_symbol, theme.text(ThemeColor::accent));
}

PaneHeader::PaneHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_tile(new SymbolTile(symbol))
    , m_title(new ThemedLabel(title, ThemeColor::label))
    , m_subtitle(new ThemedLabel(subtitle, ThemeColor::secondaryLabel))
{
    setObjectName(QStringLiteral("paneHeader"));
    m_title->setObjectName(QStringLiteral("paneTitle"));
    m_title->setFont(sizedFont(18, QFont::DemiBold));
    m_subtitle->setObjectName(QStringLiteral("paneSubtitle"));
    m_subtitle->setFont(sizedFont(12));
    m_subtitle->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    // The stretch gives the texts all width the tile leaves, which is the width the subtitle wraps
    // to.
    row->addLayout(texts, 1);
}

SettingsSection::SettingsSection(const std::optional<QString>& header, const std::optional<QString>& footer,
    QWidget* parent)
    : QWidget(parent)
    , m_card(new SettingsCard)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    // Without a header no label is made, so the card starts at the top with no gap and header()
    // returns null. An empty but present string still makes a label and takes its space; the
    // footer works the same way.
    if (header) {
        m_header = new ThemedLabel(*header, ThemeColor::secondaryLabel);
        m_header->setObjectName(QStringLiteral("sectionHeader"));
        m_header->setFont(sizedFont(12, QFont::DemiBold));
        column->addWidget(m_header);
    }
    column->addWidget(m_card);
    if (footer) {
        m_footer = helpCaption(*footer);
        m_footer->setObjectName(QStringLiteral("sectionFooter"));
        column->addWidget(m_footer);
    }
}

// Items appear in the order of the calls, and the card's layout makes them children of the card.
void SettingsSection::addItem(QWidget* item)
{
    m_card->layout()->addWidget(item);
}

SettingsPane::SettingsPane(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent)
    : SteadyScrollArea(parent)
    , m_header(new PaneHeader(symbol, title, subtitle))
    , m_form(new QVBoxLayout)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width because the widget is resizable, so long texts wrap
    // instead of scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("paneContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    m_column->addWidget(m_header);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(16);
    m_column->addLayout(m_form);
    // Installed only once its layout is in place, as QScrollArea requires for the content to be
    // sized and shown properly.
    setWidget(content);
    // The window's background shows through.
    viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which switches the content's background filling on.
    content->setAutoFillBackground(false);
}

// The section is owned by the pane through the form layout; the returned pointer is for adding
// items, and sections() lists it from now on.
SettingsSection* SettingsPane::addSection(const std::optional<QString>& header, const std::optional<QString>& footer)
{
    auto* section = new SettingsSection(header, footer);
    m_form->addWidget(section);
    m_sections.append(section);
    return section;
}

// Shares the order and spacing of the sections but is not listed in sections().
void SettingsPane::addFormItem(QWidget* item)
{
    m_form->addWidget(item);
}

void SettingsPane::finish()
{
    m_column->addSpacing(1);
    // The stretch takes up spare height, so a short form stays at the top instead of spreading
    // out. It goes into the outer column, beneath the whole form.
    m_column->addStretch(1);
}

// The control is passed in ready-made and becomes a child of this row through the layout.
LabeledRow::LabeledRow(const QString& title, const std::optional<QString>& help, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_title(new ThemedLabel(title, ThemeColor::label))
{
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    if (help) {
        m_help = helpCaption(*help);
        texts->addWidget(m_help);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The texts take the spare width, which pushes the control to the trailing edge; the help
    // caption wraps before it reaches the control.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    row->addWidget(control, 0, Qt::AlignVCenter);
    // The title names the control to a screen reader.
    m_title->setBuddy(control);
}

// Only lays out the two parts; state and signals are reached through toggle().
HelperToggle::HelperToggle(const QString& title, const QString& help, QWidget* parent)
    : QWidget(parent)
    , m_toggle(new QCheckBox(title))
    , m_help(helpCaption(help))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_toggle);
    column->addWidget(m_help);
}
