// Stored SSH logins: which ones still match a server, their JSON, and the
// keychain round trip (a private Secret Service set up by scripts/test).

#include "model/JsonCoding.h"
#include "model/Server.h"
#include "ssh/Keychain.h"
#include "ssh/SSHPasswords.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Follows stored logins from the in-memory match to the keychain. A login counts for a server only
// while its endpoint and the jump host it is reached through are unchanged, and the tests check
// this by altering shared endpoints one detail at a time. The keychain tests save a set of logins
// under the server's id, load it back for that server or a changed copy, and delete the item
// afterwards. The last test checks the texts given for keychain failures.
const JumpHost target { QStringLiteral("db.example"), 22, QStringLiteral("deploy"), AuthMethod::password() };
const JumpHost hopByKey { QStringLiteral("bastion"), 22, QStringLiteral("hop"), AuthMethod::sshKey(QStringLiteral("/keys/a")) };
const JumpHost hopByPassword { QStringLiteral("bastion"), 2200, QStringLiteral("hop"), AuthMethod::password() };

// via is the jump host in front of this endpoint, or nullopt for a direct connection; it takes
// part in the match.
SSHPasswords::Login login(const JumpHost& host, std::optional<JumpHost> via, const QString& password)
{
    return SSHPasswords::Login { host, std::move(via), password };
}

Server serverFor(const JumpHost& endpoint, std::optional<JumpHost> jump)
{
    Server server = Server::makeNew();
    server.hostname = endpoint.hostname;
    server.port = endpoint.port;
    server.username = endpoint.username;
    server.authMethod = endpoint.authMethod;
    server.jumpHost = std::move(jump);
    return server;
}

// Works on its own copy, so the shared endpoints stay as they are. The plain function pointer
// accepts lambdas without captures only.
JumpHost with(JumpHost host, void (*change)(JumpHost&))
{
    change(host);
    return host;
}

} // namespace

TEST(SSHPasswordsLoginTest, ResolveKeepsOnlyLoginsOfTheSameEndpointAndVia)
{
    const SSHPasswords::Login stored = login(target, hopByKey, QStringLiteral("old"));
    const JumpHost otherKeyJump = with(hopByKey, [](JumpHost& h) { h.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/b")); });
    const JumpHost otherPort = with(target, [](JumpHost& h) { h.port = 2222; });
    const JumpHost keyTarget = with(target, [](JumpHost& h) { h.authMethod = AuthMethod::sshKey(QStringLiteral("/k")); });

    struct Case {
        const char* name;
        std::optional<JumpHost> endpoint;
        std::optional<JumpHost> via;
        QString typed;
        std::optional<SSHPasswords::Login> expected;
    };
    // An empty typed text falls back to the stored login, provided endpoint and via both equal the
    // stored ones: with port 22 the result is "old", with 2222 nothing. Typed text wins over the
    // stored password, but yields nothing when the endpoint uses a key or is absent.
    const std::vector<Case> cases {
        { "unchanged endpoint and via", target, hopByKey, QString(), stored },
        { "typed password wins", target, hopByKey, QStringLiteral("new"), login(target, hopByKey, QStringLiteral("new")) },
        { "spaces are a typed password", target, hopByKey, QStringLiteral("  "), login(target, hopByKey, QStringLiteral("  ")) },
        { "port changed", otherPort, hopByKey, QString(), std::nullopt },
        { "jump host removed", target, std::nullopt, QString(), std::nullopt },
        { "jump host key path changed", target, otherKeyJump, QString(), std::nullopt },
        { "endpoint uses a key", keyTarget, hopByKey, QStringLiteral("typed"), std::nullopt },
        { "no endpoint", std::nullopt, std::nullopt, QStringLiteral("typed"), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SSHPasswords::Login::resolve(c.endpoint, c.via, c.typed, stored), c.expected) << c.name;

    // A login entered for a direct server does not follow it behind a jump host.
    EXPECT_EQ(SSHPasswords::Login::resolve(target, hopByKey, QString(), login(target, std::nullopt, QStringLiteral("p"))), std::nullopt);
}

TEST(SSHPasswordsJsonTest, WritesCompactJsonAndReadsItBack)
{
    SSHPasswords passwords;
    passwords.target = login(target, hopByPassword, QStringLiteral("a/b\"c"));
    passwords.jump = login(hopByPassword, std::nullopt, QStringLiteral("j"));
    const QByteArray text = passwords.toJson().toJson(JsonNode::WriteOptions { false, false, true });
    // This works because none of the values set above contains a space, so one could come from
    // layout alone.
    EXPECT_FALSE(text.contains(' ')) << text.constData();
    // In the text this reads a\/b: the writer escapes the slash, and the parser below turns it
    // back.
    EXPECT_TRUE(text.contains("a\\/b")) << text.constData();
    EXPECT_EQ(SSHPasswords::fromJson(QJsonDocument::fromJson(text).object()), passwords);

    const QByteArray targetOnly = R"({"target":{"host":{"hostname":"h","port":22,"username":"u","authMethod":{"password":{}}},"password":"p"}})";
    const SSHPasswords decoded = SSHPasswords::fromJson(QJsonDocument::fromJson(targetOnly).object());
    ASSERT_TRUE(decoded.target.has_value());
    EXPECT_FALSE(decoded.target->via.has_value());
    EXPECT_FALSE(decoded.jump.has_value());
    // A host with no fields must throw rather than decode to a login with default values.
    EXPECT_THROW(SSHPasswords::fromJson(QJsonDocument::fromJson(R"({"target":{"host":{}}})").object()), JsonDecodeError);
}

class SSHPasswordsKeychainTest : public ::testing::Test {
protected:
    // Runs after a failed test too, so no item outlives the test that made it.
    void TearDown() override { runTask(Keychain::deleteItem(SSHPasswords::account(server.id))); }

    Server server = serverFor(target, hopByPassword);
};

TEST_F(SSHPasswordsKeychainTest, SavedLoginsLoadWhileTheirEndpointsMatch)
{
    SSHPasswords passwords;
    passwords.target = login(target, hopByPassword, QStringLiteral("target secret"));
    passwords.jump = login(hopByPassword, std::nullopt, QStringLiteral("jump secret"));
    runTask(SSHPasswords::save(passwords, server.id));
    // Saving needs the id alone; loading takes the whole server, because the stored endpoints are
    // compared with its current ones.
    EXPECT_EQ(runTask(SSHPasswords::load(server)), passwords);

    // The target moved: its login is dropped, the jump host's stays.
    Server moved = server;
    // The id stays the same, so load finds the same item and has to reject the target's login by
    // its port, 22 against 2222.
    moved.port = 2222;
    const SSHPasswords afterMove = runTask(SSHPasswords::load(moved));
    EXPECT_FALSE(afterMove.target.has_value());
    EXPECT_EQ(afterMove.jump, passwords.jump);

    // Key logins on both hops never use the item.
    Server keys = server;
    keys.authMethod = AuthMethod::sshKey(QStringLiteral("/k"));
    keys.jumpHost = hopByKey;
    EXPECT_EQ(runTask(SSHPasswords::load(keys)), SSHPasswords {});
}

TEST_F(SSHPasswordsKeychainTest, SavingAgainReplacesAndSavingNothingDeletes)
{
    SSHPasswords first;
    first.target = login(target, hopByPassword, QStringLiteral("first"));
    SSHPasswords second;
    second.target = login(target, hopByPassword, QStringLiteral("second"));
    runTask(SSHPasswords::save(first, server.id));
    runTask(SSHPasswords::save(second, server.id));
    EXPECT_EQ(runTask(SSHPasswords::load(server)).target, second.target);
    // Reads the raw item without load: it must be exactly the compact JSON of the second set, with
    // nothing merged from the first.
    EXPECT_EQ(runTask(Keychain::readString(SSHPasswords::account(server.id))),
        QString::fromUtf8(second.toJson().toJson(JsonNode::WriteOptions { false, false, true })));

    runTask(SSHPasswords::save(SSHPasswords {}, server.id));
    // nullopt means that the item itself is gone, not that an empty set was written.
    EXPECT_EQ(runTask(Keychain::readString(SSHPasswords::account(server.id))), std::nullopt);
    // Deleting what is not there is no error.
    EXPECT_NO_THROW(runTask(SSHPasswords::save(SSHPasswords {}, server.id)));
}

TEST_F(SSHPasswordsKeychainTest, UnreadableItemsReadAsNoLogins)
{
    // Text that is no JSON, a login without its host, and an array where an object belongs.
    // fromJson throws for a broken host, but load has to answer with an empty set.
    for (const QString& text : { QStringLiteral("not json"), QStringLiteral("{\"target\":{\"password\":\"p\"}}"), QStringLiteral("[]") }) {
        runTask(Keychain::writeString(text, SSHPasswords::account(server.id)));
        EXPECT_EQ(runTask(SSHPasswords::load(server)), SSHPasswords {}) << text.toStdString();
    }
}

TEST(KeychainErrors, SayWhatHappenedAndWhatToDo)
{
    struct Case {
        int code;
        QString text;
        QString says;
    };
    const QString noKeyring = QStringLiteral("no keyring is running");
    // The code alone does not decide: 7 leads to the missing-keyring advice, to the quoted system
    // text or, with an empty text, to the bare number.
    const Case cases[] = {
        // No Secret Service on the session bus.
        { 7, QStringLiteral("Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"), noKeyring },
        { 7, QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files"), noKeyring },
        { 5, QStringLiteral("No keychain service available"), noKeyring },
        { 4, QStringLiteral("Access denied"), QStringLiteral("Unlock the keyring") },
        { 3, QString(), QStringLiteral("Unlock the keyring") },
        { 7, QStringLiteral("Disk full"), QStringLiteral("(Disk full)") },
        { 7, QString(), QStringLiteral("(error 7)") },
    };
    for (const Case& c : cases) {
        const QString text = Keychain::keychainErrorText(c.code, c.text);
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("try again"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Keychain error"))) << text.toStdString();
    }
    // what() must give the same text, so that catching the error and asking for its text directly
    // agree.
    EXPECT_EQ(QString::fromStdString(Keychain::KeychainError(7, QStringLiteral("x")).what()),
        Keychain::keychainErrorText(7, QStringLiteral("x")));
}
