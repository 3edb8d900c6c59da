// Known-hosts names as the OpenSSH client resolves them (ssh -G over a test
// config), the rule that tells a changed key from an offered one, the manual
// command, and removal from plain and hashed files in a temporary folder:
// only the named entry goes, decoys for the bare host and another port stay,
// and a trusted key is pinned the way ssh reads it.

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
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_files::readFile;
using test_files::runProgram;
using test_files::writeFile;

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
        "    UserKnownHostsFile /srv/hosts/first relative/second\n"
        "    GlobalKnownHostsFile /srv/hosts/global\n"
        "    RevokedHostKeys /srv/hosts/revoked\n"
        "    HashKnownHosts yes\n"
        "Host *\n"
        "    HashKnownHosts no\n");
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
    EXPECT_EQ(target->globalFiles, QStringList { QStringLiteral("/srv/hosts/global") });
    EXPECT_EQ(target->revokedKeysFile, QStringLiteral("/srv/hosts/revoked"));
    // ssh -G prints it as written: a "~" is the home folder; "%" tokens are
    // ssh's alone to expand.
    EXPECT_EQ(known_hosts::targetFromConfigDump(QStringLiteral("hostname db\nrevokedhostkeys ~/.ssh/revoked\n"))->revokedKeysFile,
        QDir::homePath() + QStringLiteral("/.ssh/revoked"));
    EXPECT_EQ(known_hosts::targetFromConfigDump(QStringLiteral("hostname db\nrevokedhostkeys /etc/ssh/revoked_%h\n"))->revokedKeysFile,
        QString());
    EXPECT_TRUE(target->hashNames);
    const JumpHost other { QStringLiteral("db.example"), 22, QStringLiteral("root"), AuthMethod::password() };
    EXPECT_FALSE(runTask(KnownHostsEditor::resolve(other, programs))->hashNames);

    // A config the client refuses resolves nothing.
    writeFile(config, "Host *\n    NoSuchOption yes\n");
    EXPECT_FALSE(runTask(KnownHostsEditor::resolve(ownFiles, programs)));
}

TEST(KnownHostsTest, AChangedKeyIsAnOfferNothingPinnedMatches)
{
    const QString ed25519 = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOld");
    const QString ecdsa = QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmV3");
    const QString rsa = QStringLiteral("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQNew");
    const struct {
        const char* name;
        QString offered;
        QStringList pinned;
        bool changed;
    } cases[] = {
        { "the pinned key", ed25519, { ed25519 }, false },
        { "one of the pinned keys", rsa, { ed25519, rsa }, false },
        { "another key of the pinned type", QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINew"), { ed25519 }, true },
        { "only another type: ECDSA", ecdsa, { ed25519 }, true },
        { "only another type: RSA", rsa, { ed25519 }, true },
        { "nothing pinned: a first contact", ecdsa, {}, false },
        { "a certificate", QStringLiteral("ssh-ed25519-cert-v01@openssh.com AAAAIHNzaC1lZDI1NTE5LWNlcnQ"), { ed25519 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_hosts::isChangedKey(c.offered, c.pinned), c.changed) << c.name;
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

TEST(KnownHostsTest, ATrustedKeyReplacesTheNamesEntriesInTheFirstFile)
{
    // The first file holds the old key and a decoy; the second one the old
    // key too; the third is missing. Only the first gains the trusted key,
    // of another type, named plainly or hashed as ssh would name it.
    for (const bool hashed : { false, true }) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray oldKey = newPublicKey(dir, QStringLiteral("old"));
        const QByteArray decoyKey = newPublicKey(dir, QStringLiteral("decoy"));
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        const QString missing = dir.filePath(QStringLiteral("missing"));
        writeFile(first, "[127.0.0.1]:2222 " + oldKey + "\n127.0.0.1 " + decoyKey); // no final line break
        writeFile(second, "[127.0.0.1]:2222 " + oldKey + "\n");
        const QString trusted = QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBNew=");
        const KnownHostsTarget target { QStringLiteral("[127.0.0.1]:2222"), { first, second, missing }, {}, hashed };
        const KnownHostsRemoval pinned = runTask(KnownHostsEditor::remove(target, KnownHostsEditor::Programs {}, trusted));
        EXPECT_TRUE(pinned.removed) << hashed;
        EXPECT_TRUE(pinned.pinned) << hashed;
        EXPECT_EQ(runTask(KnownHostsEditor::pinnedKeys(target, KnownHostsEditor::Programs {})), QStringList { trusted }) << hashed;
        EXPECT_EQ(readFile(first).contains("[127.0.0.1]:2222"), !hashed);
        EXPECT_TRUE(readFile(first).contains("127.0.0.1 " + decoyKey));
        EXPECT_TRUE(readFile(first).endsWith(trusted.toLatin1() + '\n'));
        EXPECT_FALSE(readFile(second).contains(oldKey));
        EXPECT_FALSE(QFile::exists(missing));

        // A missing first file is made, private.
        const KnownHostsTarget fresh { target.name, { missing }, {}, hashed };
        EXPECT_TRUE(runTask(KnownHostsEditor::remove(fresh, KnownHostsEditor::Programs {}, trusted)).pinned);
        EXPECT_EQ(runTask(KnownHostsEditor::pinnedKeys(fresh, KnownHostsEditor::Programs {})), QStringList { trusted });
        EXPECT_EQ(QFile::permissions(missing) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

TEST(KnownHostsKeys, KeysOfLines)
{
    // As `ssh-keygen -F` prints a plain and a hashed entry, with its comment
    // and a marker line that pins no key of the host itself.
    const QString found = QStringLiteral(
        "# Host [db.example]:2222 found: line 3\n"
        "[db.example]:2222 ssh-ed25519 AAAAC3Nza1\n"
        "|1|c2FsdA==|aGFzaA== ssh-rsa AAAAB3Nza2 comment words\n"
        "@cert-authority *.example ssh-ed25519 AAAAC3Nza3\n"
        "[db.example]:2222 ssh-ed25519 AAAAC3Nza1\n");
    const QStringList keys = known_hosts::keysOfLines(found);
    EXPECT_EQ(keys, (QStringList { QStringLiteral("ssh-ed25519 AAAAC3Nza1"), QStringLiteral("ssh-rsa AAAAB3Nza2") }));
    EXPECT_TRUE(known_hosts::keysOfLines(QStringLiteral("# nothing\n\n")).isEmpty());

    // Every line with its marker and the number its comment gives.
    using Marker = KnownHostsEntry::Marker;
    const QString marked = QStringLiteral(
        "# Host [db.example]:2222 found: line 1 \n"
        "[db.example]:2222 ssh-ed25519 AAAAC3Nza1\n"
        "# Host [db.example]:2222 found: line 2 REVOKED\n"
        "@revoked * ssh-ed25519 AAAAC3Nza4\n"
        "# Host [db.example]:2222 found: line 14 CA\n"
        "@cert-authority [db.*]:2222 ssh-ed25519 AAAAC3Nza3\n"
        "@unknown-marker * ssh-ed25519 AAAAC3Nza5\n"
        "@revoked *\n"
        "[db.?xample]:2222 ssh-rsa AAAAB3Nza2\n");
    EXPECT_EQ(known_hosts::entriesOfLines(marked), (QList<KnownHostsEntry> {
        { 1, Marker::none, QStringLiteral("ssh-ed25519 AAAAC3Nza1") },
        { 2, Marker::revoked, QStringLiteral("ssh-ed25519 AAAAC3Nza4") },
        { 14, Marker::certAuthority, QStringLiteral("ssh-ed25519 AAAAC3Nza3") },
        { 0, Marker::none, QStringLiteral("ssh-rsa AAAAB3Nza2") },
    }));
}

TEST(KnownHostsTest, ARevokedKeyIsNeverPinnedAndWhatStillTrustsAnotherKeyIsNamed)
{
    // The user's file pins the good key G for the name and revokes the
    // stolen key M for every host; a system-wide file and a pattern line of
    // the user's pin the old key O, which the edit leaves alone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = newPublicKey(dir, QStringLiteral("good"));
    const QByteArray stolen = newPublicKey(dir, QStringLiteral("stolen"));
    const QByteArray old = newPublicKey(dir, QStringLiteral("old"));
    const QString user = dir.filePath(QStringLiteral("known_hosts"));
    const QString global = dir.filePath(QStringLiteral("ssh_known_hosts"));
    const QByteArray userLines = "[127.0.0.1]:2222 " + good + "\n@revoked * " + stolen + "\n";
    writeFile(user, userLines);
    writeFile(global, "other.example " + good + "\n[127.0.0.1]:2222 " + old + "\n");
    const KnownHostsTarget target { QStringLiteral("[127.0.0.1]:2222"), { user }, { global } };
    const KnownHostsEditor::Programs programs;

    const KnownHostsRemoval refused = runTask(KnownHostsEditor::remove(target, programs, QString::fromLatin1(stolen)));
    EXPECT_TRUE(refused.revoked);
    EXPECT_FALSE(refused.removed);
    EXPECT_FALSE(refused.pinned);
    EXPECT_EQ(readFile(user), userLines);

    // ssh's RevokedHostKeys file revokes as well: a list of keys, a key
    // revocation list (ssh-keygen -k), or one it cannot read (missing, or a
    // FIFO that would never be written).
    const QByteArray other = newPublicKey(dir, QStringLiteral("other"));
    const QString list = dir.filePath(QStringLiteral("revoked-list"));
    writeFile(list, "# revoked\n" + other + " stolen laptop\n");
    const QString krl = dir.filePath(QStringLiteral("revoked-krl"));
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                  { QStringLiteral("-q"), QStringLiteral("-k"), QStringLiteral("-f"), krl, dir.filePath(QStringLiteral("other.pub")) }),
        0);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(user, "[127.0.0.1]:2222 " + good + "\n");
    for (const QString& file : { list, krl, dir.filePath(QStringLiteral("missing")), fifo }) {
        SCOPED_TRACE(file.toStdString());
        const bool readable = file == list || file == krl;
        KnownHostsTarget revoking { target.name, { user }, {}, false, file };
        const QList<KnownHostsFileEntry> entries = runTask(KnownHostsEditor::entries(revoking, programs, QString::fromLatin1(other)));
        EXPECT_TRUE(entries.contains(KnownHostsFileEntry { file, { 0, KnownHostsEntry::Marker::revoked, QString::fromLatin1(other) } }));
        QList<KnownHostsEntry> judged;
        for (const KnownHostsFileEntry& line : entries)
            judged.append(line.entry);
        EXPECT_EQ(known_hosts::judgeOffer(QString::fromLatin1(other), judged),
            (known_hosts::OfferVerdict { HostKeyChange::Verdict::revoked, QString::fromLatin1(other) }));
        EXPECT_TRUE(runTask(KnownHostsEditor::remove(revoking, programs, QString::fromLatin1(other))).revoked);
        EXPECT_EQ(readFile(user), "[127.0.0.1]:2222 " + good + "\n");
        // Another key is not revoked by a file that can be read.
        EXPECT_EQ(runTask(KnownHostsEditor::remove(revoking, programs, QString::fromLatin1(old))).revoked, !readable);
        writeFile(user, "[127.0.0.1]:2222 " + good + "\n");
    }

    // The good key trusted again: the system-wide line is named, by number.
    const KnownHostsRemoval kept = runTask(KnownHostsEditor::remove(target, programs, QString::fromLatin1(good)));
    EXPECT_FALSE(kept.revoked);
    EXPECT_TRUE(kept.pinned);
    EXPECT_EQ(kept.otherPins, (QList<KnownHostsFileEntry> {
        { global, KnownHostsEntry { 2, KnownHostsEntry::Marker::none, QString::fromLatin1(old) } } }));

    // A pattern line with the old key stays, and is named as well; one with
    // the trusted key is no other pin.
    writeFile(user, "[127.0.0.?]:2222 " + old + "\n[127.0.0.*]:2222 " + good + "\n");
    const KnownHostsRemoval pattern = runTask(KnownHostsEditor::remove(KnownHostsTarget { target.name, { user } }, programs,
        QString::fromLatin1(good)));
    EXPECT_EQ(pattern.patternPins.size(), 2);
    EXPECT_EQ(pattern.otherPins, (QList<KnownHostsFileEntry> {
        { user, KnownHostsEntry { 1, KnownHostsEntry::Marker::none, QString::fromLatin1(old) } } }));
    EXPECT_TRUE(readFile(user).startsWith("[127.0.0.?]:2222 " + old + "\n"));
}
