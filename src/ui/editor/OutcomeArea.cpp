/*
 * Builds one panel with three stacked rows, for success, error and a changed host key, and shows
 * at most one of them. A new result enters through setOutcome, which stores it, sets the tint and
 * the label texts, hands the sentence to be spoken to m_spoken, switches the rows and ends in
 * applyTheme. That last step draws the icons, colours the texts and refits the error's height; it
 * also runs alone when the theme changes. The event filter refits the height once more when layout
 * changes the error's width. The trust button only emits trustRequested, and acting on it is left
 * to the owner.
 */
#include "ui/editor/OutcomeArea.h"

#include "ui/editor/EditorWidgets.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/SpokenResult.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A rounded panel (radius 8) in a theme colour at an opacity, or nothing.
class TintPanel : public QWidget {
public:
    // While this is empty nothing is painted, whatever opacity still holds from an earlier
    // outcome.
    std::optional<ThemeColor> tint;
    qreal opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!tint)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a theme change needs only an update() of the
        // panel, not a new tint.
        painter.setBrush(withOpacity(TarnelThemeRoot::current().color(*tint), opacity));
        painter.drawPath(roundedShape(QRectF(rect()), 8));
    }
};

// The fixed 18 by 18 box gives the icon its room before applyTheme sets a pixmap, so the text
// beside it does not shift.
QLabel* iconLabel()
{
    auto* label = plain_text::label();
    label->setFixedSize(18, 18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Wraps a row in a widget because a bare layout cannot be hidden. setLayout makes the holder the
// parent of the widgets already added, and the holder itself gets a parent when the panel's layout
// takes it.
QWidget* rowHolder(QHBoxLayout* layout)
{
    auto* holder = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(layout);
    return holder;
}

} // namespace

OutcomeArea::OutcomeArea(QWidget* parent)
    : QWidget(parent)
    , m_panel(new TintPanel)
    , m_successIcon(iconLabel())
    , m_successText(editor_widgets::text(QStringLiteral("Connected."), TextStyle::callout))
    , m_errorIcon(iconLabel())
    , m_errorText(editor_widgets::text(QString(), TextStyle::caption))
    , m_errorScroll(new QScrollArea)
    , m_hostKeyIcon(iconLabel())
    , m_hostKeyTitle(editor_widgets::text(QString(), TextStyle::callout, false, QFont::DemiBold))
    , m_hostKeyText(editor_widgets::text(test_outcome::hostKeyExplanation(), TextStyle::caption, true))
    , m_trust(new QPushButton(QStringLiteral("Trust new key")))
{
    setObjectName(QStringLiteral("outcomeArea"));
    m_panel->setObjectName(QStringLiteral("outcomePanel"));
    m_successText->setObjectName(QStringLiteral("connected"));
    editor_widgets::setTextColor(m_successText, ThemeColor::green);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    editor_widgets::setTextColor(m_errorText, ThemeColor::red);
    m_errorScroll->setWidget(m_errorText);
    // The label follows the viewport's width, so long errors wrap instead of running out of sight,
    // where the switched-off horizontal bar could not reach them.
    m_errorScroll->setWidgetResizable(true);
    m_errorScroll->setFrameShape(QFrame::NoFrame);
    m_errorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_errorScroll->installEventFilter(this);
    // Not a Tab stop of its own: there is nothing in it to act on.
    m_errorScroll->setFocusPolicy(Qt::NoFocus);
    m_errorScroll->viewport()->setAutoFillBackground(false);
    m_errorText->setAutoFillBackground(false);
    m_hostKeyTitle->setObjectName(QStringLiteral("hostKeyTitle"));
    m_hostKeyText->setWordWrap(true);
    m_trust->setObjectName(QStringLiteral("trustNewKey"));
    // In a dialog a focused auto-default button becomes the default one; without this, Enter could
    // move from the dialog's own default button to trusting a key.
    m_trust->setAutoDefault(false);
    setButtonProminent(m_trust);
    QFont small = m_trust->font();
    small.setPixelSize(textPixelSize(TextStyle::subheadline));
    m_trust->setFont(small);

    auto* success = new QHBoxLayout;
    success->setSpacing(8);
    success->addWidget(m_successIcon);
    success->addWidget(m_successText);
    success->addStretch(1);
    m_successRow = rowHolder(success);

    auto* error = new QHBoxLayout;
    error->setSpacing(10);
    error->addWidget(m_errorIcon, 0, Qt::AlignTop);
    error->addWidget(m_errorScroll, 1);
    m_errorRow = rowHolder(error);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_hostKeyTitle);
    texts->addWidget(m_hostKeyText);
    auto* hostKey = new QHBoxLayout;
    hostKey->setSpacing(10);
    hostKey->addWidget(m_hostKeyIcon, 0, Qt::AlignTop);
    hostKey->addLayout(texts, 1);
    hostKey->addSpacing(8);
    hostKey->addWidget(m_trust, 0, Qt::AlignVCenter);
    m_hostKeyRow = rowHolder(hostKey);

    auto* panelLayout = new QVBoxLayout(m_panel);
    // Margins are left to setOutcome, which sets them anew for each kind of outcome.
    panelLayout->setSpacing(0);
    panelLayout->addWidget(m_successRow);
    panelLayout->addWidget(m_errorRow);
    panelLayout->addWidget(m_hostKeyRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->addWidget(m_panel);

    // The result appears while the focus is on the button that started the
    // test (or comes back to it): the reader is told it there.
    m_spoken = new SpokenResult(m_panel);

    connect(m_trust, &QPushButton::clicked, this, &OutcomeArea::trustRequested);
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &OutcomeArea::applyTheme);
    // Must stay last: setOutcome uses the panel's layout, the three rows and m_spoken. It also
    // leaves the area hidden until there is a result.
    setOutcome(TestOutcome::none());
}

void OutcomeArea::setOutcome(const TestOutcome& outcome)
{
    m_outcome = outcome;
    // The member is declared as a plain QWidget; the cast holds because the constructor creates a
    // TintPanel and nothing replaces it.
    auto* panel = static_cast<TintPanel*>(m_panel);
    const bool framed = outcome.kind == TestOutcome::Kind::error || outcome.kind == TestOutcome::Kind::hostKeyChanged;
    panel->layout()->setContentsMargins(framed ? QMargins(12, 12, 12, 12) : QMargins());
    // Cleared first, so a success that follows an error does not keep the red panel.
    panel->tint.reset();
    if (outcome.kind == TestOutcome::Kind::error) {
        panel->tint = ThemeColor::red;
        panel->opacity = 0.08;
    } else if (outcome.kind == TestOutcome::Kind::hostKeyChanged) {
        panel->tint = ThemeColor::orange;
        panel->opacity = 0.1;
    }
    // Without the line break that ends ssh's output, which would show as an
    // empty line under the error.
    QString error = outcome.text;
    // Strips all trailing white space, not just one break: "Denied.\r\n" loses two characters, and
    // a text of spaces alone becomes empty. Only the label gets the shortened text; m_outcome
    // keeps the full one.
    while (!error.isEmpty() && error.back().isSpace())
        error.chop(1);
    // Both labels are filled before spokenText() is called below, since it reads the labels and
    // would otherwise return the previous result.
    m_errorText->setText(error);
    m_hostKeyTitle->setText(test_outcome::hostKeyTitle(outcome.change.hop));
    // Said before it shows: showing announces the panel with its result.
    m_spoken->say(spokenText());
    m_successRow->setVisible(outcome.kind == TestOutcome::Kind::success);
    m_errorRow->setVisible(outcome.kind == TestOutcome::Kind::error);
    m_hostKeyRow->setVisible(outcome.kind == TestOutcome::Kind::hostKeyChanged);
    setVisible(outcome.kind != TestOutcome::Kind::none);
    // Needed even when the theme is unchanged: a new error at the same width causes no width
    // change for the event filter to see, so its height is fitted from here.
    applyTheme();
}

// Reads the labels rather than the outcome, so what is heard matches what is shown, including the
// trimmed error. It relies on setOutcome having filled them for the current m_outcome.
QString OutcomeArea::spokenText() const
{
    switch (m_outcome.kind) {
    case TestOutcome::Kind::none: return {};
    case TestOutcome::Kind::success: return m_successText->text();
    case TestOutcome::Kind::error: return m_errorText->text();
    case TestOutcome::Kind::hostKeyChanged: return m_hostKeyTitle->text() + QStringLiteral(". ") + m_hostKeyText->text();
    }
    return {};
}

void OutcomeArea::setTrustEnabled(bool enabled)
{
    m_trust->setEnabled(enabled);
}

// The icons are finished bitmaps in one colour and one pixel ratio, so they have to be drawn again
// for a new theme; each new outcome also picks up the current ratio.
void OutcomeArea::applyTheme()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const qreal ratio = devicePixelRatioF();
    m_successIcon->setPixmap(icons::pixmap(QStringLiteral("checkmark.circle.fill"), 16, theme.text(ThemeColor::green), ratio));
    m_errorIcon->setPixmap(icons::pixmap(QStringLiteral("xmark.octagon.fill"), 16, theme.text(ThemeColor::red), ratio));
    m_hostKeyIcon->setPixmap(
        icons::pixmap(QStringLiteral("exclamationmark.shield.fill"), 16, theme.text(ThemeColor::orange), ratio));
    editor_widgets::applyThemeColors(this);
    fitErrorHeight();
    m_panel->update();
}

// Comparing widths keeps this from feeding itself: fitErrorHeight changes only the height, and the
// resize that follows has the same width and is passed over. The type is tested before the cast,
// and the event always goes on to the base class.
bool OutcomeArea::eventFilter(QObject* watched, QEvent* event)
{
    // The width the layout gives the error is known only once it is laid out.
    if (watched == m_errorScroll && event->type() == QEvent::Resize
        && static_cast<QResizeEvent*>(event)->oldSize().width() != m_errorScroll->width())
        fitErrorHeight();
    return QWidget::eventFilter(watched, event);
}

void OutcomeArea::fitErrorHeight()
{
    // An error takes the height of its text at the area's whole width, with
    // no scroll bar; one longer than 70 points scrolls in those 70.
    const int needed = std::max(0, m_errorText->heightForWidth(m_errorScroll->width())); // -1 without a text
    // The limit itself still fits: 70 gives a height of 70 without a bar, while 71 gives the same
    // height with a bar when needed.
    const bool fits = needed <= maxErrorHeight;
    // With the bar off, a fitting text keeps the full width it was measured at; a bar would narrow
    // it and could wrap it onto more lines.
    m_errorScroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_errorScroll->setFixedHeight(fits ? needed : maxErrorHeight);
}
