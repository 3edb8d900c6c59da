// A keyring whose unlock prompt the user dismissed, on a Secret Service of
// this program's own: a private D-Bus session with gnome-keyring, where no
// prompt can be shown, so every prompt ends dismissed. Polls (reads nobody
// asked for) do not raise it again; a read the user asked for does; once the
// keyring is unlocked, polls read again without a prompt.

#include "model/JumpHost.h"
#include "ssh/Keychain.h"
#include "ssh/SSHPasswords.h"
#include "ssh/SSHService.h"
#include "support/PrivateKeyring.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <vector>

namespace {

class KeychainLockTest : public ::testing::Test {
protected:
    // Before anything in this program talks to a session bus: the keychain's
    // and the test's connections both go to the private one.
    static void SetUpTestSuite() { PrivateKeyring::start(); }
    static void TearDownTestSuite() { PrivateKeyring::stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(PrivateKeyring::isRunning()) << "no private keyring";
        ASSERT_NO_THROW(runTask(Keychain::writeString(QStringLiteral("stored"), account)));
        ASSERT_TRUE(PrivateKeyring::lock());
    }

    // As the user unlocking it elsewhere: with the keyring's password, no prompt.
    static void unlockElsewhere()
    {
        const QString error = PrivateKeyring::unlockElsewhere();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // A read as a poll makes it: KeychainLocked, the text, or nothing.
    static std::optional<QString> readAsPoll(bool* locked)
    {
        *locked = false;
        try {
            return runTask(Keychain::readString(account, Keychain::Unlock::unlessDeclined));
        } catch (const Keychain::KeychainLocked&) {
            *locked = true;
        }
        return std::nullopt;
    }

    // A password server and its keychain account.
    static Server server()
    {
        Server server;
        server.id = QUuid(QStringLiteral("{6b0c2f4e-3a51-4d7e-9c1f-2e8a7d5b9c30}"));
        server.hostname = QStringLiteral("127.0.0.1");
        server.username = QStringLiteral("nobody");
        server.authMethod = AuthMethod::password();
        return server;
    }
    static inline const QString account = SSHPasswords::account(server().id);
};

} // namespace

TEST_F(KeychainLockTest, APollDoesNotRaiseADismissedPromptAgain)
{
    // Watching the keyring's prompts: every Prompt call on the private bus.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
        { QStringLiteral("--session"),
            QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'") });
    ASSERT_TRUE(monitor.waitForStarted(10000));
    QByteArray seen;
    // What it printed so far: some of it may already wait in the process's buffer.
    const auto readMonitor = [&](int waitMs) {
        seen += monitor.readAll();
        while (monitor.waitForReadyRead(waitMs))
            seen += monitor.readAll();
    };
    // It watches once it has given up its bus name.
    QElapsedTimer starting;
    starting.start();
    while (!seen.contains("member=NameLost") && starting.elapsed() < 10000)
        readMonitor(100);
    ASSERT_TRUE(seen.contains("member=NameLost")) << "dbus-monitor did not start watching";
    const auto prompts = [&] {
        readMonitor(300);
        return int(seen.count("member=Prompt"));
    };

    // Three polls at once: one prompt, which the user dismisses; all three
    // end with the keyring locked.
    std::vector<QCoro::Task<std::optional<QString>>> polls;
    for (int i = 0; i < 3; ++i)
        polls.push_back(Keychain::readString(account, Keychain::Unlock::unlessDeclined));
    for (auto& poll : polls)
        EXPECT_THROW(runTask(std::move(poll)), Keychain::KeychainLocked);
    EXPECT_TRUE(Keychain::isUnlockDeclined());
    EXPECT_EQ(prompts(), 1);

    // Later polls leave it down and say why.
    bool locked = false;
    EXPECT_EQ(readAsPoll(&locked), std::nullopt);
    EXPECT_TRUE(locked);
    try {
        runTask(SSHPasswords::load(server(), Keychain::Unlock::unlessDeclined));
        ADD_FAILURE() << "a poll's load read past the locked keyring";
    } catch (const Keychain::KeychainLocked& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Keyring locked — unlock it or test the server in Edit Server"));
    }
    // A server with nothing stored has nothing to unlock, and changes nothing.
    Server other = server();
    other.id = QUuid::createUuid();
    EXPECT_EQ(runTask(SSHPasswords::load(other, Keychain::Unlock::unlessDeclined)), SSHPasswords {});
    EXPECT_TRUE(Keychain::isUnlockDeclined());
    EXPECT_EQ(readAsPoll(&locked), std::nullopt);
    EXPECT_TRUE(locked);
    EXPECT_EQ(prompts(), 1);

    // The user asks (the server editor): the prompt comes again.
    EXPECT_THROW(runTask(Keychain::readString(account)), Keychain::KeychainLocked);
    EXPECT_EQ(prompts(), 2);

    // Unlocked elsewhere: polls read again, with no prompt.
    unlockElsewhere();
    EXPECT_EQ(readAsPoll(&locked), QStringLiteral("stored"));
    EXPECT_FALSE(locked);
    EXPECT_FALSE(Keychain::isUnlockDeclined());
    EXPECT_EQ(prompts(), 2);
    monitor.terminate();
    monitor.waitForFinished(5000);
    runTask(Keychain::deleteItem(account));
}
