/*
 * Builds the form's connection section and keeps it in step with the form. An edited name is
 * written to the form here, while the other values are handed as pointers to the login rows, whose
 * signals the card passes on. refresh() goes the other way, from the form to the widgets, and ends
 * the constructor so that the first display already matches the form.
 */
#include "ui/editor/ConnectionCard.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/ServerEditForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The card keeps a reference to the form and hands out pointers into it, so the form must outlive
// the card and stay at its address.
ConnectionCard::ConnectionCard(ServerEditForm& form, const QString& sshFolder, const QString& homeFolder, QWidget* parent)
    : SectionCard(Style::filled, parent)
    , m_form(form)
    , m_name(editor_widgets::lineField(QStringLiteral("name"), QStringLiteral("Production web")))
    , m_login(new LoginRows({ &form.server.hostname, &form.server.port, &form.server.username, &form.usePassword,
                                &form.sshPassword, &form.sshKeyPath },
          QString(), QString(), QStringLiteral("server.example.com"), sshFolder, homeFolder, this))
{
    setObjectName(QStringLiteral("connectionCard"));
    using namespace editor_widgets;
    // Sized to its labels, the longest of which is "Password".
    const int labelWidth = labelColumnWidth({ QStringLiteral("Name"), QStringLiteral("Host"), QStringLiteral("User"),
                                                QStringLiteral("Auth"), QStringLiteral("Password"), QStringLiteral("Key") },
        editor_rules::connectionLabelWidth);

    // setText() doesn't emit textEdited, so showing the stored name never counts as an edit.
    m_name->setText(form.server.name);
    m_login->showValues();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(10);
    layout->addWidget(text(QStringLiteral("Connection"), TextStyle::headline));

    QHBoxLayout* nameRow = row(QStringLiteral("Name"), labelWidth, m_name);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);

    m_login->addTo(layout, labelWidth);

    m_keyCaption = captionRow(editor_rules::keyCaption(), labelWidth);
    m_keyCaption->setObjectName(QStringLiteral("keyCaption"));
    layout->addWidget(m_keyCaption);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.server.name = text;
        Q_EMIT edited();
    });
    // Connected ahead of edited(), so for one change listeners get connectionEdited() first.
    connect(m_login, &LoginRows::edited, this, &ConnectionCard::connectionEdited);
    connect(m_login, &LoginRows::edited, this, &ConnectionCard::edited);
    connect(m_login, &LoginRows::askAgainRequested, this, &ConnectionCard::askAgainRequested);
    refresh();
}

void ConnectionCard::refresh()
{
    m_login->showSavedPassword(m_form.targetSavedPassword());
    m_keyCaption->setVisible(!m_form.usePassword);
    // The path is set only when it differs, so a refresh leaves the picker untouched while it
    // already shows the form's key.
    if (keyPicker()->path() != m_form.sshKeyPath)
        keyPicker()->setPath(m_form.sshKeyPath);
}
