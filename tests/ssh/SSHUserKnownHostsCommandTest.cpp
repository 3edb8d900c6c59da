// A user who pins host keys with a KnownHostsCommand of their own keeps that
// pin in our runs: the recorder of offered keys runs their command after it,
// with the words and tokens their own ssh would give it. A key their ssh
// refuses is refused by ours, and our runs add nothing to known_hosts that
// theirs would not. The user's configuration is a file that a wrapper of the
// client passes with -F, so every client of a run (the jump host's in the
// proxy command too) and the `ssh -G` look-ups read it.

#include "ssh/SSHService.h"
#include "ssh/UserKnownHostsCommand.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"
#include "TwoSshdTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using user_known_hosts_command::chainedWords;
using user_known_hosts_command::fromConfigDump;
using user_known_hosts_command::splitWords;

} // namespace

TEST(UserKnownHostsCommandWords, SplitAsSshSplitsThem)
{
    const struct {
        const char* command;
        std::optional<QStringList> words;
    } cases[] = {
        { "/usr/bin/pins %H", QStringList { "/usr/bin/pins", "%H" } },
        { "  /a\t b  ", QStringList { "/a", "b" } },
        { "\"/opt/my tools/pins\" 'a \"b\"' c\\ d \"q\\\"z\" x\\y \"\" back\\\\slash", QStringList { "/opt/my tools/pins", "a \"b\"",
                                                                                               "c d", "q\"z", "x\\y", "", "back\\slash" } },
        { "'it'\\''s' a#b #c", QStringList { "it's", "a#b", "#c" } },
        { "'\\'' \"\\ \"", QStringList { "'", "\\ " } },
        { "/bin/echo \"unterminated", std::nullopt },
        { "", QStringList() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitWords(QString::fromUtf8(c.command)), c.words) << c.command;
}

TEST(UserKnownHostsCommandWords, OnlyADumpThatSaysForCertainIsTaken)
{
    EXPECT_EQ(fromConfigDump("user root\nport 22\n"), QStringList());
    EXPECT_EQ(fromConfigDump("port 22\nknownhostscommand /usr/bin/pins \"%H\" 'a b'\nuser x\n"),
        (QStringList { "/usr/bin/pins", "%H", "a b" }));
    EXPECT_EQ(fromConfigDump("knownhostscommand /a\nknownhostscommand /b\n"), std::nullopt);
    EXPECT_EQ(fromConfigDump("knownhostscommand /a 'b\n"), std::nullopt);
    EXPECT_EQ(fromConfigDump("knownhostscommand /a \xff\n"), std::nullopt);
    // ssh splits the command back into the same words, the program kept literal.
    const QStringList words { "/opt/pin 5%d's", "%H", "a \"b\" \\", "${HOME}", "" };
    const std::optional<QString> chained = chainedWords(words);
    ASSERT_TRUE(chained);
    EXPECT_EQ(splitWords(*chained), (QStringList { "/opt/pin 5%%d's", "%H", "a \"b\" \\", "${HOME}", "" }));
    EXPECT_EQ(chainedWords({ "/opt/${HOME}/pin", "%H" }), std::nullopt);
    EXPECT_EQ(chainedWords({}), QString());
    // StrictHostKeyChecking yes, and nothing else, refuses unknown hosts.
    EXPECT_TRUE(user_known_hosts_command::refusesNewHosts("port 22\nstricthostkeychecking true\nuser x\n"));
    for (const QByteArray value : { "ask", "accept-new", "false" })
        EXPECT_FALSE(user_known_hosts_command::refusesNewHosts("stricthostkeychecking " + value + "\n")) << value.constData();
}

TEST(UserKnownHostsCommandWords, AnyWordsComeBackAsTheyWere)
{
    // Words of quotes, backslashes, blanks, tokens and variables, written
    // after words of our own: ssh splits them back to the same words, the
    // program's "%" doubled (ssh expands it as an argument) or the whole
    // refused where it holds "${".
    const QString alphabet = QStringLiteral(" \t'\"\\%${}#;aZ/\u00e9");
    QRandomGenerator random(20261218);
    for (int round = 0; round < 2000; ++round) {
        QStringList words;
        const int count = 1 + int(random.bounded(5));
        for (int w = 0; w < count; ++w) {
            QString word;
            const int length = int(random.bounded(8));
            for (int c = 0; c < length; ++c)
                word += alphabet.at(random.bounded(int(alphabet.size())));
            words << word;
        }
        const std::optional<QString> chained = chainedWords(words);
        if (words.first().contains(QLatin1String("${"))) {
            EXPECT_EQ(chained, std::nullopt) << words.join(QLatin1Char('|')).toStdString();
            continue;
        }
        ASSERT_TRUE(chained) << words.join(QLatin1Char('|')).toStdString();
        QStringList expected = words;
        expected.first().replace(QLatin1Char('%'), QLatin1String("%%"));
        EXPECT_EQ(splitWords(QStringLiteral("/bin/sh -c 'exit 0' x ") + *chained), QStringList({ "/bin/sh", "-c", "exit 0", "x" }) + expected)
            << words.join(QLatin1Char('|')).toStdString();
    }
}

namespace {

class UserKnownHostsCommandTest : public TwoSshdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(toolFolder()));
        writeExecutable(folder.filePath(QStringLiteral("ssh")), "#!/bin/sh\nexec /usr/bin/ssh -F \"$(dirname \"$0\")/config\" \"$@\"\n");
        QFile big(folder.filePath(QStringLiteral("big")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        for (int i = 0; i < 16 * 1024; ++i)
            big.write("# an inventory's comment line, printed before its keys, sixty-four\n");
    }

    QString toolFolder() const { return folder.filePath(QStringLiteral("tool 5%d's")); }
    QString knownHosts() const { return folder.filePath(QStringLiteral("known_hosts")); }
    QString argumentsFile() const { return folder.filePath(QStringLiteral("arguments")); }

    static void writeExecutable(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static void writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    static QByteArray pinLine(quint16 port, const QString& key)
    {
        return QStringLiteral("[127.0.0.1]:%1 %2\n").arg(port).arg(key).toUtf8();
    }

    // Plain ssh, as the user runs it with the same configuration: its exit status.
    int plainSsh(const Server& server)
    {
        QProcess ssh;
        ssh.setStandardInputFile(QProcess::nullDevice());
        ssh.start(folder.filePath(QStringLiteral("ssh")), { QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-i"), server.authMethod.path, QStringLiteral("-p"), QString::number(server.port), QStringLiteral("--"),
            server.username + QStringLiteral("@127.0.0.1"), QStringLiteral("echo ok") });
        if (!ssh.waitForFinished(20000))
            return -1;
        return ssh.exitCode();
    }

    QTemporaryDir folder;
    SSHService service { folder.filePath(QStringLiteral("ssh")), folder.path() };
};

} // namespace

TEST_F(UserKnownHostsCommandTest, AKeyTheUsersCommandDoesNotPinIsRefusedAndNothingIsAdded)
{
    // The user's inventory command prints the pinned keys; "none" leaves the
    // pins to known_hosts. The man in the middle
    // shows a key the pins do not hold: here the other server's, pinned
    // as the one expected.
    const QString pins = folder.filePath(QStringLiteral("pins"));
    const QString tool = toolFolder() + QStringLiteral("/pin");
    const QByteArray recordArguments = "printf '[%s]' \"$@\" >> " + SSHService::shellQuoted(argumentsFile()).toUtf8() + "; echo >> "
        + SSHService::shellQuoted(argumentsFile()).toUtf8() + "\n";
    const struct {
        const char* name;
        QByteArray command;
        QByteArray script;
        bool viaJump;
        bool attacked = true;
        bool answers = true;
    } cases[] = {
        { "an inventory command", "\"" + tool.toUtf8() + "\" %H", "cat " + pins.toUtf8() + "\n", true },
        { "unusual quoting", "\"" + tool.toUtf8() + "\" \"%H\" 'a \"b\"' c\\ d %%t \"%%\" '$(touch " + folder.filePath(QStringLiteral("pwned")).toUtf8() + ")' ';' \"back\\\\slash\" '${HOME}' \"\" %t x\\y",
            "cat " + pins.toUtf8() + "\n", false },
        { "1 MiB before the keys", "\"" + tool.toUtf8() + "\" %H", "cat " + folder.filePath(QStringLiteral("big")).toUtf8() + " " + pins.toUtf8() + "\n",
            false, false },
        { "a command that fails after printing", "\"" + tool.toUtf8() + "\" %H", "cat " + pins.toUtf8() + "; exit 3\n", false, false, false },
        // ssh runs no such command and takes no keys from it (here accept-new takes the key).
        { "a program named without its folder", "pin %H", "cat " + pins.toUtf8() + "\n", false, false },
        { "a program that is not there", "\"" + tool.toUtf8() + ".missing\" %H", "cat " + pins.toUtf8() + "\n", false, false },
        { "none", "none", {}, true },
    };
    const Server direct = target->keyServer();
    const Server behind = target->keyServerBehind(*jump);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool inKnownHosts = c.script.isEmpty();
        writeExecutable(tool, "#!/bin/sh\n" + recordArguments + c.script);
        writeFile(folder.filePath(QStringLiteral("config")),
            "Host *\n"
            "  StrictHostKeyChecking accept-new\n"
            "  UserKnownHostsFile \"" + knownHosts().toUtf8() + "\"\n"
            "  GlobalKnownHostsFile /dev/null\n"
            "  KnownHostsCommand " + c.command + "\n");
        const QByteArray honest = pinLine(target->port(), target->hostKey()) + pinLine(jump->port(), jump->hostKey());
        writeFile(inKnownHosts ? knownHosts() : pins, honest);

        // The honest servers answer as to the user's own ssh (which ends the
        // connection when the command fails); the user's command was given
        // the same words.
        writeFile(argumentsFile(), {});
        const std::optional<SSHError> failure = runFailing(service, direct, true);
        EXPECT_EQ(failure.has_value(), !c.answers) << (failure ? failure->errorDescription().toStdString() : std::string());
        const QByteArray ours = readFile(argumentsFile());
        writeFile(argumentsFile(), {});
        EXPECT_EQ(plainSsh(direct), c.answers ? 0 : 255);
        EXPECT_EQ(ours, readFile(argumentsFile()));
        EXPECT_FALSE(ours.isEmpty() && !inKnownHosts && c.attacked);
        if (c.viaJump) {
            EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), behind, 20.0, std::nullopt, std::nullopt, true)), QStringLiteral("ok"));
        }
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("pwned"))));

        // Another key for the target, then for the jump host on the way.
        struct Attack {
            const char* name;
            Server server;
            QByteArray pinned;
        };
        std::vector<Attack> attacks;
        if (c.attacked)
            attacks.push_back({ "target", direct, pinLine(target->port(), jump->hostKey()) + pinLine(jump->port(), jump->hostKey()) });
        if (c.viaJump)
            attacks.push_back({ "jump host", behind, pinLine(target->port(), target->hostKey()) + pinLine(jump->port(), target->hostKey()) });
        for (const Attack& attack : attacks) {
            SCOPED_TRACE(attack.name);
            writeFile(inKnownHosts ? knownHosts() : pins, attack.pinned);
            const QByteArray knownBefore = readFile(knownHosts());
            // Also with sharing on, once: the refused run makes no master.
            for (const bool fresh : { true, false }) {
                if (!fresh && &c != &cases[0])
                    continue;
                const std::optional<SSHError> refused = runFailing(service, attack.server, fresh);
                ASSERT_TRUE(refused) << fresh;
                EXPECT_EQ(refused->exitCode(), 255) << fresh << ": " << refused->errorDescription().toStdString();
                // Where known_hosts holds the pin, the changed key is named.
                if (inKnownHosts) {
                    EXPECT_TRUE(refused->hostKeyChange()) << fresh;
                }
                EXPECT_EQ(readFile(knownHosts()), knownBefore) << fresh;
            }
            EXPECT_EQ(plainSsh(attack.server.jumpHost ? jump->keyServer() : direct), 255);
            runTask(service.closeMasterConnections(attack.server));
        }
        QFile::remove(knownHosts());
    }
}

TEST_F(UserKnownHostsCommandTest, AUserWhoRefusesUnknownHostsHasThemRefused)
{
    // StrictHostKeyChecking yes: the user's ssh takes no key of a host it
    // does not know, and neither does a run, for the target and for the jump
    // host on the way, with and without sharing. Nothing is added to
    // known_hosts; what is pinned there answers.
    writeFile(folder.filePath(QStringLiteral("config")),
        "Host *\n"
        "  StrictHostKeyChecking yes\n"
        "  UserKnownHostsFile \"" + knownHosts().toUtf8() + "\"\n"
        "  GlobalKnownHostsFile /dev/null\n");
    const Server direct = target->keyServer();
    const Server behind = target->keyServerBehind(*jump);
    const QByteArray targetPin = pinLine(target->port(), target->hostKey());
    const QByteArray jumpPin = pinLine(jump->port(), jump->hostKey());
    const struct {
        const char* name;
        Server server;
        QByteArray pinned;
        bool answers;
    } cases[] = {
        { "an unknown server", direct, {}, false },
        { "an unknown server behind a known jump host", behind, jumpPin, false },
        { "a known server behind an unknown jump host", behind, targetPin, false },
        { "a known server", direct, targetPin, true },
        { "a known server behind a known jump host", behind, targetPin + jumpPin, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(knownHosts(), c.pinned);
        // Through a master too where the run is refused (so it makes none).
        for (const bool fresh : { true, false }) {
            if (!fresh && c.answers)
                continue;
            const std::optional<SSHError> failure = runFailing(service, c.server, fresh);
            EXPECT_EQ(failure.has_value(), !c.answers) << fresh;
            if (failure) {
                EXPECT_EQ(failure->exitCode(), 255) << fresh;
            }
            EXPECT_EQ(readFile(knownHosts()), c.pinned) << fresh;
        }
        runTask(service.closeMasterConnections(c.server));
    }
    writeFile(knownHosts(), {});
    EXPECT_EQ(plainSsh(direct), 255);
    EXPECT_EQ(readFile(knownHosts()), QByteArray());
}

TEST_F(UserKnownHostsCommandTest, RandomlyQuotedWordsReachTheUsersCommandAsTheirSshGivesThem)
{
    // Configuration lines of random quoting, escapes, blanks, comment signs
    // and tokens: the user's command gets the same words from a run as from
    // their own ssh, which is the judge of how the line splits.
    const QString pins = folder.filePath(QStringLiteral("pins"));
    const QString tool = toolFolder() + QStringLiteral("/pin");
    writeExecutable(tool, "#!/bin/sh\nprintf '[%s]' \"$@\" >> " + SSHService::shellQuoted(argumentsFile()).toUtf8() + "; echo >> "
            + SSHService::shellQuoted(argumentsFile()).toUtf8() + "\ncat " + pins.toUtf8() + "\n");
    writeFile(pins, pinLine(target->port(), target->hostKey()));
    const QByteArray plain = "aZ9/._-\xc3\xa9#;&|<>()*?~!`";
    QRandomGenerator random(53);
    const auto pick = [&](const QByteArray& from) { return from.at(qsizetype(random.bounded(int(from.size())))); };
    const auto run = [&](int length, const QByteArray& from) {
        QByteArray text;
        for (int i = 0; i < length; ++i) {
            const char c = pick(from);
            // A two-byte character stays whole.
            text += c == '\xc3' ? QByteArray("\xc3\xa9") : c == '\xa9' ? QByteArray("e") : QByteArray(1, c);
        }
        return text;
    };
    const Server direct = target->keyServer();
    for (int line = 0; line < 3; ++line) {
        QByteArray tail;
        for (int piece = 0; piece < 14; ++piece) {
            switch (random.bounded(8)) {
            case 0: tail += run(1 + int(random.bounded(4)), plain); break;
            case 1: tail += QByteArray("\\") + pick(" '\"\\x"); break;
            case 2: tail += "\"" + run(int(random.bounded(5)), plain + " \t'") + (random.bounded(2) ? "\\\"" : "\\\\") + "\""; break;
            case 3: tail += "'" + run(int(random.bounded(5)), plain + " \t\"") + (random.bounded(2) ? "\\'" : "") + "'"; break;
            case 4: tail += random.bounded(2) ? "%%" : "%H"; break;
            case 5: tail += "${HOME}"; break;
            default: tail += random.bounded(3) ? " " : "\t"; break;
            }
        }
        SCOPED_TRACE(tail.toStdString());
        writeFile(folder.filePath(QStringLiteral("config")),
            "Host *\n"
            "  UserKnownHostsFile \"" + knownHosts().toUtf8() + "\"\n"
            "  GlobalKnownHostsFile /dev/null\n"
            "  KnownHostsCommand \"" + tool.toUtf8() + "\" " + tail + "\n");
        writeFile(argumentsFile(), {});
        EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), direct, 20.0, std::nullopt, std::nullopt, true)), QStringLiteral("ok"));
        const QByteArray ours = readFile(argumentsFile());
        writeFile(argumentsFile(), {});
        EXPECT_EQ(plainSsh(direct), 0);
        EXPECT_FALSE(ours.isEmpty());
        EXPECT_EQ(ours, readFile(argumentsFile()));
        EXPECT_FALSE(QFile::exists(knownHosts()));
    }
}
