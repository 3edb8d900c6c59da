// The editor over a keyring the user left locked, on a Secret Service of this
// program's own where every unlock prompt ends dismissed: the password field
// says the keyring is locked instead of looking empty, "Ask Again" asks once
// more, and neither Test nor Save goes on without the stored password or
// touches it. Once the keyring is unlocked, "Ask Again" brings it back.

#include "EditorTestKit.h"
#include "FocusProbe.h"
#include "support/PrivateKeyring.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/EditorRules.h"
#include "ui/editor/LoginRows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class EditorKeyringTest : public EditorTest {
protected:
    static void SetUpTestSuite() { PrivateKeyring::start(); }
    static void TearDownTestSuite() { PrivateKeyring::stop(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(PrivateKeyring::isRunning()) << "no private keyring";
        ASSERT_TRUE(PrivateKeyring::unlockElsewhere().isEmpty());
        server = fixture.makeServer(QStringLiteral("db-3"));
        server.authMethod = AuthMethod::password();
        server = fixture.addServer(server);
        stored.target = SSHPasswords::Login { ServerEditForm::forServer(server, false).targetEndpoint(), std::nullopt,
            QStringLiteral("stored pw") };
        ASSERT_NO_THROW(runTask(SSHPasswords::save(stored, server.id)));
        ASSERT_TRUE(PrivateKeyring::lock());
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        PrivateKeyring::unlockElsewhere();
        runTask(Keychain::deleteItem(SSHPasswords::account(server.id)));
    }

    // The editor as the program opens it: the stored logins come from the keychain.
    std::unique_ptr<ServerEditDialog> open()
    {
        ServerEditorServices services = editorServices(runs, keys, factory, recorder);
        services.loadPasswords = ServerEditorServices::system(factory).loadPasswords;
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, false, services, nullptr);
        EXPECT_TRUE(showActive(dialog.get()));
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        settleEvents();
        return dialog;
    }

    // What the keychain holds for the server, read past the lock.
    SSHPasswords storedNow()
    {
        EXPECT_TRUE(PrivateKeyring::unlockElsewhere().isEmpty());
        const SSHPasswords now = runTask(SSHPasswords::load(server));
        EXPECT_TRUE(PrivateKeyring::lock());
        return now;
    }

    static void askAgain(ServerEditDialog& dialog)
    {
        QPushButton* button = dialog.connectionCard()->loginRows()->askAgainButton();
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !dialog.isAskingKeychain(); }));
        settleEvents();
    }

    Server server;
    SSHPasswords stored;
};

} // namespace

TEST_F(EditorKeyringTest, ALockedKeyringIsNamedAndItsPasswordKept)
{
    auto dialog = open();
    ConnectionCard* card = dialog->connectionCard();
    LoginRows* login = card->loginRows();
    EXPECT_TRUE(dialog->form().keyringLocked);
    EXPECT_EQ(card->passwordField()->placeholderText(), QStringLiteral("Saved password locked in the keyring"));
    EXPECT_NE(card->passwordField()->placeholderText(), editor_rules::passwordPlaceholder(false));
    ASSERT_TRUE(login->keyringLockedRow()->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("keyringLocked"))->text(),
        QStringLiteral("The keyring is locked, so the saved password can't be read."));
    EXPECT_EQ(login->askAgainButton()->text(), QStringLiteral("Ask Again"));
    EXPECT_TRUE(login->askAgainButton()->isEnabled());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("keyring-locked"));

    // Test and Save report the lock: no run without the password, nothing saved.
    const QList<Server> before = fixture.model().servers();
    for (const bool save : { false, true }) {
        SCOPED_TRACE(save ? "Save" : "Test Connection");
        dialog->startConnectionTest(save);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
        EXPECT_EQ(dialog->testOutcome(), TestOutcome::error(editor_rules::keyringLockedTestText()));
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(runs.calls.isEmpty());
    EXPECT_EQ(fixture.model().servers(), before);
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("keyring-locked-test"));
    EXPECT_EQ(storedNow(), stored);

    // "Ask Again" while the keyring stays locked: it still says so, and the
    // typing stays on the button.
    askAgain(*dialog);
    EXPECT_TRUE(dialog->form().keyringLocked);
    EXPECT_TRUE(login->keyringLockedRow()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), login->askAgainButton()) << stopName(QApplication::focusWidget()).toStdString();

    // Unlocked, "Ask Again" brings the saved password back; the typing moves
    // on to the password field.
    ASSERT_TRUE(PrivateKeyring::unlockElsewhere().isEmpty());
    askAgain(*dialog);
    EXPECT_FALSE(dialog->form().keyringLocked);
    EXPECT_FALSE(login->keyringLockedRow()->isVisible());
    EXPECT_EQ(card->passwordField()->placeholderText(), QStringLiteral("Leave blank to keep saved password"));
    EXPECT_EQ(QApplication::focusWidget(), card->passwordField()) << stopName(QApplication::focusWidget()).toStdString();
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_EQ(dialog->testOutcome(), TestOutcome::success());
    ASSERT_EQ(runs.calls.size(), 1);
    ASSERT_TRUE(runs.calls.first().passwords.target);
    EXPECT_EQ(runs.calls.first().passwords.target->password, QStringLiteral("stored pw"));
}

// A keyring that stays locked does not stop a password typed anew.
TEST_F(EditorKeyringTest, ATypedPasswordNeedsNoKeyring)
{
    auto dialog = open();
    ASSERT_TRUE(dialog->form().keyringLocked);
    QTest::keyClicks(dialog->connectionCard()->passwordField(), QStringLiteral("typed pw"));
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_EQ(dialog->testOutcome(), TestOutcome::success());
    ASSERT_EQ(runs.calls.size(), 1);
    EXPECT_EQ(runs.calls.first().passwords.target->password, QStringLiteral("typed pw"));
}

// The keyring's unlock prompt is another program's window: it takes the
// focus while the user types the keyring's password. Once the keyring opens,
// the editor comes back to the front with the typing in the password field
// the keyring was asked for, and what it said about the lock is gone.
TEST_F(EditorKeyringTest, AfterThePromptUnlocksTheTypingGoesToThePasswordAskedFor)
{
    auto dialog = open();
    ConnectionCard* card = dialog->connectionCard();
    LoginRows* login = card->loginRows();
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    ASSERT_EQ(dialog->testOutcome(), TestOutcome::error(editor_rules::keyringLockedTestText()));

    // "Ask Again"; the prompt comes up in front, and the user unlocks the
    // keyring in it.
    QWidget prompt;
    prompt.setWindowTitle(QStringLiteral("Unlock Keyring"));
    prompt.resize(300, 120);
    ASSERT_TRUE(PrivateKeyring::unlockElsewhere().isEmpty());
    login->askAgainButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(login->askAgainButton(), Qt::Key_Space);
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isAskingKeychain(); }));
    prompt.hide();
    settleEvents();

    EXPECT_FALSE(dialog->form().keyringLocked);
    EXPECT_FALSE(login->keyringLockedRow()->isVisible());
    EXPECT_EQ(dialog->testOutcome(), TestOutcome::none());
    EXPECT_EQ(QApplication::activeWindow(), dialog.get());
    EXPECT_EQ(QApplication::focusWidget(), card->passwordField()) << stopName(QApplication::focusWidget()).toStdString();
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("keyring-unlocked"));
}
