#include "ui/editor/JumpHostTab.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/ServerEditForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// A menu that lists its items again each time it opens.
class CopyFromComboBox : public QComboBox {
public:
    std::function<void()> beforePopup;

    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

QLineEdit* field(const QString& objectName, const QString& placeholder = QString())
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QWidget* rowWidget(QHBoxLayout* layout)
{
    auto* holder = new QWidget;
    holder->setLayout(layout);
    return holder;
}

} // namespace

JumpHostTab::JumpHostTab(ServerEditForm& form, std::function<QList<Server>()> servers, const QString& sshFolder,
    const QString& homeFolder, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_servers(std::move(servers))
    , m_use(new ToggleSwitch)
    , m_rows(new QWidget)
    , m_copyFrom(new CopyFromComboBox)
    , m_host(field(QStringLiteral("jumpHost"), QStringLiteral("bastion.example.com")))
    , m_port(field(QStringLiteral("jumpPort")))
    , m_user(field(QStringLiteral("jumpUser")))
    , m_auth(new SegmentedButtons({ QStringLiteral("SSH Key"), QStringLiteral("Password") }))
    , m_password(field(QStringLiteral("jumpPassword")))
    , m_keyPicker(new KeyPicker(sshFolder, homeFolder))
{
    setObjectName(QStringLiteral("jumpHostTab"));
    using namespace editor_widgets;
    const int labelWidth = editor_rules::advancedLabelWidth;
    static_cast<CopyFromComboBox*>(m_copyFrom)->beforePopup = [this] { refreshCopyMenu(); };
    m_use->setObjectName(QStringLiteral("useJumpHost"));
    m_use->setAccessibleName(QStringLiteral("Connect through a jump host"));
    m_use->setChecked(form.useJumpHost);
    m_copyFrom->setObjectName(QStringLiteral("copyFrom"));
    m_copyFrom->setMinimumWidth(160);
    m_port->setFixedWidth(60);
    m_auth->setObjectName(QStringLiteral("jumpAuthButtons"));
    m_auth->setFixedWidth(220);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("SSH login password"));
    m_keyPicker->setObjectName(QStringLiteral("jumpKeyPicker"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* intro = text(QStringLiteral("If this server can only be reached through another machine first (a \"jump "
                                        "host\" or bastion), set that up here."),
        TextStyle::callout, true);
    intro->setWordWrap(true);
    intro->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(intro);
    auto* useRow = new QHBoxLayout;
    useRow->setSpacing(12);
    useRow->addWidget(m_use);
    useRow->addWidget(text(QStringLiteral("Connect through a jump host"), TextStyle::body));
    useRow->addStretch(1);
    layout->addLayout(useRow);
    layout->addWidget(m_rows);

    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    QHBoxLayout* copyRow = row(QStringLiteral("Copy from"), labelWidth);
    copyRow->addWidget(m_copyFrom);
    copyRow->addStretch(1);
    rows->addLayout(copyRow);
    QHBoxLayout* hostRow = row(QStringLiteral("Host"), labelWidth);
    hostRow->addWidget(m_host, 1);
    hostRow->addWidget(text(QStringLiteral("Port"), TextStyle::body));
    hostRow->addWidget(m_port);
    rows->addLayout(hostRow);
    QHBoxLayout* userRow = row(QStringLiteral("User"), labelWidth);
    userRow->addWidget(m_user, 1);
    rows->addLayout(userRow);
    QHBoxLayout* authRow = row(QStringLiteral("Auth"), labelWidth);
    authRow->addWidget(m_auth);
    authRow->addStretch(1);
    rows->addLayout(authRow);
    QHBoxLayout* passwordRow = row(QStringLiteral("Password"), labelWidth);
    passwordRow->addWidget(m_password, 1);
    m_passwordRow = rowWidget(passwordRow);
    rows->addWidget(m_passwordRow);
    QHBoxLayout* keyRow = row(QStringLiteral("Key"), labelWidth);
    keyRow->addWidget(m_keyPicker, 1);
    m_keyRow = rowWidget(keyRow);
    rows->addWidget(m_keyRow);
    rows->addWidget(captionRow(editor_rules::jumpHostCaption(), labelWidth));

    connect(m_use, &ToggleSwitch::toggled, this, [this](bool on) {
        m_form.useJumpHost = on;
        refresh();
        Q_EMIT edited();
    });
    connect(m_copyFrom, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_copyFrom->itemData(index);
        {
            const QSignalBlocker blocker(m_copyFrom);
            m_copyFrom->setCurrentIndex(0); // always "Manual entry"
        }
        if (id.isValid() && m_form.copyJumpHost(m_servers(), id.toUuid())) {
            showFields();
            refresh();
            Q_EMIT edited();
        }
    });
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.jumpHostname = text;
        Q_EMIT edited();
    });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<qint64> port = editor_rules::parsedPort(text, QLocale())) {
            m_form.jumpPort = *port;
            Q_EMIT edited();
        }
    });
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        m_port->setText(editor_rules::portText(m_form.jumpPort, QLocale()));
    });
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.jumpUsername = text;
        Q_EMIT edited();
    });
    connect(m_auth, &SegmentedButtons::chosen, this, [this](int index) {
        m_form.jumpUsePassword = index == 1;
        refresh();
        Q_EMIT edited();
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.jumpPassword = text;
        Q_EMIT edited();
    });
    connect(m_keyPicker, &KeyPicker::pathChosen, this, [this](const QString& path) {
        m_form.jumpKeyPath = path;
        Q_EMIT edited();
    });
    refreshCopyMenu();
    showFields();
    refresh();
}

void JumpHostTab::refreshCopyMenu()
{
    const QSignalBlocker blocker(m_copyFrom);
    m_copyFrom->clear();
    for (const CopyFromItem& item : copyFromItems(m_servers(), m_form.server.id))
        m_copyFrom->addItem(item.text, item.id ? QVariant(*item.id) : QVariant());
    m_copyFrom->setCurrentIndex(0);
}

void JumpHostTab::showFields()
{
    m_host->setText(m_form.jumpHostname);
    m_port->setText(editor_rules::portText(m_form.jumpPort, QLocale()));
    m_user->setText(m_form.jumpUsername);
    m_password->setText(m_form.jumpPassword);
    m_keyPicker->setPath(m_form.jumpKeyPath);
}

void JumpHostTab::refresh()
{
    m_rows->setVisible(m_form.useJumpHost);
    m_auth->setCurrentIndex(m_form.jumpUsePassword ? 1 : 0);
    m_passwordRow->setVisible(m_form.jumpUsePassword);
    m_keyRow->setVisible(!m_form.jumpUsePassword);
    m_password->setPlaceholderText(editor_rules::passwordPlaceholder(m_form.matchingSavedPasswords().jump.has_value()));
}
