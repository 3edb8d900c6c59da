// The exact OpenSSH argument lists of a run and the pieces they are made of.

#include "ssh/SSHService.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// Compares whole argument lists of SSHService with lists written out by hand, then the pieces
// behind them: control socket names, quoting, percent escaping, host name filtering and error
// texts. Order and spelling both count, since the lists are compared as a whole. The id is fixed
// because control socket names are hashed from it and the hops; a random id would leave the
// literal hash input further down with nothing to match. The last test looks at the shared service
// and the descriptor limit of the process.
const QUuid serverId = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

Server makeServer(const QString& host, qint64 port, const QString& user, const AuthMethod& auth,
    std::optional<JumpHost> jump = std::nullopt)
{
    Server server = Server::makeNew();
    // Replaces the id makeNew gave, so that servers built here get the same socket names in each
    // run.
    server.id = serverId;
    server.hostname = host;
    server.port = port;
    server.username = user;
    server.authMethod = auth;
    server.jumpHost = std::move(jump);
    return server;
}

// The space in the key path is there for the proxy command: it is one string for a shell, so the
// path has to come out as '/keys/hop key'.
const JumpHost keyJump { QStringLiteral("bastion.example"), 2200, QStringLiteral("hop"), AuthMethod::sshKey(QStringLiteral("/keys/hop key")) };
const JumpHost passwordJump { QStringLiteral("bastion.example"), 22, QStringLiteral("hop"), AuthMethod::password() };

// One call of runArguments and the list it must return. An empty pipe path means that no password
// is handed over for that hop.
struct ArgumentCase {
    const char* name;
    Server server;
    // A fresh run must not join or leave behind a shared connection: "-S none" and
    // ControlMaster=no take the place of the socket options.
    bool fresh;
    QString targetPipe;
    QString jumpPipe;
    // "%S" stands for the target's control socket, "%J" for the jump hop's.
    QStringList expected;
};

class SSHArgumentsTest : public ::testing::Test {
protected:
    // Must stay above the service: members are built in the order they are declared, and the
    // service's initializer reads this folder's path.
    QTemporaryDir folder;
    SSHService service { QStringLiteral("/usr/bin/ssh"), folder.path() };
};

} // namespace

TEST_F(SSHArgumentsTest, RunArgumentListsAreExact)
{
    const Server direct = makeServer(QStringLiteral("db.example"), 2222, QStringLiteral("deploy"), AuthMethod::sshKey(QStringLiteral("/keys/id_ed25519")));
    const Server password = makeServer(QStringLiteral("db.example"), 22, QStringLiteral("deploy"), AuthMethod::password());
    const Server behindKeyJump = makeServer(QStringLiteral("10.0.0.5"), 22, QStringLiteral("app"), AuthMethod::sshKey(QStringLiteral("/keys/app")), keyJump);
    const Server behindPasswordJump = makeServer(QStringLiteral("10.0.0.5"), 22, QStringLiteral("app"), AuthMethod::sshKey(QStringLiteral("/keys/app")), passwordJump);
    // A jump host with an empty host name counts as no jump host: the list below has no
    // ProxyCommand, even though a jump pipe is passed.
    const Server emptyJump = makeServer(QStringLiteral("db.example"), 22, QStringLiteral("deploy"), AuthMethod::sshKey(QStringLiteral("/keys/k")),
        JumpHost { QString(), 22, QStringLiteral("hop"), AuthMethod::password() });

    const QStringList head2222 { "-o", "ConnectTimeout=10", "-o", "StrictHostKeyChecking=accept-new", "-p", "2222" };
    const QStringList head22 { "-o", "ConnectTimeout=10", "-o", "StrictHostKeyChecking=accept-new", "-p", "22" };
    // ControlPersist keeps the master connection open in the background for 600 idle seconds, so
    // later runs can reuse it.
    const QStringList shared { "-o", "ControlMaster=auto", "-S", "%S", "-o", "ControlPersist=600" };
    const QStringList unshared { "-S", "none", "-o", "ControlMaster=no" };
    // BatchMode=yes would turn off password prompts, so a login with a pipe sets it to no. One
    // prompt means that a wrong password is tried once and then fails the run.
    const QStringList pipeOptions { "-o", "BatchMode=no", "-o", "PreferredAuthentications=password", "-o", "PasswordAuthentication=yes", "-o", "NumberOfPasswordPrompts=1" };

    // A password login without a pipe falls back to BatchMode=yes, so ssh fails instead of waiting
    // for an answer nobody gives. With a password jump, the pipe, login and port go to the inner
    // ssh through /usr/bin/env, so they are set for the jump hop's client alone. The whole proxy
    // command is a single argument of the outer ssh.
    const std::vector<ArgumentCase> cases {
        { "direct key", direct, false, {}, {},
            head2222 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/id_ed25519" } + shared + QStringList { "--", "deploy@db.example", "uptime" } },
        { "direct key fresh", direct, true, {}, {},
            head2222 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/id_ed25519" } + unshared + QStringList { "--", "deploy@db.example", "uptime" } },
        { "password with pipe", password, false, "/run/p/password", {},
            head22 + pipeOptions + shared + QStringList { "--", "deploy@db.example", "uptime" } },
        { "password without pipe", password, false, {}, {},
            head22 + QStringList { "-o", "BatchMode=yes" } + shared + QStringList { "--", "deploy@db.example", "uptime" } },
        { "key jump", behindKeyJump, false, {}, {},
            head22 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/app" } + shared
                + QStringList { "-o",
                      "ProxyCommand=/usr/bin/ssh -o 'ConnectTimeout=10' -o 'StrictHostKeyChecking=accept-new' -p 2200 -o 'BatchMode=yes' "
                      "-i '/keys/hop key' -o 'ControlMaster=auto' -S %J -o 'ControlPersist=600' -W '[%h]:%p' -- hop@bastion.example",
                      "--", "app@10.0.0.5", "uptime" } },
        { "key jump fresh", behindKeyJump, true, {}, {},
            head22 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/app" } + unshared
                + QStringList { "-o",
                      "ProxyCommand=/usr/bin/ssh -o 'ConnectTimeout=10' -o 'StrictHostKeyChecking=accept-new' -p 2200 -o 'BatchMode=yes' "
                      "-i '/keys/hop key' -S none -o 'ControlMaster=no' -W '[%h]:%p' -- hop@bastion.example",
                      "--", "app@10.0.0.5", "uptime" } },
        { "password jump with pipe", behindPasswordJump, false, {}, "/run/j/password",
            head22 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/app" } + shared
                + QStringList { "-o",
                      "ProxyCommand=/usr/bin/env 'TARNEL_SSH_PASSWORD_PIPE=/run/j/password' 'TARNEL_SSH_PASSWORD_LOGIN=hop@bastion.example' "
                      "'TARNEL_SSH_PASSWORD_PORT=22' "
                      "/usr/bin/ssh -o 'ConnectTimeout=10' "
                      "-o 'StrictHostKeyChecking=accept-new' -p 22 -o 'BatchMode=no' -o 'PreferredAuthentications=password' "
                      "-o 'PasswordAuthentication=yes' -o 'NumberOfPasswordPrompts=1' -o 'ControlMaster=auto' -S %J "
                      "-o 'ControlPersist=600' -W '[%h]:%p' -- hop@bastion.example",
                      "--", "app@10.0.0.5", "uptime" } },
        { "jump without host name", emptyJump, false, {}, "/run/j/password",
            head22 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/k" } + shared + QStringList { "--", "deploy@db.example", "uptime" } },
    };

    for (const ArgumentCase& c : cases) {
        const JumpHost target = SSHService::targetEndpoint(c.server);
        QStringList expected;
        // Taken by value because the placeholders are replaced in the copy. "%h" and "%p" stay,
        // for ssh to fill in itself.
        for (QString argument : c.expected) {
            // The target's socket depends on the jump host as well: the same target reached
            // another way is another connection.
            argument.replace(QStringLiteral("%S"), service.controlSocketPath(serverId, c.server.jumpHost, target));
            // The jump hop is reached directly, so its own socket is named with no hop before it.
            // Without a jump host there is nothing to dereference here.
            if (c.server.jumpHost)
                argument.replace(QStringLiteral("%J"), service.controlSocketPath(serverId, std::nullopt, *c.server.jumpHost));
            expected << argument;
        }
        EXPECT_EQ(service.runArguments(QStringLiteral("uptime"), c.server, c.fresh, c.targetPipe, c.jumpPipe), expected) << c.name;
    }
}

TEST_F(SSHArgumentsTest, KeyPathTildeIsExpanded)
{
    const JumpHost endpoint { QStringLiteral("h"), 22, QStringLiteral("u"), AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa")) };
    const QStringList arguments = SSHService::sshArguments(endpoint, std::nullopt, serverId, true, false, QString());
    const qsizetype key = arguments.indexOf(QStringLiteral("-i"));
    // Has to stop the test: with an index of -1 the next line would compare the first argument
    // instead of the key path.
    ASSERT_GE(key, 0);
    EXPECT_EQ(arguments[key + 1], QDir::homePath() + QStringLiteral("/.ssh/id_rsa"));
}

TEST_F(SSHArgumentsTest, PercentInPathsIsEscapedForEachExpansion)
{
    // "-i" would look for the escaped name on disk; the option takes it as OpenSSH expands it.
    const Server direct = makeServer(QStringLiteral("db.example"), 22, QStringLiteral("deploy"),
        AuthMethod::sshKey(QStringLiteral("/keys/100%done/it's \"id\"")));
    // Same folder name as the direct key, so the two expectations differ only in how many times
    // the percent sign is doubled.
    const JumpHost percentJump { QStringLiteral("bastion.example"), 2200, QStringLiteral("hop"), AuthMethod::sshKey(QStringLiteral("/keys/100%done/hop")) };
    const Server behindJump = makeServer(QStringLiteral("10.0.0.5"), 22, QStringLiteral("app"), AuthMethod::sshKey(QStringLiteral("/keys/app")), percentJump);
    const Server behindPasswordJump = makeServer(QStringLiteral("10.0.0.5"), 22, QStringLiteral("app"), AuthMethod::sshKey(QStringLiteral("/keys/app")), passwordJump);

    const QStringList head22 { "-o", "ConnectTimeout=10", "-o", "StrictHostKeyChecking=accept-new", "-p", "22" };
    const QStringList unshared { "-S", "none", "-o", "ControlMaster=no" };
    // "100%done" becomes "100%%done" for the one expansion ssh makes, and the double quotes in the
    // name get a backslash for its option parser. The argument goes to ssh without a shell, so the
    // single quote stays as it is.
    const QStringList directExpected = head22
        + QStringList { "-o", "BatchMode=yes", "-o", "IdentityFile=\"/keys/100%%done/it's \\\"id\\\"\"" } + unshared
        + QStringList { "--", "deploy@db.example", "uptime" };
    EXPECT_EQ(service.runArguments(QStringLiteral("uptime"), direct, true, {}, {}), directExpected);
    // Inside the proxy command the outer client expands once more.
    const QStringList jumpExpected = head22 + QStringList { "-o", "BatchMode=yes", "-i", "/keys/app" } + unshared
        + QStringList { "-o",
              "ProxyCommand=/usr/bin/ssh -o 'ConnectTimeout=10' -o 'StrictHostKeyChecking=accept-new' -p 2200 -o 'BatchMode=yes' "
              "-o 'IdentityFile=\"/keys/100%%%%done/hop\"' -S none -o 'ControlMaster=no' -W '[%h]:%p' -- hop@bastion.example",
              "--", "app@10.0.0.5", "uptime" };
    // The sign is doubled twice: "%" to "%%" for the inner client's IdentityFile, then to "%%%%"
    // for the outer client's ProxyCommand. The outer one turns that back into "%%", and the inner
    // one into "%". With one doubling fewer, the inner client would read "%d" as a token.
    EXPECT_EQ(service.runArguments(QStringLiteral("uptime"), behindJump, true, {}, {}), jumpExpected);

    QTemporaryDir parent;
    // The percent sign now sits in the service's own folder, so it reaches both the socket paths
    // and the pipe path.
    const QString folder = parent.filePath(QStringLiteral("50%off"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // mkdir leaves the mode to the umask; this makes it 0700 in any case.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SSHService percentService(QStringLiteral("/usr/bin/ssh"), folder);
    const QString escapedFolder = parent.path() + QStringLiteral("/50%%off");
    const QStringList arguments = percentService.runArguments(QStringLiteral("uptime"), behindPasswordJump, false, {}, folder + QStringLiteral("/j/password"));
    // Names hold only "cm-" and hex digits, so the folder is the only part of a socket path that
    // needs escaping.
    const QString targetSocket = SSHService::controlSocketName(serverId, passwordJump, SSHService::targetEndpoint(behindPasswordJump));
    const QString jumpSocket = SSHService::controlSocketName(serverId, std::nullopt, passwordJump);
    // The first "-S" is the outer client's, since the jump hop's is buried inside the ProxyCommand
    // argument. It is expanded once, so the sign is doubled once.
    EXPECT_EQ(arguments[arguments.indexOf(QStringLiteral("-S")) + 1], escapedFolder + QStringLiteral("/tarnel-ssh/") + targetSocket);
    // The proxy command is the last option, directly before the "--" that ends them.
    const QString proxy = arguments[arguments.indexOf(QStringLiteral("--")) - 1];
    // The pipe path only passes the outer client's expansion; the socket path the inner one's too.
    EXPECT_TRUE(proxy.startsWith(QStringLiteral("ProxyCommand=/usr/bin/env 'TARNEL_SSH_PASSWORD_PIPE=") + parent.path()
                    + QStringLiteral("/50%%off/j/password' "))) << proxy.toStdString();
    // The path is also in shell quotes here, unlike the plain socket path in the exact lists
    // above: the percent sign makes shellQuoted wrap it.
    EXPECT_TRUE(proxy.contains(QStringLiteral(" -S '") + parent.path() + QStringLiteral("/50%%%%off/tarnel-ssh/") + jumpSocket + QStringLiteral("' ")))
        << proxy.toStdString();
}

TEST_F(SSHArgumentsTest, WithoutPrivateFolderRunsDoNotShareConnections)
{
    // No folder at all, as when no private one was found. The run is still possible, only without
    // a shared connection, although fresh is false below.
    SSHService unshared(QStringLiteral("/usr/bin/ssh"), std::nullopt);
    const Server server = makeServer(QStringLiteral("h"), 22, QStringLiteral("u"), AuthMethod::sshKey(QStringLiteral("/k")));
    const QStringList arguments = unshared.runArguments(QStringLiteral("true"), server, false, {}, {});
    EXPECT_TRUE(arguments.contains(QStringLiteral("ControlMaster=no")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("ControlMaster=auto")));
    EXPECT_EQ(arguments[arguments.indexOf(QStringLiteral("-S")) + 1], QStringLiteral("none"));

    // A folder whose socket paths would not fit a socket address cannot share either.
    QTemporaryDir parent;
    // Parent, slash and filler always come to 101 characters: a parent of 20 gives 20 + 1 + 80.
    // "/tarnel-ssh/" adds 12 and the socket name 19, so the path is 132 long, while a Linux socket
    // address holds 108 bytes.
    const QString deep = parent.path() + QLatin1Char('/') + QString(100 - parent.path().size(), QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // Made private like a usable folder, so that its length is the only reason to turn it down.
    QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An empty control folder is how the service says that it shares no connections.
    EXPECT_EQ(SSHService(QStringLiteral("/usr/bin/ssh"), deep).controlFolder(), QString());
    // The counterpart: the fixture's short folder does get a control folder.
    EXPECT_EQ(service.controlFolder(), folder.path() + QStringLiteral("/tarnel-ssh"));
}

TEST_F(SSHArgumentsTest, ControlSocketNameHashesIdAndSortedHops)
{
    const JumpHost endpoint { QStringLiteral("db.example"), 2222, QStringLiteral("deploy"), AuthMethod::sshKey(QStringLiteral("/home/me/.ssh/id_ed25519")) };
    // The exact input of the hash: the id in capitals without braces, then compact JSON with the
    // jump host, or null, before the target. Keys are sorted and slashes written as "\/". If any
    // of this changed, every name would change, and a run would not find a connection left open
    // under the old name.
    const QByteArray bytes = "3F2504E0-4F89-11D3-9A0C-0305E82C3301"
                             "[null,{\"authMethod\":{\"sshKey\":{\"path\":\"\\/home\\/me\\/.ssh\\/id_ed25519\"}},"
                             "\"hostname\":\"db.example\",\"port\":2222,\"username\":\"deploy\"}]";
    // The first 8 of the 32 hash bytes make 16 hex digits, 19 characters with the prefix. Keeping
    // it short matters because the whole path has to fit a socket address.
    const QString expected = QStringLiteral("cm-") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(8).toHex());
    EXPECT_EQ(SSHService::controlSocketName(serverId, std::nullopt, endpoint), expected);
    EXPECT_EQ(service.controlSocketPath(serverId, std::nullopt, endpoint), folder.path() + QStringLiteral("/tarnel-ssh/") + expected);

    // A password hop is written as an empty object, with no path, and the jump host takes the
    // place of null.
    const QByteArray viaBytes = "3F2504E0-4F89-11D3-9A0C-0305E82C3301"
                                "[{\"authMethod\":{\"password\":{}},\"hostname\":\"bastion.example\",\"port\":22,\"username\":\"hop\"},"
                                "{\"authMethod\":{\"sshKey\":{\"path\":\"\\/home\\/me\\/.ssh\\/id_ed25519\"}},"
                                "\"hostname\":\"db.example\",\"port\":2222,\"username\":\"deploy\"}]";
    EXPECT_EQ(SSHService::controlSocketName(serverId, passwordJump, endpoint),
        QStringLiteral("cm-") + QString::fromLatin1(QCryptographicHash::hash(viaBytes, QCryptographicHash::Sha256).left(8).toHex()));
}

TEST_F(SSHArgumentsTest, ControlSocketNameChangesWithEveryHopField)
{
    const JumpHost endpoint { QStringLiteral("db"), 22, QStringLiteral("u"), AuthMethod::sshKey(QStringLiteral("/k")) };
    // The reference the variants below are compared with; each of them differs from it in one
    // thing.
    const QString base = SSHService::controlSocketName(serverId, std::nullopt, endpoint);
    EXPECT_EQ(base, SSHService::controlSocketName(serverId, std::nullopt, endpoint));
    // The pattern also shows that a name never needs quoting or percent escaping in a path or a
    // proxy command.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^cm-[0-9a-f]{16}$")).match(base).hasMatch()) << base.toStdString();

    JumpHost otherPort = endpoint;
    otherPort.port = 23;
    JumpHost otherKey = endpoint;
    otherKey.authMethod = AuthMethod::sshKey(QStringLiteral("/k2"));
    JumpHost otherUser = endpoint;
    otherUser.username = QStringLiteral("v");
    // With one name for two of these, a run could go over a connection opened for another port,
    // key or user.
    for (const JumpHost& changed : { otherPort, otherKey, otherUser })
        EXPECT_NE(SSHService::controlSocketName(serverId, std::nullopt, changed), base);
    // The same target behind a jump host must not reuse the direct connection.
    EXPECT_NE(SSHService::controlSocketName(serverId, keyJump, endpoint), base);
    // Two servers with equal settings still keep their connections apart, since the id is hashed
    // too.
    EXPECT_NE(SSHService::controlSocketName(QUuid::createUuid(), std::nullopt, endpoint), base);
    // The jump hop of a server and its target use different sockets.
    EXPECT_NE(SSHService::controlSocketName(serverId, std::nullopt, keyJump), SSHService::controlSocketName(serverId, keyJump, endpoint));
}

TEST_F(SSHArgumentsTest, ControlSocketNamesStayTheSamePastTheRememberedOnes)
{
    const JumpHost endpoint { QStringLiteral("db"), 22, QStringLiteral("u"), AuthMethod::sshKey(QStringLiteral("/k")) };
    // Asked for before the loop, so that this name is the oldest one when the others arrive.
    const QString first = SSHService::controlSocketName(serverId, std::nullopt, endpoint);
    // Used as a set: only the keys matter, the values stay empty.
    QHash<QString, QString> names;
    // "<=" makes one name more than the service remembers, so the limit is passed even without
    // counting the first name.
    for (qsizetype i = 0; i <= SSHService::maxRememberedSocketNames; ++i) {
        JumpHost other = endpoint;
        // Ports from 1000 upwards are all different and never 22, so none of these hops equals the
        // first one.
        other.port = 1000 + i;
        names.insert(SSHService::controlSocketName(serverId, std::nullopt, other), QString());
    }
    // A repeated name would have overwritten its key, so the full count also shows that no two
    // ports share a name.
    EXPECT_EQ(names.size(), SSHService::maxRememberedSocketNames + 1);
    EXPECT_FALSE(names.contains(first));
    // Whether it is still remembered or worked out again, the name has to be the same; otherwise a
    // long session would lose track of its open connections.
    EXPECT_EQ(SSHService::controlSocketName(serverId, std::nullopt, endpoint), first);

    // A password hop has no key path: a stale one changes nothing.
    JumpHost password = endpoint;
    password.authMethod = AuthMethod::password();
    JumpHost passwordWithPath = password;
    // Such a path can remain when a hop is switched from a key to a password. It must stay out of
    // the hash, or the same login would get two sockets.
    passwordWithPath.authMethod.path = QStringLiteral("/stale");
    EXPECT_EQ(SSHService::controlSocketName(serverId, passwordWithPath, endpoint),
        SSHService::controlSocketName(serverId, password, endpoint));
}

TEST(SSHHostComponentTest, KeepsOnlyLettersNumbersAndHostPunctuation)
{
    // A character outside the 16-bit range takes two QChars and has to be judged as one: "𝟘" is a
    // number and stays, while the emoji goes with both its halves. In the last case the two halves
    // of "𝟘" stand apart, so each is dropped. A leading dash is kept, because host names may
    // contain dashes; only the "=" goes from that input.
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("db-1.example_net"), QStringLiteral("db-1.example_net") },
        { QStringLiteral("::1"), QStringLiteral("::1") },
        { QStringLiteral("evil host@x%y[z];'\"`$(id)"), QStringLiteral("evilhostxyzid") },
        { QStringLiteral("-oProxyCommand=sh"), QStringLiteral("-oProxyCommandsh") },
        { QStringLiteral("сервер.рф"), QStringLiteral("сервер.рф") },
        { QStringLiteral("𝟘x"), QStringLiteral("𝟘x") },
        { QStringLiteral("a😀b"), QStringLiteral("ab") },
        { QStringLiteral("a") + QChar(0xD835) + QStringLiteral("b") + QChar(0xDFD8) + QStringLiteral("c"), QStringLiteral("abc") },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SSHService::sanitizedHostComponent(input), expected) << input.toStdString();
}

TEST(SSHShellQuotingTest, QuotesOnlyWhatNeedsIt)
{
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. The "=" calls for quotes as well, which is why
    // the proxy command has -o 'ConnectTimeout=10' but a bare -p 2200.
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("/usr/bin/ssh"), QStringLiteral("/usr/bin/ssh") },
        { QStringLiteral("user@host:22"), QStringLiteral("user@host:22") },
        { QStringLiteral("[%h]:%p"), QStringLiteral("'[%h]:%p'") },
        { QStringLiteral("it's"), QStringLiteral("'it'\\''s'") },
        { QStringLiteral("a b"), QStringLiteral("'a b'") },
        { QStringLiteral("ConnectTimeout=10"), QStringLiteral("'ConnectTimeout=10'") },
        // An empty part stays one argument.
        { QString(), QStringLiteral("''") },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SSHService::shellQuoted(input), expected) << input.toStdString();
}

TEST(SSHOptionQuotingTest, EscapesBackslashesAndQuotesOnly)
{
    // Within double quotes a space, "#" or single quote has no special meaning to ssh's option
    // parser, so these stay. Only the backslash and the double quote get a backslash: /x\y"z
    // becomes "/x\\y\"z".
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("/keys/id"), QStringLiteral("\"/keys/id\"") },
        { QStringLiteral("/a b/#c 'd'"), QStringLiteral("\"/a b/#c 'd'\"") },
        { QStringLiteral("/x\\y\"z"), QStringLiteral("\"/x\\\\y\\\"z\"") },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SSHService::optionQuoted(input), expected) << input.toStdString();
    // Each sign is doubled wherever it stands, also before a letter ssh would expand and at the
    // very end: three signs become six.
    EXPECT_EQ(SSHService::percentEscaped(QStringLiteral("100%done/%d%")), QStringLiteral("100%%done/%%d%%"));
}

TEST(SSHErrorTest, OpenSSHInformationalLinesAreNotTheError)
{
    struct Case {
        QString stderrText;
        QString description;
    };
    // ssh's own notices would otherwise hide the line that tells why the run failed. The first one
    // ends in "\r\n" and has to go with both characters. The last case shows that starting with
    // "Warning:" is not enough for a line to be dropped.
    const Case cases[] = {
        { QStringLiteral("Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n"
                         "Permission denied (publickey).\n"),
            QStringLiteral("Command failed (exit 255): Permission denied (publickey).\n") },
        { QStringLiteral("Pseudo-terminal will not be allocated because stdin is not a terminal.\nsh: nope: not found\n"),
            QStringLiteral("Command failed (exit 255): sh: nope: not found\n") },
        { QStringLiteral("** WARNING: connection is not using a post-quantum key exchange algorithm.\n"
                         "** This session may be vulnerable to \"store now, decrypt later\" attacks.\n"
                         "** The server may need to be upgraded. See https://openssh.com/pq.html\n"
                         "Connection refused\n"),
            QStringLiteral("Command failed (exit 255): Connection refused\n") },
        // Other lines, warnings of the server's own included, stay as they are.
        { QStringLiteral("Warning: disk almost full\n"), QStringLiteral("Command failed (exit 255): Warning: disk almost full\n") },
    };
    // The exit code is the same in each case, so only the text after the colon can differ.
    for (const Case& c : cases)
        EXPECT_EQ(SSHError::commandFailed(255, c.stderrText).errorDescription(), c.description) << c.stderrText.toStdString();
}

TEST(SSHErrorTest, DescriptionsAreTheUserFacingTexts)
{
    // The text is passed on untrimmed: its own leading space follows the one after the colon, and
    // the line break stays.
    EXPECT_EQ(SSHError::commandFailed(255, QStringLiteral(" refused \n")).errorDescription(), QStringLiteral("Command failed (exit 255):  refused \n"));
    EXPECT_EQ(SSHError::missingPassword(QStringLiteral("jump host")).errorDescription(), QStringLiteral("Enter the SSH password for the jump host."));
    EXPECT_EQ(SSHError::askpassUnavailable().errorDescription(), QStringLiteral("Tarnel could not load its SSH password helper."));
    EXPECT_EQ(SSHError::invalidPassword().errorDescription(), QStringLiteral("Enter a single-line SSH password up to 1023 bytes long."));
    // what() carries the same text as errorDescription(), so code that only catches a
    // std::exception shows the user the same message.
    EXPECT_STREQ(SSHError::commandFailed(1, QStringLiteral("x")).what(), "Command failed (exit 1): x");
    // The limit is given in the largest unit that divides it evenly: 4 * 1024 * 1024 bytes read as
    // 4 MiB.
    EXPECT_EQ(SSHError::outputTooLarge(SSHError::Stream::standardOutput, 4 * 1024 * 1024).errorDescription(),
        QStringLiteral("Command output too large: more than 4 MiB on standard output."));
    // 16 * 1024 is no whole number of MiB, so KiB is used.
    EXPECT_EQ(SSHError::outputTooLarge(SSHError::Stream::standardError, 16 * 1024).errorDescription(),
        QStringLiteral("Command output too large: more than 16 KiB on standard error."));
    // 1000 is not a multiple of 1024 and is therefore given in bytes rather than rounded.
    EXPECT_EQ(SSHError::outputTooLarge(SSHError::Stream::standardError, 1000).errorDescription(),
        QStringLiteral("Command output too large: more than 1000 bytes on standard error."));
}

TEST(SSHServiceSharedTest, UsesTheSystemClientAPrivateFolderAndAllDescriptors)
{
    SSHService& service = SSHService::shared();
    // Both calls must give the same object, not an equal copy, so that all callers work with one
    // service.
    EXPECT_EQ(&service, &SSHService::shared());
    EXPECT_EQ(service.sshProgram(), QStringLiteral("/usr/bin/ssh"));
    // Holds only where a private folder was found, so this test depends on the real environment it
    // runs in.
    EXPECT_EQ(service.controlFolder(), service.temporaryFolder() + QStringLiteral("/tarnel-ssh"));
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Read after shared() has been called: by then the soft limit on open files must equal the
    // hard one, the most a process may set for itself without extra rights.
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}
