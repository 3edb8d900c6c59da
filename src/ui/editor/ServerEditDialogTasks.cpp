// The server editor's tasks: loading what the form shows, the connection
// test with its save, the host-key repair and the removal. Each runs on the
// GUI thread, is not cancelled when the dialog closes, and touches the dialog
// only after checking that it still exists.

#include "ui/editor/ServerEditDialog.h"

#include "app/AppViewModel.h"
#include "daemon/DalvernError.h"
#include "ssh/Keychain.h"
#include "ssh/KnownHosts.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/LoginRows.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/editor/RemovalCard.h"

#include <QApplication>
#include <QCoroFuture>
#include <QPushButton>
#include <QPromise>

#include <memory>

namespace {

int runningTasks = 0;

// Counts a task from its start to its end, whatever becomes of its dialog.
struct RunningTask {
    RunningTask() { ++runningTasks; }
    ~RunningTask() { --runningTasks; }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
};

QString describe(const std::exception& error)
{
    if (const auto* ssh = dynamic_cast<const SSHError*>(&error))
        return ssh->errorDescription();
    if (const auto* daemon = dynamic_cast<const DalvernError*>(&error))
        return daemon->errorDescription();
    return QString::fromUtf8(error.what());
}

// Hands the keychain's answer to every waiter of the future, once.
QCoro::Task<> fulfil(std::shared_ptr<QPromise<SavedLogins>> promise, QCoro::Task<SSHPasswords> load)
{
    RunningTask running;
    SavedLogins saved;
    try {
        saved.passwords = co_await std::move(load);
    } catch (const Keychain::KeychainLocked&) {
        // The item is there, behind a keyring the user left locked: the form
        // must not read that as "nothing saved".
        saved.keyringLocked = true;
    } catch (...) {
        // Nothing stored can be read: the form then has no saved passwords.
    }
    promise->addResult(saved);
    promise->finish();
}

// A refused host key becomes the repair row, naming the endpoint whose key
// changed, or the revoked-key error; anything else is shown as it is.
TestOutcome classifyFailure(const std::exception& error)
{
    if (const std::optional<HostKeyChange> change = test_outcome::refusedHostKey(error))
        return test_outcome::ofRefusedHostKey(*change);
    return TestOutcome::error(describe(error));
}

// What still trusts another key for the endpoint after its key was pinned:
// a pattern line with its own text, any other line by file and number.
QStringList otherPinNotes(const KnownHostsRemoval& removal, const KnownHostsTarget& target)
{
    QStringList notes;
    for (const KnownHostsFileEntry& other : removal.otherPins) {
        QString note = test_outcome::otherPinText(other.file, other.entry.lineNumber, !target.userFiles.contains(other.file));
        for (const KnownHostsPatternPin& pattern : removal.patternPins)
            if (pattern.file == other.file && pattern.line.lineNumber == other.entry.lineNumber)
                note = test_outcome::knownHostsPatternText(pattern.file, pattern.line.lineNumber, pattern.line.patterns);
        if (!notes.contains(note))
            notes.append(note);
    }
    return notes;
}

} // namespace

int ServerEditDialog::runningTaskCount()
{
    return runningTasks;
}

// The future finishes a turn before the form applies it: until then the
// form still shows the placeholder for no saved password.
bool ServerEditDialog::hasLoadedPasswords() const
{
    return m_formHasPasswords;
}

QCoro::Task<> ServerEditDialog::loadFormState()
{
    askKeychain();
    loadKnownRepositories();
    return readSavedLogins();
}

// Tests and saves wait for the same answer through the future.
void ServerEditDialog::askKeychain()
{
    auto promise = std::make_shared<QPromise<SavedLogins>>();
    promise->start();
    m_savedPasswords = promise->future();
    // The logins stored for the server as it was opened; the form matches
    // them against what it holds now.
    fulfil(promise, m_services.loadPasswords(m_openedServer));
}

void ServerEditDialog::askKeychainAgain()
{
    if (!m_form.keyringLocked || m_askingKeychain || m_isTesting)
        return;
    // Whose "Ask Again" it was, told now: the keyring's prompt is another
    // program's window, which takes the focus until the keyring answers.
    const QList<LoginRows*> logins { m_connection->loginRows(), m_advanced->jumpHostTab()->loginRows() };
    QWidget* focus = QApplication::focusWidget();
    m_askedRows = nullptr;
    for (LoginRows* rows : logins)
        if (focus && focus == rows->askAgainButton())
            m_askedRows = rows;
    for (LoginRows* rows : logins)
        if (!m_askedRows && rows->askAgainButton()->isVisibleTo(this))
            m_askedRows = rows;
    m_askingKeychain = true;
    askKeychain();
    readSavedLogins();
}

QCoro::Task<> ServerEditDialog::readSavedLogins()
{
    RunningTask running;
    QPointer<ServerEditDialog> self(this);
    const QFuture<SavedLogins> answer = m_savedPasswords;
    const SavedLogins saved = co_await answer;
    if (!self)
        co_return;
    const QPointer<LoginRows> asked = m_askedRows;
    m_askedRows = nullptr;
    m_form.savedPasswords = saved.passwords;
    m_form.keyringLocked = saved.keyringLocked;
    m_formHasPasswords = true;
    m_askingKeychain = false;
    // Open now: what a test found while it was locked no longer holds.
    if (!m_form.keyringLocked && m_outcome == TestOutcome::error(editor_rules::keyringLockedTestText()))
        setOutcome(TestOutcome::none());
    refresh();
    if (!asked)
        co_return;
    // The editor comes back from the keyring's prompt. "Ask Again" goes once
    // the keyring opens: the typing moves on to the password field below it;
    // while it stays locked it stays on the button.
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
    if (!asked->askAgainButton()->isVisibleTo(this) && asked->passwordField()->isVisibleTo(this))
        asked->passwordField()->setFocus(Qt::OtherFocusReason);
    else if (asked->askAgainButton()->isVisibleTo(this))
        asked->askAgainButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ServerEditDialog::loadKnownRepositories()
{
    RunningTask running;
    QPointer<ServerEditDialog> self(this);
    const QStringList repositories = co_await m_model.deploymentRepositories(m_form.server.id);
    if (!self)
        co_return;
    m_advanced->monitoringTab()->setKnownRepositories(repositories);
}

void ServerEditDialog::startConnectionTest(bool save)
{
    const EditorControls c = controls();
    if (m_isTesting || !(save ? c.save : c.testConnection))
        return;
    setTesting(true, save ? m_save : m_test);
    setOutcome(TestOutcome::none());
    runConnectionTest(save);
}

QCoro::Task<> ServerEditDialog::runConnectionTest(bool save)
{
    RunningTask running;
    QPointer<ServerEditDialog> self(this);
    const TestOutcome outcome = co_await testConnectionAndSave(save);
    if (!self)
        co_return;
    setOutcome(outcome);
    setTesting(false);
    Q_EMIT taskFinished();
}

QCoro::Task<TestOutcome> ServerEditDialog::testConnectionAndSave(bool save)
{
    QPointer<ServerEditDialog> self(this);
    // The stored passwords take part in the test: wait for the keychain.
    const QFuture<SavedLogins> answer = m_savedPasswords;
    const SavedLogins saved = co_await answer;
    if (!self)
        co_return TestOutcome::none();
    m_form.savedPasswords = saved.passwords;
    m_form.keyringLocked = saved.keyringLocked;
    // A test without the password the keyring holds back would only say that
    // none was typed, and a save would go on without it.
    if (m_form.needsLockedPassword())
        co_return TestOutcome::error(editor_rules::keyringLockedTestText());
    const Server candidate = m_form.candidateServer();
    const SSHPasswords passwords = m_form.candidatePasswords();
    AppViewModel* model = &m_model;

    std::optional<TestOutcome> failure;
    QString output;
    try {
        output = co_await m_services.runCheck(candidate, passwords);
    } catch (const std::exception& error) {
        failure = classifyFailure(error);
    }
    if (failure)
        co_return *failure;
    const TestOutcome result = test_outcome::ofOutput(output);
    if (result.kind != TestOutcome::Kind::success || !save)
        co_return result;
    if (!self)
        co_return TestOutcome::none();

    // The model merges the editor's fields into what it holds now and refuses
    // a server removed meanwhile; the refusal is shown and the dialog stays.
    try {
        co_await model->saveServer(candidate, passwords);
    } catch (const std::exception& error) {
        failure = classifyFailure(error);
    }
    if (failure)
        co_return *failure;
    if (!self)
        co_return TestOutcome::success();
    if (m_form.isNew) {
        if (m_form.installDaemon)
            m_services.installDaemon(*model, candidate);
        model->setNavigateToServer(candidate.id);
    }
    accept();
    co_return TestOutcome::success();
}

void ServerEditDialog::trustNewHostKey()
{
    if (!controls().trustNewKey || m_outcome.kind != TestOutcome::Kind::hostKeyChanged)
        return;
    pinOfferedHostKey();
}

QCoro::Task<> ServerEditDialog::pinOfferedHostKey()
{
    RunningTask running;
    QPointer<ServerEditDialog> self(this);
    const TestOutcome changed = m_outcome;
    setTesting(true, m_test);
    setOutcome(TestOutcome::none());
    const Server candidate = m_form.candidateServer();
    const KnownHostsEditor::Programs programs = m_services.knownHostsPrograms;
    const auto pin = m_services.pinHostKey;

    // Only the endpoint whose key changed, as the form reaches it now, and
    // only the key it offered then: a pinned key of anything else stays, and
    // whatever a server offers later is checked against this pin.
    std::optional<KnownHostsTarget> target;
    if (changed.change.hop == HostKeyChange::Hop::target)
        target = co_await KnownHostsEditor::resolve(SSHService::targetEndpoint(candidate), programs);
    else if (candidate.jumpHost)
        target = co_await KnownHostsEditor::resolve(*candidate.jumpHost, programs);
    // A revoked key is never pinned: the pins it would replace may be the
    // server's real key (the edit itself checks the files again first).
    KnownHostsRemoval removal;
    if (target && target->name == changed.change.name && changed.change.verdict == HostKeyChange::Verdict::changed)
        removal = co_await pin(*target, changed.change.offeredKey, programs);
    if (!self)
        co_return;

    // A pattern line shared with other hosts is never edited: when it still
    // pins the old key, the user is told which line it is.
    std::optional<TestOutcome> patternPin;
    if (!removal.patternPins.isEmpty()) {
        const KnownHostsPatternPin& pin = removal.patternPins.first();
        patternPin = TestOutcome::error(test_outcome::knownHostsPatternText(pin.file, pin.line.lineNumber, pin.line.patterns));
    }
    if (removal.revoked) {
        setOutcome(TestOutcome::error(test_outcome::revokedKeyText(changed.change.hop)));
    } else if (removal.pinned) {
        // A file or line the edit leaves alone that still trusts another key
        // keeps that key working: said whatever the repeated test finds.
        const QStringList notes = otherPinNotes(removal, *target);
        const TestOutcome retest = co_await testConnectionAndSave(false);
        if (!self)
            co_return;
        setOutcome(test_outcome::afterTrust(retest, notes));
    } else if (patternPin) {
        setOutcome(*patternPin);
    } else {
        setOutcome(TestOutcome::error(test_outcome::knownHostsErrorText(changed.change.name)));
    }
    setTesting(false);
    Q_EMIT taskFinished();
}

void ServerEditDialog::performRemoval()
{
    if (m_isRemoving || !m_removal)
        return;
    std::optional<Server> stored;
    for (const Server& server : m_model.servers())
        if (server.id == m_form.server.id)
            stored = server;
    if (!stored)
        return;
    m_removalError.reset();
    setRemoving(true);
    runRemoval(*stored, m_removal->removeRemoteData());
}

QCoro::Task<> ServerEditDialog::runRemoval(Server stored, bool uninstallDaemon)
{
    RunningTask running;
    QPointer<ServerEditDialog> self(this);
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        co_await m_services.removeServer(m_model, stored, uninstallDaemon);
    } catch (const DalvernError& error) {
        if (error.kind() == DalvernError::Kind::cancelled)
            cancelled = true;
        else
            failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (!failure && !cancelled) {
        accept();
        setRemoving(false);
        Q_EMIT taskFinished();
        co_return;
    }
    if (failure)
        m_removalError = editor_rules::removalErrorText(*failure);
    setRemoving(false);
    Q_EMIT taskFinished();
}
