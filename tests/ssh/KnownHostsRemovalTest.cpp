// Removing one endpoint's pin from known_hosts leaves every other host's pin:
// a line shared with other names keeps them, a wildcard or negated pattern
// line is never edited but reported, hashed entries of other hosts still
// match, and a file reached through a symbolic link is written at its target
// with the target's mode while the link stays a link.

#include "ssh/KnownHosts.h"
#include "ssh/KnownHostsEditor.h"
#include "ssh/KnownHostsLines.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using test_files::readFile;
using test_files::runProgram;
using test_files::writeFile;

using known_hosts::PatternLine;

bool keygenFinds(const QString& name, const QString& file)
{
    return runProgram(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-F"), name, QStringLiteral("-f"), file }) == 0;
}

int modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return int(status.st_mode & 07777);
}

constexpr char key[] = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDf3eSNhQjUR6I7Bw7/4cG5QGTgpZ1p5iRXDE1pNMPkG";

QByteArray keyed(const char* field)
{
    return QByteArray(field) + ' ' + key;
}

} // namespace

TEST(KnownHostsRemovalTest, OnlyTheNameLeavesPlainLines)
{
    const QString name = QStringLiteral("[db.example]:2222");
    const struct {
        const char* before;
        const char* after;
        int removed;
        QList<PatternLine> patternLines;
    } cases[] = {
        // its own line goes; another port and the bare host stay
        { "[db.example]:2222 K\n[db.example]:2223 K\ndb.example K\n", "[db.example]:2223 K\ndb.example K\n", 1, {} },
        // a shared line keeps the other names, in order, and the rest of the line
        { "web.example,[db.example]:2222,10.0.0.7 K c\n", "web.example,10.0.0.7 K c\n", 1, {} },
        { "  [DB.example]:2222,web.example\tK\n", "  web.example\tK\n", 1, {} },
        // wildcard and negated lines are never edited; those that apply are reported
        { "[*.example]:2222 K\n[db.example]:2222 K\n", "[*.example]:2222 K\n", 1, { { 1, "[*.example]:2222" } } },
        { "a K\n[db.example]:2222 K\n[db.examp?e]:*,web K\n", "a K\n[db.examp?e]:*,web K\n", 1,
            { { 2, "[db.examp?e]:*,web" } } },
        { "[db.example]:2222,!web K\n", "[db.example]:2222,!web K\n", 0, { { 1, "[db.example]:2222,!web" } } },
        { "[*]:2222,![db.example]:2222 K\n", "[*]:2222,![db.example]:2222 K\n", 0, {} },
        { "*.example K\n", "*.example K\n", 0, {} }, // another port: does not apply
        // comments, markers, malformed lines and the missing final line break stay
        { "# [db.example]:2222\n@cert-authority [db.example]:2222 K\n@revoked [db.example]:2222 K\n[db.example]:2222\n",
            "# [db.example]:2222\n@cert-authority [db.example]:2222 K\n@revoked [db.example]:2222 K\n[db.example]:2222\n", 0,
            {} },
        { "a K\n[db.example]:2222 K", "a K", 1, {} },
        { "[db.example]:2222 K", "", 1, {} },
    };
    for (const auto& c : cases) {
        const QByteArray before = QByteArray(c.before).replace(" K", QByteArray(" ") + key);
        const known_hosts::LinesEdit edit = known_hosts::withoutName(before, name);
        EXPECT_EQ(edit.text, QByteArray(c.after).replace(" K", QByteArray(" ") + key)) << c.before;
        EXPECT_EQ(edit.removedNames, c.removed) << c.before;
        EXPECT_EQ(edit.patternLines, c.patternLines) << c.before;
    }
}

TEST(KnownHostsRemovalTest, PatternRulesFollowTheClient)
{
    const struct {
        const char* name;
        const char* patterns;
        bool matches;
    } cases[] = {
        { "db.corp.example", "*.corp.example", true },
        { "db.corp.example", "*.CORP.example", true },
        { "corp.example", "*.corp.example", false },
        { "db.corp.example", "*.corp.example,!db.corp.example", false },
        { "db.corp.example", "!web.corp.example,*", true },
        { "db1", "db?", true },
        { "db12", "db?", false },
        { "[db]:2222", "db", false },
        { "[db]:2222", "[db]:*", true },
        { "abcabd", "*abd", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_hosts::patternListMatches(QString::fromLatin1(c.name), QString::fromLatin1(c.patterns)), c.matches)
            << c.name << " " << c.patterns;
}

TEST(KnownHostsRemovalTest, SharedWildcardHashedAndLinkedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("keys/known_hosts"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(real).absolutePath()));
    const QString linked = dir.filePath(QStringLiteral("ssh/known_hosts"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    ASSERT_TRUE(QFile::link(QStringLiteral("../keys/known_hosts"), linked));
    const QString hashed = dir.filePath(QStringLiteral("hashed"));
    const QByteArray lines = keyed("web.example,[db.example]:2222,10.0.0.7") + "\n" + keyed("[*.example]:2222") + "\n"
        + keyed("[db.example]:2223") + "\n" + keyed("[db.example]:2222") + "\n";
    writeFile(real, lines);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    // ssh-keygen -H puts each name of a shared line on a hashed line of its own.
    writeFile(hashed, keyed("web.example,[db.example]:2222") + "\n" + keyed("[db.example]:2223") + "\n");
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-H"), QStringLiteral("-f"), hashed }), 0);
    QFile::remove(hashed + QStringLiteral(".old"));
    ASSERT_FALSE(readFile(hashed).contains("example"));

    const KnownHostsTarget target { QStringLiteral("[db.example]:2222"), { linked, hashed } };
    const KnownHostsRemoval removal = runTask(KnownHostsEditor::remove(target, KnownHostsEditor::Programs {}));
    EXPECT_TRUE(removal.removed);
    ASSERT_EQ(removal.patternPins.size(), 1);
    EXPECT_EQ(removal.patternPins.first(),
        (KnownHostsPatternPin { linked, PatternLine { 2, QStringLiteral("[*.example]:2222") } }));

    // The link stays a link; its target took the edit and kept its mode.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(QFileInfo(linked).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
    EXPECT_EQ(modeOf(real), 0640);
    EXPECT_EQ(readFile(real),
        keyed("web.example,10.0.0.7") + "\n" + keyed("[*.example]:2222") + "\n" + keyed("[db.example]:2223") + "\n");
    // Nothing left beside the files.
    EXPECT_EQ(QDir(QFileInfo(real).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("known_hosts") });
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("hashed"), QStringLiteral("keys"), QStringLiteral("ssh") }));

    // The other hosts still match, hashed ones included; the removed name only
    // through the wildcard line.
    for (const char* other : { "web.example", "10.0.0.7", "[db.example]:2223" })
        EXPECT_TRUE(keygenFinds(QString::fromLatin1(other), real)) << other;
    for (const char* other : { "web.example", "[db.example]:2223" })
        EXPECT_TRUE(keygenFinds(QString::fromLatin1(other), hashed)) << other;
    EXPECT_FALSE(keygenFinds(target.name, hashed));
    EXPECT_EQ(readFile(hashed).count('\n'), 2);

    // Again: nothing of its own left, the wildcard line still reported.
    const KnownHostsRemoval again = runTask(KnownHostsEditor::remove(target, KnownHostsEditor::Programs {}));
    EXPECT_FALSE(again.removed);
    EXPECT_EQ(again.patternPins, removal.patternPins);
}

TEST(KnownHostsRemovalTest, TheLineCommandIsShellQuoted)
{
    EXPECT_EQ(known_hosts::lineRemovalCommand(QStringLiteral("/home/o'neil/.ssh/known_hosts"), 12),
        QStringLiteral("sed -i --follow-symlinks '12d' '/home/o'\\''neil/.ssh/known_hosts'"));
}
