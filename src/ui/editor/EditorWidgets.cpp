/*
 * Paints the form's cards and switches and builds its labels, rows and fields in shared styles.
 * Paint code reads the theme each time, but palettes and text colours are stored in the widgets
 * and must be set again when the theme changes. A card renews its field colour on the theme root's
 * signal, while text colours are remembered in a property that applyThemeColors() looks up. Rows
 * and captions are returned without a parent, for the caller to place in a layout.
 */
#include "ui/editor/EditorWidgets.h"

#include "ui/shell/Panels.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/LabelColor.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds a ThemeColor as an int: the colour's role rather than its value, so it can be looked up
// afresh in another theme.
const char* const textColorProperty = "tarnelTextColor";

} // namespace

// --- SectionCard -------------------------------------------------------------

SectionCard::SectionCard(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    // Maximum makes the size hint the card's greatest height, so spare height in a layout doesn't
    // stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    applyFieldColor();
    // Without a theme root there is no signal to follow, and the card keeps the colour just
    // applied.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &SectionCard::applyFieldColor);
}

void SectionCard::applyFieldColor()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // Child widgets inherit the card's palette, so changing Base here recolours the text fields
    // inside without touching each one. The other colours are kept.
    QPalette fields = palette();
    const bool onCardColor = m_style == Style::filled && theme.isDark();
    fields.setColor(QPalette::Base, theme.color(onCardColor ? ThemeColor::window : ThemeColor::controlBackground));
    setPalette(fields);
}

void SectionCard::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.chartSurface);
        painter.drawPath(roundedShape(QRectF(rect()), cornerRadius));
    } else {
        painter.setPen(QPen(theme.color(ThemeColor::red), 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the 1-point line lies wholly inside the widget instead
        // of being half clipped.
        painter.drawPath(roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    }
}

// --- ToggleSwitch ------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    // A QAbstractButton isn't checkable by default; without this a click would never emit toggled.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // A 32 x 18 track with room around it for the focus ring.
    return QSize(32 + 2 * focusRoom, 18 + 2 * focusRoom);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // At the size hint of 38 x 24 this leaves the 32 x 18 track, with a radius of 9.
    const QRectF track = QRectF(rect()).adjusted(focusRoom, focusRoom, -focusRoom, -focusRoom);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? theme.accent : blendOver(theme.color(ThemeColor::tertiaryLabel), theme.color(ThemeColor::window)));
    painter.drawRoundedRect(track, radius, radius);
    // Leaves a gap of 2 around the knob. In an 18-point track it is 14 wide and starts 2 from the
    // left when off, or 32 - 2 - 14 = 16 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(palette().color(QPalette::HighlightedText));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // The ring shows keyboard focus, apart from the track so that it shows
    // on the accent of a switch that is on.
    QStyleOption state;
    // initFrom() carries over the window's mark that focus was moved by keyboard. hasFocus() alone
    // would also ring a switch in a window used only with the mouse.
    state.initFrom(this);
    if (hasFocus() && state.state & QStyle::State_KeyboardFocusChange) {
        // The 2-point pen centred 1 inside the edge covers 0 to 2, which leaves 1 point free
        // before the track begins at focusRoom.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setOpacity(1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

// --- ListingComboBox ---------------------------------------------------------

void ListingComboBox::showPopup()
{
    // Runs before the base class opens the list, so the new items are the ones shown. An unset
    // function is skipped because calling an empty std::function throws.
    if (beforePopup)
        beforePopup();
    QComboBox::showPopup();
}

// --- Helpers -----------------------------------------------------------------

namespace editor_widgets {

QLineEdit* lineField(const QString& objectName, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return edit;
}

QLabel* text(const QString& text, TextStyle style, bool secondary, std::optional<QFont::Weight> weight)
{
    auto* label = plain_text::label(text);
    label->setFont(textFont(style, weight));
    // Only a secondary label records its colour here, so applyThemeColors() passes over a primary
    // one unless setTextColor() is called for it.
    if (secondary)
        setTextColor(label, ThemeColor::secondaryLabel);
    return label;
}

int labelColumnWidth(const QStringList& labels, int minimum)
{
    // Must be the font rowLabel() uses, or the measured width wouldn't fit the labels.
    const QFontMetrics metrics(textFont(TextStyle::body));
    int widest = minimum;
    for (const QString& label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label) + 1);
    return widest;
}

QLabel* rowLabel(const QString& text, int width)
{
    auto* label = plain_text::label(text);
    label->setFont(textFont(TextStyle::body));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QHBoxLayout* row(const QString& label, int labelWidth, QWidget* field, const QString& spokenName)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = rowLabel(label, labelWidth);
    nameThrough(name, field, spokenName);
    layout->addWidget(name);
    return layout;
}

void nameThrough(QLabel* label, QWidget* field, const QString& spokenName)
{
    label->setBuddy(field);
    // Without a spoken name the buddy link still stands, and existing accessible names stay as
    // they are.
    if (spokenName.isEmpty())
        return;
    // A screen reader may speak the label that names a field rather than the
    // field's own name: both say the same.
    label->setAccessibleName(spokenName);
    field->setAccessibleName(spokenName);
}

QWidget* captionRow(const QString& caption, int labelWidth)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    // The 8 must match the spacing in row(): with a label column of 110, both field and caption
    // start at 118.
    layout->setContentsMargins(labelWidth + 8, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* label = text(caption, TextStyle::caption, true);
    label->setWordWrap(true);
    layout->addWidget(label, 1, Qt::AlignTop);
    return holder;
}

QLabel* sectionHeading(const QString& heading)
{
    QLabel* label = text(heading.toUpper(), TextStyle::subheadline, true, QFont::DemiBold);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    return label;
}

QWidget* switchRow(ToggleSwitch* toggle, const QString& title, const QString& caption)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The layout belongs to holder, so adding the switch makes holder its parent and the switch is
    // deleted with the row.
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = text(title, TextStyle::body, false, QFont::Medium);
    QLabel* captionLabel = text(caption, TextStyle::caption, true);
    captionLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(captionLabel);
    layout->addLayout(texts, 1);
    // The title is no buddy of the switch, so the switch needs the name itself.
    toggle->setAccessibleName(title);
    return holder;
}

void setTextColor(QWidget* widget, ThemeColor color)
{
    // Lets applyThemeColors() find the widget again; a colour set through setThemeTextColor()
    // alone would be passed over there.
    widget->setProperty(textColorProperty, int(color));
    setThemeTextColor(widget, color);
}

void applyThemeColors(QWidget* root)
{
    // Searches all levels below root but leaves out root itself.
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QVariant color = widget->property(textColorProperty);
        // A widget without the property gives an invalid value. Unchecked, it would convert to 0
        // and colour text that never asked for it.
        if (color.isValid())
            setTextColor(widget, ThemeColor(color.toInt()));
    }
}

} // namespace editor_widgets
