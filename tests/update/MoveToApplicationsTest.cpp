// The move of an AppImage from the download folder into ~/Applications, with
// the questions answered by a script and the process starter recording: when
// it asks, what each answer does, that the old copy survives every failure,
// and that we quit only once the moved copy runs.

#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "update/CopyIntoPlace.h"
#include "update/MoveToApplications.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

using test_files::readFile;

using Outcome = MoveToApplications::Outcome;
using Answer = MoveToApplicationsPrompts::MoveAnswer;

// Each question gets a fixed answer and is recorded with what was asked. The lists keep growing
// over several checks, so the tests compare totals.
class ScriptedPrompts : public MoveToApplicationsPrompts {
public:
    MoveReply askToMove(const QString& folder) override
    {
        askedFolders.append(folder);
        return reply;
    }
    bool confirmReplace(const QString& name) override
    {
        replaceAsked.append(name);
        return replace;
    }
    void showError(const QString& message, const QString& description) override
    {
        // Both parts are joined with ": " so that a test can compare the whole error as one
        // string, as in "Couldn't start Tarnel from Applications: Permission denied".
        errors.append(message + QStringLiteral(": ") + description);
    }

    // The defaults agree to everything: move, with the "Don't ask again" box off, and replace an
    // existing copy. Tests change only the answer they are about.
    MoveReply reply { Answer::move, false };
    bool replace = true;
    QStringList askedFolders;
    QStringList replaceAsked;
    QStringList errors;
};

// Replaces the content of an existing file but leaves its permissions alone, so an image rewritten
// this way stays executable. The file is closed, and so flushed, on return.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

class MoveFixture {
public:
    MoveFixture()
        : settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
        // Applications is left out on purpose: the move has to create it, and tests that need it
        // beforehand make it themselves.
        QDir(root.path()).mkpath(QStringLiteral("home/Downloads"));
        QDir(root.path()).mkpath(QStringLiteral("home/bin"));
        QDir(root.path()).mkpath(QStringLiteral("mount"));
        placeImage(home() + QStringLiteral("/Downloads/Tarnel.AppImage"));
    }

    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString destination() const { return home() + QStringLiteral("/Applications/Tarnel.AppImage"); }

    // Also makes the new path the current image. One placed earlier stays on disk, but context()
    // and the tests then look only at the latest.
    void placeImage(const QString& path)
    {
        write(path, "new copy");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        image = path;
    }

    // Reads the current image, so call it after placeImage(). The list of transient folders names
    // a tmp folder inside the fixture instead of the real one, because with the real one every
    // folder under the fixture's home, even bin, would count as transient.
    MoveContext context() const
    {
        AppImageRun run { image, root.filePath(QStringLiteral("mount")), true };
        QProcessEnvironment environment;
        // Set as in a real AppImage run, so that its absence in the recorded start shows that the
        // move took it out.
        environment.insert(QStringLiteral("APPIMAGE"), image);
        // The fixture's home lies in the temporary folder itself.
        return { run, home(), { home() + QStringLiteral("/Downloads"), root.filePath(QStringLiteral("tmp")) },
            { QStringLiteral("--minimized") }, environment };
    }

    // The callbacks keep a pointer to this fixture, which must therefore outlive the returned
    // object. Without a copier the move uses its real copy.
    std::unique_ptr<MoveToApplications> makeMove(MoveToApplications::Copier copier = nullptr)
    {
        return std::make_unique<MoveToApplications>(settings, prompts,
            [this](const ProcessStart& start, QString* error) {
                // The start is recorded before its result is decided, so a failed attempt appears
                // in the list as well.
                started.push_back(start);
                if (!startSucceeds)
                    *error = QStringLiteral("Permission denied");
                return startSucceeds;
            },
            [this] { ++quits; }, std::move(copier));
    }

    // Builds a new object for each call, which stands for a new launch of the program. The
    // temporary object lives until runTask() returns, long enough for the whole check.
    Outcome check() { return runTask(makeMove()->check(context())); }

    // Must stay ahead of settings: members are built in this order, and the settings file's path
    // comes from this folder. In the reverse order of destruction, the settings are written out
    // while the folder still exists.
    QTemporaryDir root;
    QSettings settings;
    ScriptedPrompts prompts;
    QString image;
    std::vector<ProcessStart> started;
    bool startSucceeds = true;
    int quits = 0;
};

// A folder on another file system than the temporary one, or none.
QString otherFileSystem()
{
    // Two paths lie on the same file system when their device numbers match. The numbers are
    // compared only after both stat calls succeeded, and an empty string tells the caller that
    // there is no usable second file system.
    struct stat temporary {}, shared {};
    if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &temporary) != 0
        || ::stat("/dev/shm", &shared) != 0 || temporary.st_dev == shared.st_dev || ::access("/dev/shm", W_OK) != 0)
        return {};
    return QStringLiteral("/dev/shm");
}

} // namespace

TEST(MoveToApplications, MovesFromDownloadsAndRelaunches)
{
    MoveFixture fixture;
    EXPECT_EQ(fixture.check(), Outcome::relaunched);
    EXPECT_EQ(fixture.prompts.askedFolders, QStringList { fixture.home() + QStringLiteral("/Downloads") });
    EXPECT_EQ(readFile(fixture.destination()), QByteArray("new copy"));
    EXPECT_FALSE(QFileInfo::exists(fixture.image));
    struct stat folder {};
    ::stat(QFile::encodeName(fixture.home() + QStringLiteral("/Applications")).constData(), &folder);
    // The mask removes the file type and keeps the permission bits: a folder's 040755 becomes
    // 0755.
    EXPECT_EQ(folder.st_mode & 07777, mode_t(0755));
    ASSERT_EQ(fixture.started.size(), 1u);
    EXPECT_EQ(fixture.started[0].program, fixture.destination());
    EXPECT_EQ(fixture.started[0].arguments, QStringList { QStringLiteral("--minimized") });
    EXPECT_TRUE(fixture.started[0].environment.contains(QLatin1String(relaunch::handOverVariable)));
    EXPECT_FALSE(fixture.started[0].environment.contains(QStringLiteral("APPIMAGE")));
    EXPECT_EQ(fixture.quits, 1);
    EXPECT_TRUE(fixture.prompts.errors.isEmpty());
}

TEST(MoveToApplications, TheMovedCopyRunsFromApplications)
{
    MoveFixture fixture;
    const QString marker = fixture.root.filePath(QStringLiteral("started"));
    // The image becomes a script that writes down its own path and arguments. "$0" is the path it
    // was started by, so it tells the moved copy from the one in Downloads.
    write(fixture.image, "#!/bin/sh\necho \"$0|$*\" > \"$MARKER\"\n");
    MoveContext context = fixture.context();
    context.environment.insert(QStringLiteral("MARKER"), marker);
    int quits = 0;
    // Built by hand, since makeMove() would only record the start. The real starter is used here,
    // and quits are counted in a local variable instead of the fixture's.
    MoveToApplications move(fixture.settings, fixture.prompts, relaunch::detachedStarter(), [&quits] { ++quits; });
    EXPECT_EQ(runTask(move.check(context)), Outcome::relaunched);
    // The script runs as a separate process that may still be busy when check() returns. The
    // closing newline shows that its line is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(marker).endsWith('\n'); }, 20000));
    EXPECT_EQ(readFile(marker), (fixture.destination() + QStringLiteral("|--minimized\n")).toUtf8());
    EXPECT_EQ(quits, 1);
}

TEST(MoveToApplications, AsksOnlyWhereItShould)
{
    struct Case {
        const char* name;
        QString imageFolder; // relative to home
        bool suppressed;
        bool appImage;
        bool asked;
    };
    const Case cases[] = {
        { "downloads", QStringLiteral("Downloads"), false, true, true },
        { "suppressed", QStringLiteral("Downloads"), true, true, false },
        { "not an AppImage", QStringLiteral("Downloads"), false, false, false },
        { "a place the user chose", QStringLiteral("bin"), false, true, false },
        { "already in Applications", QStringLiteral("Applications"), false, true, false },
    };
    for (const Case& c : cases) {
        MoveFixture fixture;
        // Dismissing the question leaves the files alone and gives notMoved, while a check that
        // doesn't ask gives skipped. The outcome thus tells "asked and declined" from "not asked".
        fixture.prompts.reply = { Answer::dismissed, false };
        QDir(fixture.home()).mkpath(c.imageFolder);
        fixture.placeImage(fixture.home() + QLatin1Char('/') + c.imageFolder + QStringLiteral("/Tarnel.AppImage"));
        // The key is written in every row, also as false, so a stored false must still lead to the
        // question.
        fixture.settings.setValue(QLatin1String(MoveToApplications::suppressedKey), c.suppressed);
        MoveContext context = fixture.context();
        if (!c.appImage)
            context.appImage.reset();
        const Outcome outcome = runTask(fixture.makeMove()->check(context));
        EXPECT_EQ(fixture.prompts.askedFolders.size(), c.asked ? 1 : 0) << c.name;
        EXPECT_EQ(outcome, c.asked ? Outcome::notMoved : Outcome::skipped) << c.name;
        EXPECT_TRUE(QFileInfo::exists(fixture.image)) << c.name;
        EXPECT_EQ(fixture.quits, 0) << c.name;
    }
}

TEST(MoveToApplications, OncePerProcessAndDoNotMove)
{
    MoveFixture fixture;
    fixture.prompts.reply = { Answer::doNotMove, false };
    const std::unique_ptr<MoveToApplications> move = fixture.makeMove();
    EXPECT_EQ(runTask(move->check(fixture.context())), Outcome::notMoved);
    // The same object a second time: it skips, although the first answer stored nothing. The limit
    // belongs to the object, not to the settings.
    EXPECT_EQ(runTask(move->check(fixture.context())), Outcome::skipped);
    EXPECT_EQ(fixture.prompts.askedFolders.size(), 1);
    // Declining without the box must leave the key absent, not written as false.
    EXPECT_FALSE(fixture.settings.contains(QLatin1String(MoveToApplications::suppressedKey)));

    // The next launch asks again; "Don't ask again" silences it for good.
    fixture.prompts.reply = { Answer::doNotMove, true };
    EXPECT_EQ(fixture.check(), Outcome::notMoved);
    // The total over two launches. It must still be 2 after the third launch, which the stored key
    // silences.
    EXPECT_EQ(fixture.prompts.askedFolders.size(), 2);
    EXPECT_TRUE(fixture.settings.value(QLatin1String(MoveToApplications::suppressedKey)).toBool());
    EXPECT_EQ(fixture.check(), Outcome::skipped);
    EXPECT_EQ(fixture.prompts.askedFolders.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(fixture.image));
    EXPECT_TRUE(fixture.started.empty());

    // Moving does not store the check box.
    MoveFixture moving;
    // The box is ticked, but the answer is to move. It takes a fixture of its own, because the
    // first one has already stored the key.
    moving.prompts.reply = { Answer::move, true };
    EXPECT_EQ(moving.check(), Outcome::relaunched);
    EXPECT_FALSE(moving.settings.contains(QLatin1String(MoveToApplications::suppressedKey)));
}

TEST(MoveToApplications, ReplaceKeepsTheOldCopyUntilTheNewOneIsWhole)
{
    // Cancel: both copies stay.
    MoveFixture cancelled;
    QDir(cancelled.home()).mkpath(QStringLiteral("Applications"));
    // A file already at the destination is what brings up the second question; with no file there,
    // the move goes ahead after the first.
    write(cancelled.destination(), "old copy");
    cancelled.prompts.replace = false;
    EXPECT_EQ(cancelled.check(), Outcome::notMoved);
    // The question names only the file, not its full path.
    EXPECT_EQ(cancelled.prompts.replaceAsked, QStringList { QStringLiteral("Tarnel.AppImage") });
    EXPECT_EQ(readFile(cancelled.destination()), QByteArray("old copy"));
    EXPECT_TRUE(QFileInfo::exists(cancelled.image));
    EXPECT_EQ(cancelled.quits, 0);

    // Replace: one rename puts the new copy in place.
    MoveFixture replaced;
    QDir(replaced.home()).mkpath(QStringLiteral("Applications"));
    write(replaced.destination(), "old copy");
    // The default answers agree to both questions, so this runs the same situation through to the
    // relaunch.
    EXPECT_EQ(replaced.check(), Outcome::relaunched);
    EXPECT_EQ(readFile(replaced.destination()), QByteArray("new copy"));
    EXPECT_EQ(replaced.quits, 1);
}

TEST(MoveToApplications, CopiesAcrossFileSystems)
{
    const QString other = otherFileSystem();
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system beside the temporary folder";
    // A rename cannot cross file systems, so an image placed here forces the move to copy and then
    // remove the source.
    QTemporaryDir downloads(other + QStringLiteral("/tarnel-move-XXXXXX"));
    ASSERT_TRUE(downloads.isValid());

    MoveFixture fixture;
    QDir(fixture.home()).mkpath(QStringLiteral("Applications"));
    write(fixture.destination(), "old copy");
    fixture.placeImage(downloads.filePath(QStringLiteral("Tarnel.AppImage")));
    MoveContext context = fixture.context();
    // This folder is not among the fixture's transient ones. Without the entry the image would
    // seem to lie in a place the user chose, and the check would be skipped.
    context.transientFolders.append(downloads.path());

    // A failing copy: the error shows, the old copy and the source stay, we keep running.
    ScriptedPrompts& prompts = fixture.prompts;
    // Stands in for the real copy and fails the way a full disk would. Its text must reach the
    // user as the description of the error.
    const auto failing = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("No space left on device");
        return false;
    };
    EXPECT_EQ(runTask(fixture.makeMove(failing)->check(context)), Outcome::failed);
    EXPECT_EQ(prompts.errors, QStringList { QStringLiteral("Couldn't move Tarnel to Applications: No space left on device") });
    EXPECT_EQ(readFile(fixture.destination()), QByteArray("old copy"));
    EXPECT_TRUE(QFileInfo::exists(fixture.image));
    EXPECT_EQ(fixture.quits, 0);
    // The listing includes hidden files, so a partial copy under a dotted name would be found as
    // well.
    EXPECT_EQ(QDir(fixture.home() + QStringLiteral("/Applications")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Tarnel.AppImage") });

    // The real copy: the new copy in place, executable, the source removed.
    EXPECT_EQ(runTask(fixture.makeMove()->check(context)), Outcome::relaunched);
    // The same context works again because the failed attempt left the source where it was. The
    // retry needs a new object, since each one checks only once.
    EXPECT_EQ(readFile(fixture.destination()), QByteArray("new copy"));
    // A copy made from bytes alone would lack the execute permission, and the relaunch could not
    // run it.
    EXPECT_TRUE(QFileInfo(fixture.destination()).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(fixture.image));
    EXPECT_EQ(QDir(fixture.home() + QStringLiteral("/Applications")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Tarnel.AppImage") });
    // One quit over both attempts: the failed copy added none.
    EXPECT_EQ(fixture.quits, 1);
}

TEST(MoveToApplications, RelaunchFailureKeepsUsRunning)
{
    MoveFixture fixture;
    // Only the start fails here; the file has already been moved by then. That is why the outcome
    // is failed although the copy stands in Applications.
    fixture.startSucceeds = false;
    EXPECT_EQ(fixture.check(), Outcome::failed);
    EXPECT_EQ(fixture.prompts.errors, QStringList { QStringLiteral("Couldn't start Tarnel from Applications: Permission denied") });
    // Quitting now would leave the user with no running program, so the quit has to wait for a
    // start that worked.
    EXPECT_EQ(fixture.quits, 0);
    // The copy is in Applications for the next start.
    EXPECT_EQ(readFile(fixture.destination()), QByteArray("new copy"));
}

TEST(CopyIntoPlace, AFailedCopyLeavesTheDestinationAlone)
{
    QTemporaryDir root;
    const QString destination = root.filePath(QStringLiteral("Tarnel.AppImage"));
    write(destination, "old copy");
    QDir(root.path()).mkpath(QStringLiteral("a-folder"));
    QString error;
    // A folder cannot be read as a file: the copy fails part-way.
    EXPECT_FALSE(copyIntoPlace(root.filePath(QStringLiteral("a-folder")), destination, &error));
    // The two error texts tell the stages apart: a folder can be opened but not read, while a
    // missing source fails at opening. The second call reuses the same string, so it has to
    // replace the earlier text rather than add to it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't copy "))) << error.toStdString();
    EXPECT_FALSE(copyIntoPlace(root.filePath(QStringLiteral("missing")), destination, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't open "))) << error.toStdString();
    EXPECT_EQ(readFile(destination), QByteArray("old copy"));
    // Checked after both failures: neither left a temporary file. The listing takes files only, so
    // a-folder does not appear in it.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Tarnel.AppImage") });
}
