#include "ui/editor/ConnectionCard.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/ServerEditForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit* field(const QString& objectName, const QString& placeholder = QString())
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return edit;
}

// A row as a widget of its own, so that it can be hidden whole.
QWidget* rowWidget(QHBoxLayout* layout)
{
    auto* holder = new QWidget;
    holder->setLayout(layout);
    return holder;
}

} // namespace

ConnectionCard::ConnectionCard(ServerEditForm& form, const QString& sshFolder, const QString& homeFolder, QWidget* parent)
    : SectionCard(Style::filled, parent)
    , m_form(form)
    , m_name(field(QStringLiteral("name"), QStringLiteral("Production web")))
    , m_host(field(QStringLiteral("host"), QStringLiteral("server.example.com")))
    , m_port(field(QStringLiteral("port")))
    , m_user(field(QStringLiteral("user")))
    , m_auth(new SegmentedButtons({ QStringLiteral("SSH Key"), QStringLiteral("Password") }))
    , m_password(field(QStringLiteral("password")))
    , m_keyPicker(new KeyPicker(sshFolder, homeFolder))
{
    setObjectName(QStringLiteral("connectionCard"));
    using namespace editor_widgets;
    const int labelWidth = editor_rules::connectionLabelWidth;
    const QLocale locale;

    m_name->setText(form.server.name);
    m_host->setText(form.server.hostname);
    m_port->setText(editor_rules::portText(form.server.port, locale));
    m_port->setFixedWidth(60);
    m_user->setText(form.server.username);
    m_auth->setObjectName(QStringLiteral("authButtons"));
    m_auth->setFixedWidth(220);
    m_auth->setCurrentIndex(form.usePassword ? 1 : 0);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("SSH login password"));
    m_keyPicker->setObjectName(QStringLiteral("keyPicker"));
    m_keyPicker->setPath(form.sshKeyPath);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(10);
    layout->addWidget(text(QStringLiteral("Connection"), TextStyle::headline));

    QHBoxLayout* nameRow = row(QStringLiteral("Name"), labelWidth);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);

    QHBoxLayout* hostRow = row(QStringLiteral("Host"), labelWidth);
    hostRow->addWidget(m_host, 1);
    hostRow->addWidget(text(QStringLiteral("Port"), TextStyle::body));
    hostRow->addWidget(m_port);
    layout->addLayout(hostRow);

    QHBoxLayout* userRow = row(QStringLiteral("User"), labelWidth);
    userRow->addWidget(m_user, 1);
    layout->addLayout(userRow);

    QHBoxLayout* authRow = row(QStringLiteral("Auth"), labelWidth);
    authRow->addWidget(m_auth);
    authRow->addStretch(1);
    layout->addLayout(authRow);

    QHBoxLayout* passwordRow = row(QStringLiteral("Password"), labelWidth);
    passwordRow->addWidget(m_password, 1);
    m_passwordRow = rowWidget(passwordRow);
    layout->addWidget(m_passwordRow);

    QHBoxLayout* keyRow = row(QStringLiteral("Key"), labelWidth);
    keyRow->addWidget(m_keyPicker, 1);
    m_keyRow = rowWidget(keyRow);
    layout->addWidget(m_keyRow);

    m_keyCaption = captionRow(editor_rules::keyCaption(), labelWidth);
    m_keyCaption->setObjectName(QStringLiteral("keyCaption"));
    layout->addWidget(m_keyCaption);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.server.name = text;
        Q_EMIT edited();
    });
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.server.hostname = text;
        Q_EMIT edited();
    });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<qint64> port = editor_rules::parsedPort(text, QLocale())) {
            m_form.server.port = *port;
            Q_EMIT edited();
        }
    });
    // Text that is no port shows the stored one again once the field is left.
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        m_port->setText(editor_rules::portText(m_form.server.port, QLocale()));
    });
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.server.username = text;
        Q_EMIT edited();
    });
    connect(m_auth, &SegmentedButtons::chosen, this, [this](int index) {
        m_form.usePassword = index == 1;
        Q_EMIT edited();
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.sshPassword = text;
        Q_EMIT edited();
    });
    connect(m_keyPicker, &KeyPicker::pathChosen, this, [this](const QString& path) {
        m_form.sshKeyPath = path;
        Q_EMIT edited();
    });
    refresh();
}

void ConnectionCard::refresh()
{
    m_auth->setCurrentIndex(m_form.usePassword ? 1 : 0);
    m_passwordRow->setVisible(m_form.usePassword);
    m_keyRow->setVisible(!m_form.usePassword);
    m_keyCaption->setVisible(!m_form.usePassword);
    m_password->setPlaceholderText(editor_rules::passwordPlaceholder(m_form.matchingSavedPasswords().target.has_value()));
    if (m_keyPicker->path() != m_form.sshKeyPath)
        m_keyPicker->setPath(m_form.sshKeyPath);
}
