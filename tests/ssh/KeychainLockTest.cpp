// A keyring whose unlock prompt the user dismissed, on a Secret Service of
// this program's own: a private D-Bus session with gnome-keyring, where no
// prompt can be shown, so every prompt ends dismissed. Polls (reads nobody
// asked for) do not raise it again; a read the user asked for does; once the
// keyring is unlocked, polls read again without a prompt.

#include "model/JumpHost.h"
#include "ssh/Keychain.h"
#include "ssh/SSHPasswords.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr char keyringPassword[] = "keyring pw";
const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A test program that crashes takes its bus and keyring with it.
void endWithTheTest()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

class KeychainLockTest : public ::testing::Test {
protected:
    // Before anything in this program talks to a session bus: the keychain's
    // and the test's connections both go to the private one.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display: the keyring's prompter cannot start, as if dismissed.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), s_folder->filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), s_folder->path());
        s_bus = std::make_unique<QProcess>();
        s_bus->setProcessEnvironment(environment);
        s_bus->setStandardErrorFile(QProcess::nullDevice());
        s_bus->setChildProcessModifier(endWithTheTest);
        s_bus->start(QStringLiteral("dbus-daemon"), { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1") });
        if (!s_bus->waitForStarted(10000) || !s_bus->waitForReadyRead(10000))
            return;
        const QByteArray address = s_bus->readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));

        s_keyring = std::make_unique<QProcess>();
        s_keyring->setProcessEnvironment(environment);
        s_keyring->setStandardOutputFile(QProcess::nullDevice());
        s_keyring->setStandardErrorFile(QProcess::nullDevice());
        s_keyring->setChildProcessModifier(endWithTheTest);
        s_keyring->start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!s_keyring->waitForStarted(10000))
            return;
        s_keyring->write(keyringPassword);
        s_keyring->waitForBytesWritten(10000);
        s_keyring->closeWriteChannel();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return;
            QThread::msleep(20);
        }
    }

    static void TearDownTestSuite()
    {
        for (QProcess* process : { s_keyring.get(), s_bus.get() }) {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
        s_keyring.reset();
        s_bus.reset();
        s_folder.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            << "no private keyring";
        ASSERT_NO_THROW(runTask(Keychain::writeString(QStringLiteral("stored"), account)));
        lock();
    }

    static QDBusMessage serviceCall(const QString& interface, const QString& method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), interface, method);
    }

    static void lock()
    {
        QDBusMessage call = serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(login) });
        ASSERT_NE(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ErrorMessage);
    }

    // As the user unlocking it elsewhere: with the keyring's password, no prompt.
    static void unlockElsewhere()
    {
        QDBusMessage open = serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
        ASSERT_EQ(opened.arguments().size(), 2);
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusMessage unlock = serviceCall(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"));
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray(keyringPassword) << QStringLiteral("text/plain");
        secret.endStructure();
        unlock << QVariant::fromValue(QDBusObjectPath(login)) << QVariant::fromValue(secret);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(unlock);
        ASSERT_NE(answer.type(), QDBusMessage::ErrorMessage) << answer.errorMessage().toStdString();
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
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<QProcess> s_bus;
    static inline std::unique_ptr<QProcess> s_keyring;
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
