// Known-hosts names as the OpenSSH client resolves them (ssh -G over a test
// config), the endpoint named in recorded host-key failures, the manual
// command, and removal from plain and hashed files in a temporary folder:
// only the named entry goes, decoys for the bare host and another port stay.

#include "ssh/KnownHosts.h"
#include "ssh/KnownHostsEditor.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

using test_files::readFile;
using test_files::runProgram;
using test_files::writeFile;

QString fixtureText(const QString& name)
{
    QFile file(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/ssh/host-key/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A public key line's type and key, freshly generated.
QByteArray newPublicKey(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    EXPECT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                  { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                      QStringLiteral("-f"), path }),
        0);
    const QList<QByteArray> words = readFile(path + QStringLiteral(".pub")).split(' ');
    return words.value(0) + ' ' + words.value(1);
}

} // namespace

TEST(KnownHostsTest, EntryNames)
{
    const struct {
        const char* host;
        qint64 port;
        const char* alias;
        const char* name;
    } cases[] = {
        { "db.example", 22, "", "db.example" },
        { "db.example", 2222, "", "[db.example]:2222" },
        { "db.example", 2222, "pinned", "pinned" },
        { "::1", 22, "", "::1" },
        { "::1", 2222, "", "[::1]:2222" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_hosts::entryName(QString::fromLatin1(c.host), c.port, QString::fromLatin1(c.alias)),
            QString::fromLatin1(c.name));
}

TEST(KnownHostsTest, NamesAndFilesAsTheClientResolvesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("ssh_config"));
    writeFile(config,
        "Host renamed\n"
        "    HostName DB.Internal.Example\n"
        "Host pinned\n"
        "    HostName 10.0.0.5\n"
        "    HostKeyAlias Pinned-Box\n"
        "Host own-files\n"
        "    UserKnownHostsFile /srv/hosts/first relative/second\n");
    const struct passwd* me = ::getpwuid(::geteuid());
    const QString home = QFile::decodeName(me->pw_dir);

    const struct {
        const char* host;
        qint64 port;
        const char* name;
    } cases[] = {
        { "DB.Example", 22, "db.example" },
        { "DB.Example", 2222, "[db.example]:2222" },
        { "renamed", 22, "db.internal.example" },
        { "renamed", 2222, "[db.internal.example]:2222" },
        { "pinned", 2222, "pinned-box" },
        { "::1", 22, "::1" },
        { "::1", 2222, "[::1]:2222" },
    };
    const KnownHostsEditor::Programs programs { QStringLiteral("/usr/bin/ssh"), QStringLiteral("/usr/bin/ssh-keygen"), config };
    for (const auto& c : cases) {
        const JumpHost endpoint { QString::fromLatin1(c.host), c.port, QStringLiteral("root"), AuthMethod::password() };
        const std::optional<KnownHostsTarget> target = runTask(KnownHostsEditor::resolve(endpoint, programs));
        ASSERT_TRUE(target) << c.host;
        EXPECT_EQ(target->name, QString::fromLatin1(c.name)) << c.host << ":" << c.port;
        EXPECT_TRUE(target->userFiles.contains(home + QStringLiteral("/.ssh/known_hosts"))) << c.host;
    }

    const JumpHost ownFiles { QStringLiteral("own-files"), 22, QStringLiteral("root"), AuthMethod::password() };
    const std::optional<KnownHostsTarget> target = runTask(KnownHostsEditor::resolve(ownFiles, programs));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->userFiles, QStringList { QStringLiteral("/srv/hosts/first") });

    // A config the client refuses resolves nothing.
    writeFile(config, "Host *\n    NoSuchOption yes\n");
    EXPECT_FALSE(runTask(KnownHostsEditor::resolve(ownFiles, programs)));
}

TEST(KnownHostsTest, TheEndpointNamedByARecordedFailure)
{
    EXPECT_EQ(known_hosts::changedKeyName(fixtureText(QStringLiteral("changed-target.txt"))),
        QStringLiteral("[127.0.0.1]:47001"));
    // Behind a jump host whose key changed, its client writes the warning.
    EXPECT_EQ(known_hosts::changedKeyName(fixtureText(QStringLiteral("changed-jump.txt"))),
        QStringLiteral("[127.0.0.1]:47002"));
    // Verification failed without a changed key: nothing to repair.
    EXPECT_EQ(known_hosts::changedKeyName(fixtureText(QStringLiteral("not-known.txt"))), std::nullopt);
}

TEST(KnownHostsTest, ManualCommandIsShellQuoted)
{
    EXPECT_EQ(known_hosts::manualRemovalCommand(QStringLiteral("[db.example]:2222")),
        QStringLiteral("ssh-keygen -R '[db.example]:2222'"));
    EXPECT_EQ(known_hosts::manualRemovalCommand(QStringLiteral("db.example")), QStringLiteral("ssh-keygen -R 'db.example'"));
    EXPECT_EQ(known_hosts::manualRemovalCommand(QStringLiteral("it's")), QStringLiteral("ssh-keygen -R 'it'\\''s'"));
}

TEST(KnownHostsTest, RemovesOnlyTheNamedEntryFromPlainAndHashedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray targetKey = newPublicKey(dir, QStringLiteral("target"));
    const QByteArray bareKey = newPublicKey(dir, QStringLiteral("bare"));
    const QByteArray otherPortKey = newPublicKey(dir, QStringLiteral("other"));
    const QByteArray lines = "[127.0.0.1]:2222 " + targetKey + "\n127.0.0.1 " + bareKey + "\n[127.0.0.1]:2223 "
        + otherPortKey + "\n";
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString hashed = dir.filePath(QStringLiteral("hashed"));
    writeFile(plain, lines);
    writeFile(hashed, lines);
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-H"), QStringLiteral("-f"), hashed }), 0);
    ASSERT_FALSE(readFile(hashed).contains("127.0.0.1"));

    const KnownHostsEditor::Programs programs;
    const QStringList files { plain, hashed, dir.filePath(QStringLiteral("missing")) };
    const auto holds = [&](const char* name, const QString& file) {
        return runTask(KnownHostsEditor::contains(KnownHostsTarget { QString::fromLatin1(name), { file } }, programs));
    };
    const KnownHostsTarget target { QStringLiteral("[127.0.0.1]:2222"), files };
    EXPECT_TRUE(runTask(KnownHostsEditor::contains(target, programs)));
    EXPECT_TRUE(runTask(KnownHostsEditor::remove(target, programs)).removed);
    for (const QString& file : { plain, hashed }) {
        EXPECT_FALSE(holds("[127.0.0.1]:2222", file)) << file.toStdString();
        EXPECT_TRUE(holds("127.0.0.1", file)) << file.toStdString();
        EXPECT_TRUE(holds("[127.0.0.1]:2223", file)) << file.toStdString();
    }
    EXPECT_FALSE(readFile(plain).contains(targetKey));
    EXPECT_TRUE(readFile(plain).contains(bareKey));

    // Nothing left to remove is no success, though ssh-keygen -R exits 0.
    EXPECT_FALSE(runTask(KnownHostsEditor::remove(target, programs)).removed);
    EXPECT_FALSE(runTask(KnownHostsEditor::remove(KnownHostsTarget { target.name, {} }, programs)).removed);
}

TEST(KnownHostsKeys, KeysOfLinesAndTheAlgorithmsThatAskForThem)
{
    // As `ssh-keygen -F` prints a plain and a hashed entry, with its comment
    // and a marker line that pins no key of the host itself.
    const QString found = QStringLiteral(
        "# Host [db.example]:2222 found: line 3\n"
        "[db.example]:2222 ssh-ed25519 AAAAC3Nza1\n"
        "|1|c2FsdA==|aGFzaA== ssh-rsa AAAAB3Nza2 comment words\n"
        "@cert-authority *.example ssh-ed25519 AAAAC3Nza3\n"
        "[db.example]:2222 ssh-ed25519 AAAAC3Nza1\n");
    QString name;
    const QStringList keys = known_hosts::keysOfLines(found, &name);
    EXPECT_EQ(keys, (QStringList { QStringLiteral("ssh-ed25519 AAAAC3Nza1"), QStringLiteral("ssh-rsa AAAAB3Nza2") }));
    EXPECT_EQ(name, QStringLiteral("[db.example]:2222"));
    EXPECT_EQ(known_hosts::hostKeyAlgorithms(keys), QStringLiteral("ssh-ed25519,rsa-sha2-512,rsa-sha2-256"));
    EXPECT_TRUE(known_hosts::keysOfLines(QStringLiteral("# nothing\n\n")).isEmpty());
}
