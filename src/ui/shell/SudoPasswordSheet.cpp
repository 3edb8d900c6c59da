/*
 * Builds the password form and runs each typed password through an injected asynchronous check
 * before handing it on. Return or the action button leads to submit(), which locks the form and
 * starts check(); that coroutine either passes the password to the answer callback or shows an
 * error and unlocks the field for another try. m_generation ties a coroutine to its own attempt,
 * so a result that arrives after done() is dropped. m_onAnswer is moved out before it is called,
 * so it runs at most once.
 */
#include "ui/shell/SudoPasswordSheet.h"

#include "ui/shell/BusyIndicator.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/Icons.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QString SudoPasswordSheet::actionPhrase(DaemonAction action)
{
    switch (action) {
    case DaemonAction::install: return QStringLiteral("Installing the daemon");
    case DaemonAction::update: return QStringLiteral("Updating the daemon");
    case DaemonAction::remove: return QStringLiteral("Removing the daemon");
    }
    return {};
}

QString SudoPasswordSheet::actionTitle(DaemonAction action)
{
    switch (action) {
    case DaemonAction::install: return QStringLiteral("Install");
    case DaemonAction::update: return QStringLiteral("Update");
    case DaemonAction::remove: return QStringLiteral("Remove");
    }
    return {};
}

QString SudoPasswordSheet::explanation(const SudoPasswordRequest& request)
{
    // The two-string arg() fills both markers in one pass, so a "%1" inside the user name is left
    // as it is.
    return QStringLiteral("%1 needs root on this server. Enter the sudo password for %2. "
                          "Tarnel sends it over SSH and does not save it.")
        .arg(actionPhrase(request.action), request.server.username);
}

QString SudoPasswordSheet::placeholder(const Server& server)
{
    return QStringLiteral("sudo password for ") + server.username;
}

QString SudoPasswordSheet::loginLine(const Server& server)
{
    return QStringLiteral("%1@%2:%3").arg(server.username, server.hostname).arg(server.port);
}

QString SudoPasswordSheet::rejectedText()
{
    return QStringLiteral("Invalid password. Please try again.");
}

SudoPasswordSheet::SudoPasswordSheet(const SudoPasswordRequest& request, SudoPasswordCheck check, SudoAnswer onAnswer,
    QWidget* parent)
    : QDialog(parent)
    , m_request(request)
    , m_check(std::move(check))
    , m_onAnswer(std::move(onAnswer))
    , m_password(new QLineEdit)
    , m_error(plain_text::label())
    , m_spinner(new BusyIndicator(14))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_action(new QPushButton(actionTitle(request.action)))
{
    setObjectName(QStringLiteral("sudoPasswordSheet"));
    setWindowTitle(QStringLiteral("Sudo Password"));
    setFixedWidth(440);
    m_symbol = plain_text::label();
    m_symbol->setAlignment(Qt::AlignTop);
    // The sheet keeps its width: a long name elides, whole in its tool tip.
    auto* name = new ElidedLabel(request.server.name);
    name->setObjectName(QStringLiteral("serverName"));
    name->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    auto* login = new ElidedLabel(loginLine(request.server));
    // Cutting in the middle keeps the user name at the start and the port at the end in view.
    login->setElideMode(Qt::ElideMiddle);
    login->setObjectName(QStringLiteral("loginLine"));
    login->setFont(monospacedFont(textPixelSize(TextStyle::caption)));
    login->setTextInteractionFlags(Qt::TextSelectableByMouse);
    login->setForegroundRole(QPalette::PlaceholderText);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(name);
    titles->addWidget(login);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    header->addLayout(titles, 1);

    auto* text = plain_text::label(explanation(request));
    text->setObjectName(QStringLiteral("explanation"));
    text->setFont(textFont(TextStyle::callout));
    text->setWordWrap(true);

    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(placeholder(request.server));
    // No label shows above the field; the placeholder stays its description.
    m_password->setAccessibleName(QStringLiteral("Sudo password"));
    m_password->setClearButtonEnabled(false);
    connect(m_password, &QLineEdit::returnPressed, this, &SudoPasswordSheet::submit);
    connect(m_password, &QLineEdit::textChanged, this, &SudoPasswordSheet::updateState);

    m_error->setObjectName(QStringLiteral("error"));
    m_error->setFont(textFont(TextStyle::callout));
    m_error->setWordWrap(true);
    m_error->hide();
    // Said where the focus comes back: the emptied field.
    new SpokenResult(m_error);
    // Needs m_symbol and m_error, which both exist by now.
    applyTheme();
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &SudoPasswordSheet::applyTheme);

    m_spinner->setObjectName(QStringLiteral("checking"));
    m_spinner->hide();

    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would otherwise take Return
    // from the action button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Cancel answers nothing at once; a running check is dropped on close.
        SudoAnswer answer = std::exchange(m_onAnswer, nullptr);
        // reject() runs done() and emits finished, so a listener there may answer first.
        // SudoPresenter does so, and has moved on from this request id by the time the call below
        // arrives, which it then ignores.
        reject();
        if (answer)
            answer(std::nullopt);
    });
    m_action->setObjectName(QStringLiteral("action"));
    m_action->setDefault(true);
    setButtonProminent(m_action);
    connect(m_action, &QPushButton::clicked, this, &SudoPasswordSheet::submit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_spinner, 0, Qt::AlignVCenter);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(text);
    layout->addWidget(m_password);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    // Set before fitHeight(), which measures this label.
    m_explanation = text;
    updateState();
    fitHeight();
}

void SudoPasswordSheet::fitHeight()
{
    // Wrapped labels in a fixed-width window: give them the height their
    // text needs at that width, then let the window follow.
    const int width = 440 - 40;
    // The window's 440 less the margins of 20 on both sides leaves 400 for text, so these numbers
    // have to change together.
    m_explanation->setMinimumHeight(m_explanation->heightForWidth(width));
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the sheet is not on screen. A hidden error gets no height, so the sheet shrinks again.
    m_error->setMinimumHeight(m_error->isHidden() ? 0 : m_error->heightForWidth(width));
    adjustSize();
}

SudoPasswordSheet::~SudoPasswordSheet()
{
    // The child widgets still exist here. Clearing may emit textChanged, and updateState() can
    // still run because this object is whole until the body ends.
    m_password->clear();
}

void SudoPasswordSheet::applyTheme()
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // The symbol's colour and pixel ratio go into the pixmap, so a theme change needs a new one.
    m_symbol->setPixmap(icons::pixmap(QStringLiteral("lock.shield"), 28, theme.color(ThemeColor::secondaryLabel),
        devicePixelRatioF()));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, theme.text(ThemeColor::red));
    m_error->setPalette(errorPalette);
}

// Has to run after a change of m_checking; edits of the text trigger it by themselves. With "abc"
// typed the action is enabled; during its check the field and the action are off and the spinner
// shows.
void SudoPasswordSheet::updateState()
{
    m_password->setEnabled(!m_checking);
    m_action->setEnabled(!m_checking && !m_password->text().isEmpty());
    m_spinner->setVisible(m_checking);
}

void SudoPasswordSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_password->setFocus();
}

void SudoPasswordSheet::done(int result)
{
    // Whatever closes the dialog, a running check no longer counts.
    ++m_generation;
    // Reset before clear(): emptying a filled field emits textChanged, and updateState() then
    // unlocks the form.
    m_checking = false;
    m_password->clear();
    QDialog::done(result);
}

void SudoPasswordSheet::submit()
{
    // Public, so it tests for itself what the action button's enabled state reflects. Calling an
    // empty m_check would throw.
    if (m_password->text().isEmpty() || m_checking || !m_check)
        return;
    m_error->clear();
    m_error->hide();
    SpokenResult::sayIn(m_error, {});
    fitHeight();
    // Set before check() starts, because a QCoro task runs at once and may finish without
    // suspending; setting it afterwards would leave the form locked.
    m_checking = true;
    updateState();
    // The first attempt gets generation 1. Closing the sheet makes it 2, so the result for 1 no
    // longer matches.
    check(++m_generation, m_password->text());
}

// The password is taken by value, so the coroutine keeps its own copy while the field is cleared.
QCoro::Task<> SudoPasswordSheet::check(quint64 generation, QString password)
{
    QPointer<SudoPasswordSheet> self(this);
    const SudoCheckResult result = co_await m_check(m_request.server, password);
    // The sheet may be deleted during the wait, so self is tested before any member is read.
    if (!self || generation != m_generation)
        co_return; // closed or cancelled meanwhile
    m_checking = false;
    if (result.outcome == SudoCheckResult::Outcome::accepted) {
        // All work on the members is done before the answer is called, since the callback may
        // close the sheet. The sheet does not close itself on success.
        SudoAnswer answer = std::exchange(m_onAnswer, nullptr);
        m_password->clear();
        updateState();
        if (answer)
            answer(std::move(password));
        co_return;
    }
    // m_onAnswer stays in place on these outcomes, so the user can try again or cancel.
    m_error->setText(result.outcome == SudoCheckResult::Outcome::rejected ? rejectedText() : result.description);
    m_error->show();
    fitHeight();
    m_password->clear();
    updateState();
    // Comes after updateState(), because a disabled field does not take the focus.
    m_password->setFocus();
    SpokenResult::sayIn(m_error, m_error->text());
}
