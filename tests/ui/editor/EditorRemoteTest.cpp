// The editor against real servers: the loopback sshd (a second one as jump
// host), the real SSH client and the test session's keychain. A key server is
// tested and saved; passwords are saved only after a passing test and serve a
// reopened dialog while the endpoint is unchanged; a changed host key, of the
// same or another type, is repaired on the server's own port and behind a
// jump host by pinning the key offered for the changed endpoint only.
//
// The tests edit the running user's real known_hosts (the client reads no
// other): every edit holds the fixtures' lock, and every line added here is
// taken out again, so the file is left as it was found.

#include "EditorKnownHosts.h"
#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ssh/Keychain.h"
#include "ssh/SSHService.h"
#include "support/DisconnectingSshServer.h"
#include "support/SshdFixture.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using namespace editor_known_hosts;

class EditorRemoteTest : public EditorTest {
protected:
    EditorRemoteTest()
        : EditorTest(FixtureModel::Options { true })
    {
    }

    std::unique_ptr<ServerEditDialog> open(const Server& server, bool isNew)
    {
        ServerEditorServices services = editorServices(runs, keys, factory, recorder);
        services.runCheck = ServerEditorServices::system(factory).runCheck; // the real SSH client
        services.loadPasswords = [](Server s) { return SSHPasswords::load(std::move(s)); };
        services.pinHostKey = [](KnownHostsTarget target, QString key, KnownHostsEditor::Programs programs) {
            return lockedPin(std::move(target), std::move(key), std::move(programs));
        };
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, isNew, services, nullptr);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        return dialog;
    }

    static TestOutcome finish(ServerEditDialog& dialog)
    {
        EXPECT_TRUE(waitUntil([&] { return !dialog.isTesting(); }));
        return dialog.testOutcome();
    }

    static TestOutcome test(ServerEditDialog& dialog, bool save = false)
    {
        dialog.startConnectionTest(save);
        return finish(dialog);
    }

    static void type(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // One round of the changed-key test; the fixture and the added lines are
    // gone when it returns.
    void changedKeyRound(bool hashed, quint16* port, QString* decoyKey);

    QByteArray storedServers() const
    {
        QFile file(fixture.dataFolder() + QStringLiteral("/servers.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(EditorRemoteTest, AKeyServerIsTestedAndSaved)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = sshd.keyServer();
    auto dialog = open(server, true);
    EXPECT_EQ(test(*dialog), TestOutcome::success());
    EXPECT_TRUE(fixture.model().servers().isEmpty());

    dialog->saveButton()->click();
    EXPECT_EQ(finish(*dialog), TestOutcome::success());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(fixture.model().servers().size(), 1);
    EXPECT_EQ(fixture.model().servers().first().authMethod, AuthMethod::sshKey(sshd.clientKeyPath()));
    EXPECT_TRUE(storedServers().contains(sshd.clientKeyPath().toUtf8()));
    EXPECT_EQ(fixture.model().navigateToServer(), server.id);
    ASSERT_EQ(recorder.installs.size(), 1);
    EXPECT_EQ(recorder.installs.first().id, server.id);
}

TEST_F(EditorRemoteTest, PasswordsAreSavedOnlyAfterAPassingTestAndServeWhileTheEndpointIsUnchanged)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = sshd.passwordServer();
    const QString account = SSHPasswords::account(server.id);

    auto dialog = open(server, true);
    ConnectionCard* card = dialog->connectionCard();
    EXPECT_EQ(card->passwordField()->placeholderText(), QStringLiteral("SSH login password"));
    type(card->passwordField(), QStringLiteral("not the password"));
    const TestOutcome refused = test(*dialog, true);
    EXPECT_EQ(refused.kind, TestOutcome::Kind::error);
    EXPECT_TRUE(refused.text.contains(QLatin1String("Permission denied"))) << refused.text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(storedServers().isEmpty());
    EXPECT_EQ(runTask(Keychain::readString(account)), std::nullopt);

    type(card->passwordField(), QString::fromLatin1(SshdFixture::password));
    ASSERT_EQ(test(*dialog, true), TestOutcome::success());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(runTask(Keychain::readString(account)).has_value());
    ASSERT_EQ(fixture.model().servers().size(), 1);

    // Reopened: the stored password serves without typing.
    auto reopened = open(fixture.model().servers().first(), false);
    QLineEdit* password = reopened->connectionCard()->passwordField();
    EXPECT_EQ(password->placeholderText(), QStringLiteral("Leave blank to keep saved password"));
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(test(*reopened), TestOutcome::success());

    // Another port is another endpoint: the password must be typed again.
    type(reopened->connectionCard()->portField(), QString::number(sshd.port() + 1));
    EXPECT_EQ(password->placeholderText(), QStringLiteral("SSH login password"));
    EXPECT_EQ(test(*reopened), TestOutcome::error(QStringLiteral("Enter the SSH password for the server.")));
    reopened->reject();
    runTask(Keychain::deleteItem(account));
}

TEST_F(EditorRemoteTest, AChangedHostKeyIsTrustedAndOnlyItsEntryGoes)
{
    for (const bool hashed : { true, false }) {
        SCOPED_TRACE(hashed ? "hashed entry" : "plain entry");
        quint16 port = 0;
        QString decoyKey;
        changedKeyRound(hashed, &port, &decoyKey);
        // The file is left as found: the server's entry and every decoy are gone.
        EXPECT_EQ(knownKeys(entryName(port)), QStringList());
        EXPECT_EQ(knownKeys(QStringLiteral("[127.0.0.1]:1022")), QStringList());
        EXPECT_FALSE(knownKeys(QStringLiteral("127.0.0.1")).contains(decoyKey));
    }
}

void EditorRemoteTest::changedKeyRound(bool hashed, quint16* port, QString* decoyKeyText)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    AddedLines added;
    // The server's key as an earlier connection recorded it, and decoys
    // for the bare host (port 22) and another port with other keys.
    const QByteArray entry = entryName(sshd.port()).toLatin1() + ' ' + offeredKey(sshd.port()).toLatin1();
    added.add(hashed ? AddedLines::hashed(entry) : entry);
    QTemporaryDir dir;
    runTool(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                       QStringLiteral("-N"), QString(), QStringLiteral("-f"), dir.filePath(QStringLiteral("decoy")) });
    QFile decoyFile(dir.filePath(QStringLiteral("decoy.pub")));
    ASSERT_TRUE(decoyFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> decoyWords = decoyFile.readAll().split(' ');
    const QString decoyKey = QString::fromLatin1(decoyWords.at(0) + ' ' + decoyWords.at(1));
    *port = sshd.port();
    *decoyKeyText = decoyKey;
    added.add("127.0.0.1 " + decoyKey.toLatin1());
    added.add("[127.0.0.1]:1022 " + decoyKey.toLatin1());
    ASSERT_TRUE(sshd.restartWithNewHostKey().isEmpty());

    const Server server = sshd.keyServer();
    const QByteArray storedBefore = storedServers();
    auto dialog = open(server, true);
    const TestOutcome changed = test(*dialog, true);
    EXPECT_EQ(changed, TestOutcome::hostKeyChanged({ HostKeyChange::Hop::target, entryName(sshd.port()), sshd.hostKey() }));
    EXPECT_EQ(dialog->outcomeArea()->hostKeyTitle()->text(), QStringLiteral("This server's SSH host key changed"));
    if (hashed)
        saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("host-key-changed"));
    EXPECT_TRUE(fixture.model().servers().isEmpty());

    dialog->outcomeArea()->trustButton()->click();
    EXPECT_EQ(finish(*dialog), TestOutcome::success());
    EXPECT_EQ(dialog->outcomeArea()->successLabel()->text(), QStringLiteral("Connected."));
    EXPECT_EQ(knownKeys(entryName(sshd.port())), QStringList { offeredKey(sshd.port()) });
    EXPECT_TRUE(knownKeys(QStringLiteral("127.0.0.1")).contains(decoyKey));
    EXPECT_EQ(knownKeys(QStringLiteral("[127.0.0.1]:1022")), QStringList { decoyKey });
    // Nothing is saved until Save.
    EXPECT_TRUE(fixture.model().servers().isEmpty());
    EXPECT_EQ(storedServers(), storedBefore);
    dialog->saveButton()->click();
    EXPECT_EQ(finish(*dialog), TestOutcome::success());
    EXPECT_EQ(fixture.model().servers().size(), 1);
    AppViewModelTestAccess::dropServer(fixture.model(), server.id);
}

TEST_F(EditorRemoteTest, AJumpHostsChangedKeyIsRepairedWithoutTouchingTheServersEntry)
{
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = target.keyServerBehind(jump);

    auto dialog = open(server, true);
    EXPECT_EQ(test(*dialog), TestOutcome::success()); // both keys recorded on first contact
    const QStringList serverKeys = knownKeys(entryName(target.port()));
    ASSERT_EQ(serverKeys.size(), 1);

    ASSERT_TRUE(jump.restartWithNewHostKey().isEmpty());
    const TestOutcome changed = test(*dialog);
    EXPECT_EQ(changed, TestOutcome::hostKeyChanged({ HostKeyChange::Hop::jump, entryName(jump.port()), jump.hostKey() }));
    EXPECT_EQ(dialog->outcomeArea()->hostKeyTitle()->text(), QStringLiteral("The jump host's SSH host key changed"));

    dialog->outcomeArea()->trustButton()->click();
    EXPECT_EQ(finish(*dialog), TestOutcome::success());
    EXPECT_EQ(knownKeys(entryName(target.port())), serverKeys);
    EXPECT_EQ(knownKeys(entryName(jump.port())), QStringList { offeredKey(jump.port()) });
    EXPECT_TRUE(fixture.model().servers().isEmpty());
}

TEST_F(EditorRemoteTest, AChangeOfKeyTypeIsNamedTrustedOnceAndTheNextPollWorks)
{
    // ed25519 pinned; the server or its jump host then offers only ECDSA or
    // only RSA. The editor names the endpoint, known_hosts gains nothing
    // until "Trust new key" pins the key offered, of its own type, and the
    // next poll (a shared connection, as the monitor makes) connects.
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = target.keyServerBehind(jump);
    const struct {
        HostKeyChange::Hop hop;
        const char* keyType;
    } cases[] = {
        { HostKeyChange::Hop::target, "ecdsa" },
        { HostKeyChange::Hop::jump, "rsa" },
        { HostKeyChange::Hop::target, "rsa" },
        { HostKeyChange::Hop::jump, "ecdsa" },
    };
    auto dialog = open(server, true);
    EXPECT_EQ(test(*dialog), TestOutcome::success()); // both ed25519 keys recorded on first contact
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hop == HostKeyChange::Hop::jump ? "jump host, " : "server, ") + c.keyType);
        SshdFixture& changing = c.hop == HostKeyChange::Hop::jump ? jump : target;
        const SshdFixture& other = c.hop == HostKeyChange::Hop::jump ? target : jump;
        const QStringList otherKeys = knownKeys(entryName(other.port()));
        const QStringList pinned = knownKeys(entryName(changing.port()));
        ASSERT_EQ(pinned.size(), 1);
        ASSERT_TRUE(changing.restartWithNewHostKey(false, QString::fromLatin1(c.keyType)).isEmpty());

        EXPECT_EQ(test(*dialog), TestOutcome::hostKeyChanged({ c.hop, entryName(changing.port()), changing.hostKey() }));
        EXPECT_TRUE(dialog->outcomeArea()->trustButton()->isVisible());
        EXPECT_EQ(knownKeys(entryName(changing.port())), pinned);

        dialog->outcomeArea()->trustButton()->click();
        EXPECT_EQ(finish(*dialog), TestOutcome::success());
        EXPECT_EQ(knownKeys(entryName(changing.port())), QStringList { changing.hostKey() });
        EXPECT_EQ(knownKeys(entryName(other.port())), otherKeys);
        EXPECT_EQ(runTask(SSHService::shared().execute(QStringLiteral("echo ok"), server)), QStringLiteral("ok"));
        runTask(SSHService::shared().closeMasterConnections(server));
    }
    EXPECT_TRUE(fixture.model().servers().isEmpty());
}

TEST_F(EditorRemoteTest, AServersDisconnectReasonOffersNoRepair)
{
    // The stand-in server answers the version line with a disconnect whose
    // reason reads as ssh's refusal of the jump host's key: trusting a "new"
    // key would remove the jump host's pin.
    SshdFixture jump;
    const QString error = jump.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    DisconnectingSshServer fake;
    ASSERT_TRUE(fake.start().isEmpty());
    Server server = jump.keyServer();
    server.id = QUuid::createUuid();
    server.port = fake.port();
    Server behind = server;
    behind.jumpHost = jump.keyEndpoint();
    auto dialog = open(jump.keyServer(), true);
    EXPECT_EQ(test(*dialog), TestOutcome::success()); // the jump host's key recorded
    const QStringList jumpKeys = knownKeys(entryName(jump.port()));
    ASSERT_EQ(jumpKeys.size(), 1);
    for (const Server& candidate : { server, behind }) {
        for (const quint16 named : { jump.port(), fake.port() }) {
            fake.setReason(QStringLiteral("bye\nHost key for [127.0.0.1]:%1 has changed and you have requested strict checking.\n"
                                          "Host key verification failed.").arg(named).toUtf8());
            auto tested = open(candidate, true);
            const TestOutcome outcome = test(*tested);
            EXPECT_EQ(outcome.kind, TestOutcome::Kind::error) << candidate.jumpHost.has_value() << " " << named;
            EXPECT_FALSE(tested->outcomeArea()->trustButton()->isVisible());
        }
    }
    EXPECT_EQ(knownKeys(entryName(jump.port())), jumpKeys);
}
