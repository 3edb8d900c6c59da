/*
 * Shows a snippet beside a button that copies it and confirms with a check mark. A press fills the
 * clipboard, enters the copied state and schedules the way back. The constructor, the timer and
 * palette changes all set the symbol through setCopied, so flag and icon stay in step.
 */
#include "ui/settings/CopyableSnippet.h"

#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

CopyableSnippet::CopyableSnippet(const QString& text, const QString& copyName, QWidget* parent)
    : QFrame(parent)
    , m_text(text)
    , m_label(new ThemedLabel(text, ThemeColor::label))
    , m_button(new QToolButton)
{
    setObjectName(QStringLiteral("copyableSnippet"));
    m_label->setObjectName(QStringLiteral("snippetText"));
    m_label->setFont(monospacedFont(textPixelSize(TextStyle::caption)));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_button->setObjectName(QStringLiteral("copySnippet"));
    m_button->setAutoRaise(true);
    m_button->setToolTip(QStringLiteral("Copy"));
    m_button->setAccessibleName(copyName);
    m_button->setIconSize(QSize(11, 11));
    connect(m_button, &QToolButton::clicked, this, &CopyableSnippet::copy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(m_label, 1, Qt::AlignTop);
    row->addWidget(m_button, 0, Qt::AlignTop);
    setCopied(false);
}

void CopyableSnippet::copy()
{
    QGuiApplication::clipboard()->setText(m_text, QClipboard::Clipboard);
    setCopied(true);
    QPointer<CopyableSnippet> self(this);
    // With presses at 0 and 800 ms the mark goes at 1200 ms, and the second timer finds it gone at
    // 2000 ms. The timer has this widget as its context, so it does not fire once the widget is
    // destroyed.
    QTimer::singleShot(confirmationMilliseconds, this, [self] {
        if (self)
            self->setCopied(false);
    });
}

void CopyableSnippet::setCopied(bool copied)
{
    m_copied = copied;
    m_button->setIcon(icons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
        TarnelThemeRoot::current().color(ThemeColor::secondaryLabel)));
    // Repeats the icon's name as a property, so the symbol on show can be read from outside.
    m_button->setProperty("symbol", copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

void CopyableSnippet::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The icon was coloured when it was made, so a new palette needs a new one; passing the
    // current flag keeps a running confirmation.
    if (event->type() == QEvent::PaletteChange)
        setCopied(m_copied);
}

void CopyableSnippet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedShape(QRectF(rect()), 6),
        withOpacity(TarnelThemeRoot::current().color(ThemeColor::tertiaryLabel), 0.3));
}
