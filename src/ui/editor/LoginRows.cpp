/*
 * Builds the widgets of one login and ties them to the form through the pointers in m_fields. The
 * constructor creates and connects the widgets, addTo() then places them in rows, and the show
 * methods copy the form's state back into them. User edits are written to the form before edited()
 * is emitted, so a listener can read the new value there. Which of the password, locked-keyring
 * and key rows is visible follows from the form's usePassword and from m_saved.
 */
#include "ui/editor/LoginRows.h"

#include "ui/editor/EditorRules.h"
#include "ui/editor/EditorWidgets.h"
#include "ui/editor/KeyPicker.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TextWrapping.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Capitalises the first letter after a prefix: "jump" and "keyPicker" give "jumpKeyPicker". `name`
// must not be empty, since front() needs a character.
QString nameFor(const QString& prefix, const QString& name)
{
    if (prefix.isEmpty())
        return name;
    return prefix + name.front().toUpper() + name.mid(1);
}

// A row as a widget of its own, so that it can be hidden whole.
QWidget* rowWidget(QHBoxLayout* layout)
{
    // The holder has no parent yet; it gets one when the caller adds it to a layout that belongs
    // to a widget.
    auto* holder = new QWidget;
    holder->setLayout(layout);
    return holder;
}

} // namespace

LoginRows::LoginRows(LoginFormFields fields, const QString& namePrefix, const QString& owner,
    const QString& hostPlaceholder, const QString& sshFolder, const QString& homeFolder, QObject* parent)
    : QObject(parent)
    , m_fields(fields)
    , m_owner(owner)
    , m_host(editor_widgets::lineField(nameFor(namePrefix, QStringLiteral("host")), hostPlaceholder))
    , m_port(editor_widgets::lineField(nameFor(namePrefix, QStringLiteral("port"))))
    , m_user(editor_widgets::lineField(nameFor(namePrefix, QStringLiteral("user"))))
    , m_auth(new SegmentedControl({ QStringLiteral("SSH Key"), QStringLiteral("Password") }))
    , m_password(editor_widgets::lineField(nameFor(namePrefix, QStringLiteral("password"))))
    , m_keyPicker(new KeyPicker(sshFolder, homeFolder))
    , m_lockedNote(editor_widgets::text(editor_rules::keyringLockedNote(), TextStyle::caption))
    , m_askAgain(new QPushButton(editor_rules::askAgainTitle()))
{
    m_port->setFixedWidth(60);
    m_auth->setObjectName(nameFor(namePrefix, QStringLiteral("authButtons")));
    m_auth->setFixedWidth(220);
    // The server's and the jump host's choices are the same words: each says whose it is.
    const QString whose = (m_owner.isEmpty() ? QStringLiteral("Server") : m_owner) + QStringLiteral(": ");
    m_auth->setChoiceNames({ whose + QStringLiteral("SSH Key"), whose + QStringLiteral("Password") });
    m_password->setEchoMode(QLineEdit::Password);
    m_keyPicker->setObjectName(nameFor(namePrefix, QStringLiteral("keyPicker")));
    // "Choose…" says what it chooses.
    m_keyPicker->chooseButton()->setAccessibleName(QStringLiteral("Choose ")
        + (m_owner.isEmpty() ? QString() : m_owner.toLower() + QLatin1Char(' ')) + QStringLiteral("key file"));
    m_lockedNote->setObjectName(nameFor(namePrefix, QStringLiteral("keyringLocked")));
    m_lockedNote->setWordWrap(true);
    m_askAgain->setObjectName(nameFor(namePrefix, QStringLiteral("askAgain")));
    m_askAgain->setAutoDefault(false);
    m_askAgain->setAccessibleDescription(editor_rules::keyringLockedNote());
    connect(m_askAgain, &QPushButton::clicked, this, &LoginRows::askAgainRequested);

    // textEdited() is emitted for the user's typing and not for setText(), so showValues() can
    // fill the fields without writing to the form or emitting edited().
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        *m_fields.hostname = text;
        Q_EMIT edited();
    });
    // Text that does not parse as a port leaves the stored one alone and emits nothing, so a
    // half-typed number never reaches the form.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<qint64> port = editor_rules::parsedPort(text, QLocale())) {
            *m_fields.port = *port;
            Q_EMIT edited();
        }
    });
    // Text that is no port shows the stored one again once the field is left.
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        m_port->setText(editor_rules::portText(*m_fields.port, QLocale()));
    });
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        *m_fields.username = text;
        Q_EMIT edited();
    });
    // Index 1 is "Password", by the order in which the choices were given to the control. The form
    // is updated first so that a listener to authenticationChosen() can call showAuthentication()
    // at once.
    connect(m_auth, &SegmentedControl::chosen, this, [this](int index) {
        *m_fields.usePassword = index == 1;
        Q_EMIT authenticationChosen();
        Q_EMIT edited();
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        *m_fields.password = text;
        Q_EMIT edited();
    });
    connect(m_keyPicker, &KeyPicker::pathChosen, this, [this](const QString& path) {
        *m_fields.keyPath = path;
        Q_EMIT edited();
    });
}

// The host row passes an empty `ofOwner`, so with the owner "Jump host" it is called just that,
// while the port row becomes "Jump host port".
QString LoginRows::spokenName(const QString& label, const QString& ofOwner) const
{
    return m_owner.isEmpty() ? label : m_owner + ofOwner;
}

// To be called once, before the password, locked and key rows can be shown or hidden: their
// pointers are null until then. The fields themselves exist from the constructor on, so values may
// be filled in earlier.
void LoginRows::addTo(QVBoxLayout* layout, int labelWidth)
{
    using namespace editor_widgets;
    QHBoxLayout* hostRow = row(QStringLiteral("Host"), labelWidth, m_host,
        spokenName(QStringLiteral("Host"), QString()));
    hostRow->addWidget(m_host, 1);
    QLabel* portLabel = text(QStringLiteral("Port"), TextStyle::body);
    nameThrough(portLabel, m_port, spokenName(QStringLiteral("Port"), QStringLiteral(" port")));
    hostRow->addWidget(portLabel);
    hostRow->addWidget(m_port);
    layout->addLayout(hostRow);

    QHBoxLayout* userRow = row(QStringLiteral("User"), labelWidth, m_user,
        spokenName(QStringLiteral("User"), QStringLiteral(" user")));
    userRow->addWidget(m_user, 1);
    layout->addLayout(userRow);

    QHBoxLayout* authRow = row(QStringLiteral("Auth"), labelWidth, m_auth,
        spokenName(QStringLiteral("Auth"), QStringLiteral(" authentication")));
    authRow->addWidget(m_auth);
    authRow->addStretch(1);
    layout->addLayout(authRow);

    QHBoxLayout* passwordRow = row(QStringLiteral("Password"), labelWidth, m_password,
        spokenName(QStringLiteral("Password"), QStringLiteral(" password")));
    passwordRow->addWidget(m_password, 1);
    m_passwordRow = rowWidget(passwordRow);
    layout->addWidget(m_passwordRow);

    // Indented to the fields, like a caption.
    auto* lockedRow = new QHBoxLayout;
    lockedRow->setContentsMargins(labelWidth + 8, 0, 0, 0);
    lockedRow->setSpacing(8);
    lockedRow->addWidget(m_lockedNote, 1);
    lockedRow->addStretch();
    lockedRow->addWidget(m_askAgain, 0, Qt::AlignVCenter);
    m_lockedRow = rowWidget(lockedRow);
    // The note's best width depends on the row's width, which is known only once the layout has
    // sized it; the filter follows each later resize too.
    m_lockedRow->installEventFilter(this);
    layout->addWidget(m_lockedRow);

    QLabel* keyLabel = rowLabel(QStringLiteral("Key"), labelWidth);
    // The label goes inside the picker, so the picker is the whole row and hiding it hides the
    // label as well.
    m_keyPicker->setLabel(keyLabel);
    nameThrough(keyLabel, m_keyPicker->comboBox(), spokenName(QStringLiteral("Key"), QStringLiteral(" key")));
    m_keyRow = m_keyPicker;
    layout->addWidget(m_keyRow);
}

bool LoginRows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lockedRow && event->type() == QEvent::Resize)
        balanceLockedNote();
    // The base class returns false, so the row still gets its own resize event.
    return QObject::eventFilter(watched, event);
}

void LoginRows::balanceLockedNote()
{
    // The note wraps into lines of about equal length rather than leaving a
    // word alone on its last line; "Ask Again" keeps the row's end.
    const QMargins margins = m_lockedRow->layout()->contentsMargins();
    // What is left for the note beside the button. For a row 500 wide, a label width of 90 and a
    // button 80 wide: 500 - 98 - 0 - 8 - 80 = 314.
    const int room = m_lockedRow->width() - margins.left() - margins.right() - m_lockedRow->layout()->spacing()
        - m_askAgain->sizeHint().width();
    // In a very narrow row `room` can be zero or negative; the lower bound of 1 keeps the maximum
    // width positive.
    m_lockedNote->setMaximumWidth(std::max(1, balancedWrapWidth(m_lockedNote->text(), m_lockedNote->font(), room)));
}

// The password field is left as it is. setText() also moves the cursor to the end, so this is for
// loading values and not for every keystroke.
void LoginRows::showValues()
{
    m_host->setText(*m_fields.hostname);
    m_port->setText(editor_rules::portText(*m_fields.port, QLocale()));
    m_user->setText(*m_fields.username);
    m_keyPicker->setPath(*m_fields.keyPath);
}

void LoginRows::showAuthentication()
{
    m_auth->setSelected(*m_fields.usePassword ? 1 : 0);
    // The rows are null before addTo(), when only the buttons can be set.
    if (m_passwordRow)
        m_passwordRow->setVisible(*m_fields.usePassword);
    if (m_keyRow)
        m_keyRow->setVisible(!*m_fields.usePassword);
    // The locked note needs both conditions: a locked keyring does not matter while a key is used.
    if (m_lockedRow)
        m_lockedRow->setVisible(*m_fields.usePassword && m_saved == SavedPassword::locked);
}

void LoginRows::showSavedPassword(SavedPassword saved)
{
    // Stored before showAuthentication(), which reads it to decide on the locked row, and kept so
    // that a later switch back to "Password" shows the note again.
    m_saved = saved;
    m_password->setPlaceholderText(editor_rules::passwordPlaceholder(saved));
    // A screen reader hears why the field is empty.
    accessible_text::setDescription(
        m_password, saved == SavedPassword::locked ? editor_rules::keyringLockedNote() : QString());
    showAuthentication();
}
