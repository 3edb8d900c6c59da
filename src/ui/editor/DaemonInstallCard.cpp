/*
 * Offers a switch beside a badge and a short explanation, and copies each change of the switch
 * into the form before announcing it. The form's flag is read once, in the constructor, so
 * changing it elsewhere later does not move the switch.
 */
#include "ui/editor/DaemonInstallCard.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/ServerEditForm.h"
#include "ui/shell/Icons.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The box symbol on a circle of the accent colour at 0.15.
class SymbolBadge : public QWidget {
public:
    SymbolBadge()
    {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at each paint, so a repaint after a theme change needs no stored colour to be
        // renewed.
        const TarnelTheme& theme = TarnelThemeRoot::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(theme.accent, 0.15));
        painter.drawEllipse(QRectF(rect()));
        // The 16-point symbol is centred in the 38-point circle: (38 - 16) / 2 = 11.
        icons::paint(painter, QRectF(11, 11, 16, 16), QStringLiteral("shippingbox.fill"), theme.text(ThemeColor::accent));
    }
};

} // namespace

DaemonInstallCard::DaemonInstallCard(ServerEditForm& form, QWidget* parent)
    : SectionCard(Style::filled, parent)
    , m_form(form)
    , m_switch(new ToggleSwitch)
{
    setObjectName(QStringLiteral("daemonInstallCard"));
    using namespace editor_widgets;
    m_switch->setObjectName(QStringLiteral("installDaemon"));
    m_switch->setAccessibleName(editor_rules::daemonInstallTitle());
    // Set before toggled is connected, so showing the stored choice doesn't emit edited().
    m_switch->setChecked(form.installDaemon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(editor_rules::daemonInstallTitle(), TextStyle::body, false, QFont::Medium));
    QLabel* explanation = text(editor_rules::daemonInstallText(), TextStyle::caption, true);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(14);
    layout->addWidget(new SymbolBadge, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);

    // toggled also fires when code calls setChecked() with a new value, so moving the switch
    // through installSwitch() changes the form and emits edited() just as a click does.
    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.installDaemon = on;
        Q_EMIT edited();
    });
}
