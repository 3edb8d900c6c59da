/*
 * Lays out the removal controls and turns a press of the button into removeRequested; it removes
 * nothing itself. The owner reads the checkbox through removeRemoteData and reports back through
 * setRemoving and setError. Those two are independent: ending the spinner leaves a message in
 * place, and setting a message leaves the controls as they are.
 */
#include "ui/editor/RemovalCard.h"

#include "ui/shell/BusyIndicator.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/TarnelStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RemovalCard::RemovalCard(QWidget* parent)
    : SectionCard(Style::outlinedRed, parent)
    , m_remoteData(new QCheckBox(QStringLiteral("Also remove the remote daemon and all its collected metrics")))
    , m_error(editor_widgets::text(QString(), TextStyle::callout))
    , m_remove(new QPushButton(QStringLiteral("Remove Server…")))
    , m_spinner(new BusyIndicator(14))
{
    using namespace editor_widgets;
    setObjectName(QStringLiteral("removalCard"));
    m_remoteData->setObjectName(QStringLiteral("removeRemoteData"));
    m_error->setObjectName(QStringLiteral("removalError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_error, ThemeColor::red);
    m_error->hide();
    // Not kept in a member: setError addresses it later by passing the same label to
    // SpokenResult::sayIn.
    new SpokenResult(m_error);
    m_remove->setObjectName(QStringLiteral("removeServer"));
    // Keeps Enter from starting a removal just because the focus made this the dialog's default
    // button.
    m_remove->setAutoDefault(false);
    setButtonDestructive(m_remove);
    m_spinner->setObjectName(QStringLiteral("removing"));
    m_spinner->hide();

    QLabel* title = text(QStringLiteral("Remove Server"), TextStyle::headline);
    setTextColor(title, ThemeColor::red);
    QLabel* explanation = text(QStringLiteral("Permanently remove this server, its history and alerts from Tarnel."),
        TextStyle::callout);
    // Without wrapping, the sentence's full length would become the card's minimum width.
    explanation->setWordWrap(true);
    QLabel* caption = text(QStringLiteral("Leave this unchecked to remove an unreachable server locally. Remote cleanup "
                                          "requires SSH access and may ask for your sudo password."),
        TextStyle::caption, true);
    caption->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_remove);
    buttons->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // Takes the spare width, so the button stays at the left and does not move when the spinner
    // appears.
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(m_remoteData);
    layout->addWidget(caption);
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    connect(m_remove, &QPushButton::clicked, this, &RemovalCard::removeRequested);
}

// Disabling the checkbox keeps its tick, so the answer stays the user's choice while a removal
// runs.
bool RemovalCard::removeRemoteData() const
{
    return m_remoteData->isChecked();
}

// The spinner follows removing alone. The button and the checkbox have their own flags because the
// dialog derives them from a running connection test as well.
void RemovalCard::setRemoving(bool removing, bool enableButton, bool enableToggle)
{
    m_spinner->setVisible(removing);
    m_remove->setEnabled(enableButton);
    m_remoteData->setEnabled(enableToggle);
}

// Absent and empty differ: absent hides the label and clears the old text, while a present but
// empty string leaves an empty label showing. The dialog passes its stored error on every refresh,
// so the same value can arrive repeatedly.
void RemovalCard::setError(const std::optional<QString>& text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
    SpokenResult::sayIn(m_error, text.value_or(QString()));
}
