/*
 * Lays out a header and, under it, either the update form or a sentence saying why there is none.
 * The choice is made once, in the constructor, so exactly one of m_body and m_unavailable is set
 * for the pane's lifetime. Fonts and spacing are fixed there too, while applyColors holds what
 * depends on the theme and runs again at each theme change.
 */
#include "ui/shell/UpdatesPane.h"

#include "ui/shell/Icons.h"
#include "ui/shell/LabelColor.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/UpdatesPaneBody.h"
#include "ui/shell/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 32;

} // namespace

UpdatesPane::UpdatesPane(Updater* updater, QWidget* parent)
    : QWidget(parent)
    , m_symbol(plain_text::label())
    , m_title(plain_text::label(QStringLiteral("Updates")))
    , m_subtitle(plain_text::label(QStringLiteral("Keep Tarnel up to date over the air.")))
{
    setObjectName(QStringLiteral("updatesPane"));
    m_title->setObjectName(QStringLiteral("paneTitle"));
    m_symbol->setObjectName(QStringLiteral("paneSymbol"));
    m_title->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    m_subtitle->setFont(textFont(TextStyle::callout));
    m_symbol->setFixedSize(symbolSize, symbolSize);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    header->addLayout(texts, 1);
    // The cards below draw inside their shadow room; the header and the text
    // without an updater line up with the cards' drawn edges.
    const QMargins shadow = panelShadowMargins();
    header->setContentsMargins(shadow.left(), 0, shadow.right(), 0);

    auto* column = new QVBoxLayout(this);
    // The shadow room is taken off the outer margin because the cards add it back. With a shadow
    // of 10 the column starts at 14 and a card's drawn edge lies at 14 + 10 = 24; the header
    // reaches the same 24 through its own margin.
    column->setContentsMargins(24 - shadow.left(), 20, 24 - shadow.right(), 20);
    column->setSpacing(18);
    column->addLayout(header);
    if (updater) {
        // The body keeps a reference to the updater, so the updater must outlive the pane.
        m_body = new UpdatesPaneBody(*updater);
        column->addWidget(m_body);
    } else {
        m_unavailable = plain_text::label(QStringLiteral("This copy of Tarnel has no update feed: install newer versions the way you installed this one."));
        m_unavailable->setObjectName(QStringLiteral("updateControllerUnavailable"));
        m_unavailable->setFont(textFont(TextStyle::body));
        m_unavailable->setWordWrap(true);
        m_unavailable->setContentsMargins(shadow.left(), 0, shadow.right(), 0);
        column->addWidget(m_unavailable);
    }
    // Takes up the spare height, so the content stays at the top of a tall pane.
    column->addStretch();

    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &UpdatesPane::applyColors);
    // Needed even without a theme root to connect to: the symbol has no pixmap until this first
    // call.
    applyColors();
}

void UpdatesPane::applyColors()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // The accent colour is drawn into the pixmap, so a theme change needs a new one. It is
    // rendered for the screen's pixel ratio at the time of the call.
    m_symbol->setPixmap(icons::pixmap(QStringLiteral("arrow.down.circle.fill"), symbolSize, theme.text(ThemeColor::accent),
        devicePixelRatioF()));
    setLabelColor(m_subtitle, theme.color(ThemeColor::secondaryLabel));
    if (m_unavailable)
        setLabelColor(m_unavailable, theme.color(ThemeColor::secondaryLabel));
}
