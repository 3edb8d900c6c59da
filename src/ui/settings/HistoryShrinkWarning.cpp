/*
 * Shows a waiting shrink of the history setting as a tinted card and passes on the user's answer,
 * without deciding or applying anything itself. The owner fills the card through setTexts and
 * calls announce when the warning should be spoken; neither call triggers the other. A click on
 * either button leaves as a plain signal, and the owner is expected to act on it. When the card
 * itself is hidden, it clears what it announced.
 */
#include "ui/settings/HistoryShrinkWarning.h"

#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/Panels.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// The labels and buttons are made without a parent; installing the outermost layout on this widget
// hands them to it, so they are deleted with it.
HistoryShrinkWarning::HistoryShrinkWarning(QWidget* parent)
    : QWidget(parent)
    , m_title(new ThemedLabel(QString(), ThemeColor::label))
    , m_warning(new ThemedLabel(QString(), ThemeColor::label))
    , m_revert(new QPushButton)
    , m_confirm(new QPushButton)
{
    setObjectName(QStringLiteral("historyShrinkWarning"));
    m_title->setObjectName(QStringLiteral("historyShrinkTitle"));
    m_title->setFont(sizedFont(13, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_warning->setObjectName(QStringLiteral("historyShrinkText"));
    m_warning->setFont(sizedFont(12));
    m_warning->setWordWrap(true);
    m_revert->setObjectName(QStringLiteral("historyRevert"));
    m_confirm->setObjectName(QStringLiteral("historyConfirmShrink"));
    setButtonProminent(m_confirm);
    connect(m_revert, &QPushButton::clicked, this, &HistoryShrinkWarning::revertRequested);
    connect(m_confirm, &QPushButton::clicked, this, &HistoryShrinkWarning::confirmRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_revert);
    buttons->addWidget(m_confirm);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(m_title);
    texts->addWidget(m_warning);
    texts->addLayout(buttons);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle"), 18, ThemeColor::orange), 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    new SpokenResult(this);
}

void HistoryShrinkWarning::setTexts(const QString& title, const QString& warning, const QString& revertTitle,
    const QString& confirmTitle)
{
    m_title->setText(title);
    m_warning->setText(warning);
    m_revert->setText(revertTitle);
    m_confirm->setText(confirmTitle);
}

void HistoryShrinkWarning::announce(const QString& text)
{
    setAccessibleDescription(text);
    SpokenResult::sayIn(this, text);
}

// isVisibleTo ignores hidden ancestors: it stays true when only the surrounding window or pane
// disappears, and the spoken text is then kept. It turns false when this widget itself was hidden.
void HistoryShrinkWarning::hideEvent(QHideEvent* event)
{
    // Gone with the shrink it held back (reverted or confirmed).
    if (!parentWidget() || !isVisibleTo(parentWidget()))
        SpokenResult::sayIn(this, {});
    QWidget::hideEvent(event);
}

void HistoryShrinkWarning::paintEvent(QPaintEvent*)
{
    const QColor orange = TarnelThemeRoot::current().color(ThemeColor::orange);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-unit pen is centred on its path, so half of it falls outside. With the inset, a 100-wide
    // card is outlined from 0.5 to 99.5 and the stroke stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(withOpacity(orange, 0.08));
    painter.setPen(QPen(withOpacity(orange, 0.4), 1));
    painter.drawPath(roundedShape(box, 10));
}
