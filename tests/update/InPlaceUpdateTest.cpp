// Installing over a stand-in AppImage (a script that prints its version):
// the verified new file takes the old one's place, runs, and is started in
// our place; every failure leaves the old file as it was and nothing else
// behind.

#include "UpdaterFixture.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "update/StagedReplacement.h"
#include "update/UpdateError.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_files::modeOf;
using test_files::readFile;

using Kind = UpdateCheckResult::Kind;

// Root may write anywhere; file access as nobody makes a read-only folder
// read-only for this thread too.
class FileAccessAsNobody {
public:
    // setfsuid changes the user for file access of the calling thread alone, so the code under
    // test must do its file work on this thread. For a run that isn't root nothing changes,
    // because the folder's own permission bits already hold for that user.
    FileAccessAsNobody()
    {
        if (::geteuid() == 0)
            ::setfsuid(65534);
    }
    // The effective user id is still 0 here, since only the file-access id was changed, so the
    // same condition picks the same runs as in the constructor.
    ~FileAccessAsNobody()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
};

} // namespace

TEST(InPlaceUpdate, InstallsRunsAndRelaunchesTheNewVersion)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    const QByteArray newImage = UpdaterFixture::standIn(QStringLiteral("2.0.0"));
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), newImage);
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);

    // install() works on what the last check found, so a check has to come first. A result other
    // than available stops the test here and prints the reason.
    const UpdateCheckResult found = runTask(updater->check(true));
    ASSERT_EQ(found.kind, Kind::available) << found.reason.toStdString();
    EXPECT_TRUE(found.installsInPlace);

    // A process that has the old file open keeps reading the old bytes.
    QFile reader(fixture.imagePath());
    // The reader is opened before the install on purpose. Its descriptor stays bound to the old
    // file's inode: if the new file is renamed over the name, readAll() still gives the 1.0.0
    // script, while writing into the old file would show up here as changed bytes.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // A spy records only signals sent after it is made, so it has to exist before install() runs.
    QSignalSpy installed(updater.get(), &Updater::installFinished);
    const UpdateInstallResult result = runTask(updater->install());
    ASSERT_TRUE(result.installed) << result.reason.toStdString();
    EXPECT_EQ(installed.size(), 1);
    EXPECT_EQ(reader.readAll(), UpdaterFixture::standIn(QStringLiteral("1.0.0")));

    // Running the file checks the content and the execute permission together.
    EXPECT_EQ(UpdaterFixture::runScript(fixture.imagePath()), QStringLiteral("2.0.0"));
    EXPECT_EQ(modeOf(fixture.imagePath()), mode_t(0755));
    // Exactly one entry means the temporary file has gone too: it became the image and no second
    // copy stayed beside it.
    EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
    EXPECT_TRUE(updater->canCheckForUpdates());

    // The same feed again offers nothing more, and installs nothing.
    EXPECT_EQ(runTask(updater->check(false)).kind, Kind::upToDate);
    EXPECT_FALSE(runTask(updater->install()).installed);

    // Relaunch: the image with our arguments and the lock hand-over.
    QSignalSpy relaunched(updater.get(), &Updater::relaunched);
    QString error;
    ASSERT_TRUE(updater->relaunch(&error));
    ASSERT_EQ(fixture.started.size(), 1u);
    EXPECT_EQ(fixture.started[0].program, fixture.imagePath());
    // "a b" is one argument with a space in it. It must arrive as one list element, which would
    // fail if the arguments were joined into a command line and split again.
    EXPECT_EQ(fixture.started[0].arguments, (QStringList { QStringLiteral("--minimized"), QStringLiteral("a b") }));
    EXPECT_TRUE(fixture.started[0].environment.contains(QLatin1String(relaunch::handOverVariable)));
    // The AppImage runtime sets APPIMAGE to the path of the image it runs, so our own value must
    // not be handed on to the new process.
    EXPECT_FALSE(fixture.started[0].environment.contains(QStringLiteral("APPIMAGE")));
    EXPECT_EQ(relaunched.size(), 1);

    // A start that fails is reported and nothing quits.
    fixture.startSucceeds = false;
    EXPECT_FALSE(updater->relaunch(&error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    // The count is still the 1 from the successful relaunch above: the signal stands for a start
    // that worked, not for an attempt.
    EXPECT_EQ(relaunched.size(), 1);
}

TEST(InPlaceUpdate, RelaunchRunsTheInstalledFile)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    const QString marker = fixture.folder.filePath(QStringLiteral("relaunched"));
    // The new version notes how it was started.
    const QByteArray newImage = "#!/bin/sh\necho \"2.0.0|$*|${TARNEL_LOCK_HANDOVER:+handed over}\" > \"$MARKER\"\n";
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), newImage);
    // From here relaunch() starts a real process instead of only being recorded, so the test can
    // see what the new version receives.
    fixture.realStarts = true;
    fixture.extraEnvironment.insert(QStringLiteral("MARKER"), marker);
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    ASSERT_EQ(runTask(updater->check(true)).kind, Kind::available);
    ASSERT_TRUE(runTask(updater->install()).installed);

    QString error;
    ASSERT_TRUE(updater->relaunch(&error)) << error.toStdString();
    // The shell creates the marker file before echo fills it, so the file's mere existence proves
    // little. Waiting for the final newline means the whole line has been written by the separate
    // process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(marker).endsWith('\n'); }, 20000));
    // "$*" joins the arguments with spaces, so "--minimized" and "a b" read as "--minimized a b".
    // The last field is filled only if the hand-over variable is set and not empty; otherwise the
    // line would end in a bare "|".
    EXPECT_EQ(readFile(marker), QByteArray("2.0.0|--minimized a b|handed over\n"));
}

// Each row offers a properly signed feed for 2.0.0 and then spoils only the download. The check
// therefore succeeds in every row and the failure has to be caught by install().
TEST(InPlaceUpdate, FailedDownloadsLeaveNothingBehind)
{
    const QByteArray newImage = UpdaterFixture::standIn(QStringLiteral("2.0.0"));
    struct Case {
        const char* name;
        // A function rather than a ready response, so rows can adjust fields before returning it.
        // The lambdas hold newImage and served by reference; both outlive the loop that calls
        // them.
        std::function<FeedServer::Response()> download;
        QByteArray signedImage; // what the feed signs (size and hash)
    };
    const auto served = [](QByteArray body) { return FeedServer::Response { 200, std::move(body) }; };
    const Case cases[] = {
        { "wrong hash", [&] { return served(UpdaterFixture::standIn(QStringLiteral("6.6.6"))); }, newImage },
        { "short body", [&] { return served(newImage.left(10)); }, newImage },
        { "long body", [&] { return served(newImage + "rm -rf ~\n"); }, newImage },
        { "cut off",
            [&] {
                // Unlike "short body", whose whole body is just 10 bytes, this response keeps the
                // full image as its body and stops sending after 10.
                FeedServer::Response response = served(newImage);
                response.sendBytes = 10;
                return response;
            },
            newImage },
        { "404", [] { return FeedServer::Response { 404, "gone" }; }, newImage },
        { "500", [] { return FeedServer::Response { 500, "oops" }; }, newImage },
        { "time-out",
            [&] {
                FeedServer::Response response = served(newImage);
                response.sendBytes = 10;
                // The same 10 bytes as in "cut off", but the response then stalls, so the download
                // can end only through the updater's own time limit.
                response.stall = true;
                return response;
            },
            newImage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture;
        // A short limit lets the stalled row fail after about 300 ms of silence instead of holding
        // up the test.
        fixture.stallTimeout = std::chrono::milliseconds(300);
        const AppImageRun run = fixture.makeAppImage();
        fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), c.signedImage);
        // This must follow offer(), which already serves the signed image at this path. The feed
        // keeps the size and hash of signedImage while the path now delivers the row's response.
        fixture.server.serve(QStringLiteral("/Tarnel.AppImage"), c.download());
        const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
        ASSERT_EQ(runTask(updater->check(true)).kind, Kind::available);

        const UpdateInstallResult result = runTask(updater->install());
        EXPECT_FALSE(result.installed);
        EXPECT_FALSE(result.reason.isEmpty());
        EXPECT_EQ(readFile(fixture.imagePath()), UpdaterFixture::standIn(QStringLiteral("1.0.0")));
        EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
        EXPECT_TRUE(updater->canCheckForUpdates());
        // With nothing installed there is nothing to relaunch into. The call also passes a null
        // error pointer, so relaunch() has to cope with a caller that doesn't want the text.
        EXPECT_FALSE(updater->relaunch(nullptr));
    }
}

// The response stalls after 10 bytes, which keeps the install suspended in the middle of the
// download while the updater is destroyed.
TEST(InPlaceUpdate, QuittingMidDownloadRemovesThePartialFile)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    const QByteArray newImage = UpdaterFixture::standIn(QStringLiteral("2.0.0"));
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), newImage);
    FeedServer::Response stalled { 200, newImage };
    stalled.sendBytes = 10;
    stalled.stall = true;
    fixture.server.serve(QStringLiteral("/Tarnel.AppImage"), stalled);
    std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    ASSERT_EQ(runTask(updater->check(true)).kind, Kind::available);

    // A QCoro task starts running at the call and returns at its first suspension, so the
    // temporary file is already there without any turn of the event loop: two entries, the old
    // image and the partial one.
    QCoro::Task<UpdateInstallResult> installing = updater->install();
    EXPECT_EQ(fixture.folderEntries().size(), 2);
    updater.reset();
    // Gone at once: after quitting, the event loop may never resume the download.
    EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
    // The coroutine outlives its updater here. When it is awaited it must still finish, report a
    // failed install and not bring the removed file back.
    EXPECT_FALSE(runTask(std::move(installing)).installed);
    EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
    EXPECT_EQ(readFile(fixture.imagePath()), UpdaterFixture::standIn(QStringLiteral("1.0.0")));
}

TEST(InPlaceUpdate, TamperedOrOlderFeedsInstallNothing)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    const QUrl image = fixture.server.url(QStringLiteral("/Tarnel.AppImage"));
    const QByteArray evil = UpdaterFixture::standIn(QStringLiteral("6.6.6"));
    // The image is really served, so an updater that wrongly accepted a feed would get its
    // download, and the request count and file content below would show it.
    fixture.server.serve(QStringLiteral("/Tarnel.AppImage"), { 200, evil });
    FeedSigner stranger;
    // The first feed names a higher version, 9.0, so only its foreign signature can rule it out.
    // The other two carry the fixture's signature and fail on the version: 0.9 is older than
    // 1.0.0, and 1.0.0 is the same.
    const QByteArray feeds[] = {
        stranger.envelope(FeedSigner::release(QStringLiteral("9.0"), QStringLiteral("1"), image, evil)),
        fixture.signer.envelope(FeedSigner::release(QStringLiteral("0.9"), QStringLiteral("1"), image, evil)),
        fixture.signer.envelope(FeedSigner::release(QStringLiteral("1.0.0"), QStringLiteral("1"), image, evil)),
    };
    for (const QByteArray& feed : feeds) {
        fixture.server.serve(QStringLiteral("/feed.json"), { 200, feed });
        const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
        // The test requires only that nothing is available; it leaves open which other kind each
        // feed ends in.
        EXPECT_NE(runTask(updater->check(true)).kind, Kind::available);
        EXPECT_FALSE(runTask(updater->install()).installed);
    }
    // The counter covers all three feeds: each was turned down before a single request for the
    // image.
    EXPECT_EQ(fixture.server.requests(QStringLiteral("/Tarnel.AppImage")), 0);
    EXPECT_EQ(readFile(fixture.imagePath()), UpdaterFixture::standIn(QStringLiteral("1.0.0")));
}

TEST(InPlaceUpdate, ReadOnlyFolderFailsCleanly)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    ASSERT_EQ(runTask(updater->check(true)).kind, Kind::available);

    // The folder loses write access only after the check, so the updater still believes it can
    // install in place and fails when it creates its file. Others keep read and enter rights
    // because a temporary folder is otherwise closed to them, and the changed user would then fail
    // on entering it instead.
    ASSERT_TRUE(QFile::setPermissions(fixture.folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    UpdateInstallResult result;
    {
        // The inner scope limits the changed user to the install; the permission reset and the
        // checks after it run with normal access again.
        FileAccessAsNobody nobody;
        result = runTask(updater->install());
    }
    // Write access comes back so that the fixture can delete its temporary folder.
    QFile::setPermissions(fixture.folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(result.installed);
    EXPECT_TRUE(result.reason.startsWith(QStringLiteral("Couldn't create the update file in "))) << result.reason.toStdString();
    EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
    EXPECT_EQ(UpdaterFixture::runScript(fixture.imagePath()), QStringLiteral("1.0.0"));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST(InPlaceUpdate, OtherRunsOnlyNotify)
{
    UpdaterFixture fixture;
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    // Installed or built: no AppImage. An AppImage in a folder we cannot write: the same.
    AppImageRun readOnly = fixture.makeAppImage();
    // Only the flag changes; the folder on disk stays writable. The updater must go by what the
    // run says about its folder.
    readOnly.folderWritable = false;
    for (const std::optional<AppImageRun>& run : { std::optional<AppImageRun>(), std::optional<AppImageRun>(readOnly) }) {
        // Both passes share the fixture, so the record is emptied to let each pass count exactly
        // one start of its own.
        fixture.started.clear();
        const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
        const UpdateCheckResult found = runTask(updater->check(true));
        ASSERT_EQ(found.kind, Kind::available);
        EXPECT_FALSE(found.installsInPlace);
        EXPECT_FALSE(runTask(updater->install()).installed);
        QString error;
        ASSERT_TRUE(updater->openDownloadPage(&error));
        ASSERT_EQ(fixture.started.size(), 1u);
        EXPECT_EQ(fixture.started[0].program, QStringLiteral("xdg-open"));
        EXPECT_EQ(fixture.started[0].arguments, QStringList { QStringLiteral("https://tarnel.example/download") });
    }
    EXPECT_EQ(fixture.server.requests(QStringLiteral("/Tarnel.AppImage")), 0);
    EXPECT_EQ(readFile(fixture.imagePath()), UpdaterFixture::standIn(QStringLiteral("1.0.0")));
}

TEST(InPlaceUpdate, AutomaticChecksFindAndInstall)
{
    UpdaterFixture fixture;
    // Without a delay the first automatic check is due as soon as the event loop runs, which here
    // happens inside installed.wait().
    fixture.firstCheckDelay = std::chrono::milliseconds(0);
    const AppImageRun run = fixture.makeAppImage();
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates());
    // With this on, a found update goes straight to the install: the test itself calls neither
    // check() nor install().
    updater->setAutomaticallyDownloadsUpdates(true);

    QSignalSpy found(updater.get(), &Updater::checkFinished);
    QSignalSpy installed(updater.get(), &Updater::installFinished);
    updater->startAutomaticChecks();
    ASSERT_TRUE(installed.wait(60000));
    // The check has to have finished once, and before the install. Stopping here on any other
    // count also protects the index in the next line.
    ASSERT_EQ(found.size(), 1);
    const auto check = found[0][0].value<UpdateCheckResult>();
    EXPECT_EQ(check.kind, Kind::available);
    EXPECT_FALSE(check.userInitiated);
    EXPECT_TRUE(installed[0][0].value<UpdateInstallResult>().installed);
    EXPECT_EQ(UpdaterFixture::runScript(fixture.imagePath()), QStringLiteral("2.0.0"));

    // The switches are the settings' and outlive the updater.
    updater->setAutomaticallyChecksForUpdates(false);
    // Each makeUpdater() call builds a new updater from the fixture, so the values it reports must
    // come from the stored settings and not from the object that was switched.
    EXPECT_FALSE(fixture.makeUpdater(run)->automaticallyChecksForUpdates());
    EXPECT_TRUE(fixture.makeUpdater(run)->automaticallyDownloadsUpdates());
}

TEST(StagedReplacement, NothingIsExecutableBeforeItIsVerified)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("Tarnel.AppImage"));
    {
        // The scope closes the file, which flushes its buffer, so "old" is on disk before the
        // replacement starts.
        QFile old(target);
        old.open(QIODevice::WriteOnly);
        old.write("old");
    }
    const QByteArray bytes = "new bytes";
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    {
        StagedReplacement staged(target);
        staged.write(bytes);
        EXPECT_EQ(modeOf(staged.temporaryPath()), mode_t(0600));
        // A wrong hash throws, and the mode read afterwards is still 0600, so the execute
        // permission must come only after the comparison. The temporary file stays until the
        // object goes, which allows the next commit() on the same object.
        EXPECT_THROW(staged.commit(bytes.size(), QCryptographicHash::hash("other", QCryptographicHash::Sha256)), UpdateError);
        EXPECT_EQ(modeOf(staged.temporaryPath()), mode_t(0600));
        // Here the hash is right and only the size is off, 10 instead of 9 bytes, so the size is
        // compared in its own right.
        EXPECT_THROW(staged.commit(bytes.size() + 1, hash), UpdateError);
    }
    // Leaving the scope without a successful commit() removes the temporary file. Hidden files are
    // listed too, so a leftover with a leading dot would be noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Tarnel.AppImage") });
    EXPECT_EQ(readFile(target), QByteArray("old"));

    StagedReplacement staged(target);
    staged.write(bytes);
    staged.commit(bytes.size(), hash);
    EXPECT_EQ(readFile(target), bytes);
    // The old target was created as an ordinary file without execute permission, so 0755 is set by
    // the replacement and not taken over from the file it replaced.
    EXPECT_EQ(modeOf(target), mode_t(0755));
}
