#pragma once

// A Secret Service of the test program's own: a private D-Bus session with a
// gnome-keyring whose files live in a throw-away folder, apart from the
// suite's keyring. There is no display, so the keyring's unlock prompter
// cannot start and every unlock prompt ends dismissed, as if the user had
// cancelled it. The keyring can be locked, and unlocked "elsewhere" with its
// password, as the user would in their desktop's keyring manager.
//
// Start it before anything in the program talks to a session bus: the
// program's connection and the keychain's both go to the private one.
//
//   static void SetUpTestSuite() { PrivateKeyring::start(); }
//   static void TearDownTestSuite() { PrivateKeyring::stop(); }
//   void SetUp() override { ASSERT_TRUE(PrivateKeyring::isRunning()); PrivateKeyring::lock(); }

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <memory>

class PrivateKeyring {
public:
    static constexpr char password[] = "keyring pw";

    static void start()
    {
        state().folder = std::make_unique<QTemporaryDir>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display: the keyring's prompter cannot start, as if dismissed.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), state().folder->filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), state().folder->path());
        QProcess* bus = started(state().bus, environment);
        bus->start(QStringLiteral("dbus-daemon"), { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1") });
        if (!bus->waitForStarted(10000) || !bus->waitForReadyRead(10000))
            return;
        const QByteArray address = bus->readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));

        QProcess* keyring = started(state().keyring, environment);
        keyring->setStandardOutputFile(QProcess::nullDevice());
        keyring->start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!keyring->waitForStarted(10000))
            return;
        keyring->write(password);
        keyring->waitForBytesWritten(10000);
        keyring->closeWriteChannel();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && !isRunning())
            QThread::msleep(20);
    }

    static void stop()
    {
        for (QProcess* process : { state().keyring.get(), state().bus.get() }) {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
        state().keyring.reset();
        state().bus.reset();
        state().folder.reset();
    }

    static bool isRunning()
    {
        return QDBusConnection::sessionBus().isConnected()
            && QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

    static QDBusMessage serviceCall(const QString& interface, const QString& method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), interface, method);
    }

    // Locks the login collection; false when the keyring refused.
    static bool lock()
    {
        QDBusMessage call = serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(loginCollection()) });
        return QDBusConnection::sessionBus().call(call).type() != QDBusMessage::ErrorMessage;
    }

    // As the user unlocking it elsewhere: with the keyring's password, no
    // prompt. Returns the keyring's error, empty on success.
    static QString unlockElsewhere()
    {
        QDBusMessage open = serviceCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
        if (opened.arguments().size() != 2)
            return QStringLiteral("no session: ") + opened.errorMessage();
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusMessage unlock = serviceCall(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"));
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray(password) << QStringLiteral("text/plain");
        secret.endStructure();
        unlock << QVariant::fromValue(QDBusObjectPath(loginCollection())) << QVariant::fromValue(secret);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(unlock);
        return answer.type() == QDBusMessage::ErrorMessage ? answer.errorMessage() : QString();
    }

private:
    struct State {
        std::unique_ptr<QTemporaryDir> folder;
        std::unique_ptr<QProcess> bus;
        std::unique_ptr<QProcess> keyring;
    };

    static State& state()
    {
        static State s;
        return s;
    }

    static QString loginCollection() { return QStringLiteral("/org/freedesktop/secrets/collection/login"); }

    // A test program that crashes takes its bus and keyring with it.
    static void endWithTheTest() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

    static QProcess* started(std::unique_ptr<QProcess>& slot, const QProcessEnvironment& environment)
    {
        slot = std::make_unique<QProcess>();
        slot->setProcessEnvironment(environment);
        slot->setStandardErrorFile(QProcess::nullDevice());
        slot->setChildProcessModifier(endWithTheTest);
        return slot.get();
    }
};
