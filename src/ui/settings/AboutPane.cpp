/*
 * Builds the About tab: the icon on the left and the name, version and tagline beside it, all one
 * item of a single section. The version comes from the TARNEL_VERSION macro by way of
 * appVersionString, which other code can call without making the pane.
 */
#include "ui/settings/AboutPane.h"
#include "ui/shell/PlainText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#ifndef TARNEL_VERSION
// Keeps the file compiling when the build sets no version. A value from the build must be a string
// literal, quotes included, because QStringLiteral takes nothing else.
#define TARNEL_VERSION ""
#endif

QString appVersionText(const QString& compiledIn)
{
    return compiledIn.isEmpty() ? QStringLiteral("1.0.0") : compiledIn;
}

QString appVersionString()
{
    return appVersionText(QStringLiteral(TARNEL_VERSION));
}

QIcon appIcon()
{
    return QIcon(QStringLiteral(":/app/tarnel.svg"));
}

AboutPane::AboutPane(QWidget* parent)
    : SettingsPane(QStringLiteral("info.circle.fill"), QStringLiteral("About"),
          QStringLiteral("A thoughtful VPS monitor for Linux."), parent)
    , m_icon(plain_text::label())
    , m_version(new ThemedLabel(QStringLiteral("Version ") + appVersionString(), ThemeColor::secondaryLabel))
{
    setObjectName(QStringLiteral("aboutPane"));
    m_icon->setObjectName(QStringLiteral("appIcon"));
    m_icon->setFixedSize(64, 64);
    // At a device pixel ratio of 2 this asks for 128 by 128 device pixels, which fill the 64 by 64
    // label sharply.
    renderIcon();
    auto* name = new ThemedLabel(QStringLiteral("Tarnel"), ThemeColor::label);
    name->setObjectName(QStringLiteral("appName"));
    name->setFont(sizedFont(22, QFont::DemiBold));
    m_version->setObjectName(QStringLiteral("appVersion"));
    m_version->setFont(monospacedFont(12));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* tagline = new ThemedLabel(QStringLiteral("Your servers, at a glance."), ThemeColor::secondaryLabel);
    tagline->setObjectName(QStringLiteral("appTagline"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(name);
    texts->addWidget(m_version);
    texts->addWidget(tagline);
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // Stretch 0 against 1 gives all spare width to the texts.
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    addSection(QStringLiteral("Tarnel"))->addItem(item);
    finish();
}

void AboutPane::renderIcon()
{
    // Drawn at the frame's size whatever sizes the icon comes in.
    m_icon->setPixmap(appIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
}
