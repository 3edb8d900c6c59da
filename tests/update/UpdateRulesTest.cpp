// The plain rules under the updater: how releases order, which runs count
// as an AppImage, where the move is offered, and what the successor's
// environment looks like.

#include "update/AppImageRun.h"
#include "update/InstallLocation.h"
#include "update/Relaunch.h"
#include "update/UpdateVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Versions compare number by number, with missing parts counted as zero, and the build decides
// only between equal versions. So 1.0.1 (1) is newer than 1.0.0 (9).
TEST(UpdateVersion, OrdersByNumbersThenBuild)
{
    struct Case {
        const char* a;
        const char* aBuild;
        const char* b;
        const char* bBuild;
        int order; // sign of a <=> b
    };
    // Parts are numbers, not text: 1.10 is above 1.9 because 10 is above 9, and 2 is below 10.
    // Builds follow the same rule and may be dotted, so build 1.2 is below 1.10. The last pair
    // differs only in its eighteenth digit, which a double could not tell apart.
    const Case cases[] = {
        { "1.0.0", "1", "1.0.0", "1", 0 },
        { "1.0", "1", "1.0.0", "1", 0 },
        { "1.0.1", "1", "1.0.0", "9", 1 },
        { "1.10", "1", "1.9", "1", 1 },
        { "2", "1", "10", "1", -1 },
        { "1.0.0", "2", "1.0.0", "10", -1 },
        { "1.0.0", "1.2", "1.0.0", "1.10", -1 },
        { "0.9.9", "99", "1.0.0", "1", -1 },
        { "999999999999999999", "1", "999999999999999998", "1", 1 },
    };
    for (const Case& c : cases) {
        const auto a = UpdateVersion::parse(QString::fromLatin1(c.a), QString::fromLatin1(c.aBuild));
        const auto b = UpdateVersion::parse(QString::fromLatin1(c.b), QString::fromLatin1(c.bBuild));
        // A parse that failed would leave an empty optional, and the comparison below reads
        // through both.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        // The ordering type has no number to print or compare with the table, so it is turned into
        // -1, 0 or 1 first.
        const std::strong_ordering order = *a <=> *b;
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " (" << c.aBuild << ") vs " << c.b << " (" << c.bBuild << ")";
    }
    // No part may be empty, and signs, letters, spaces and commas are refused rather than skipped.
    // The nineteen-digit number is refused although it would fit a signed 64-bit integer; the
    // eighteen-digit ones in the table are accepted.
    for (const char* bad : { "", "1.", ".1", "1..2", "v1.0", "1.0-beta", "1.0 ", "1,0", "+1", "1234567890123456789" })
        EXPECT_FALSE(UpdateVersion::parse(QString::fromLatin1(bad), QStringLiteral("1"))) << '"' << bad << '"';
    // A version without a build is refused, so a parsed release has both.
    EXPECT_FALSE(UpdateVersion::parse(QStringLiteral("1.0"), QString()));
    EXPECT_EQ(UpdateVersion::parse(QStringLiteral("1.4.2"), QStringLiteral("57"))->text(), QStringLiteral("1.4.2 (57)"));
}

// A run counts only if APPIMAGE is an absolute path to a regular file, APPDIR is an existing
// folder and the executable lies inside it. The last condition matters because child processes
// inherit both variables from an AppImage that started them.
TEST(AppImageRun, DetectionTable)
{
    QTemporaryDir root;
    const QString image = root.filePath(QStringLiteral("Tarnel.AppImage"));
    const QString mount = root.filePath(QStringLiteral("mount"));
    const QString executable = mount + QStringLiteral("/usr/bin/tarnel");
    QDir(root.path()).mkpath(QStringLiteral("mount/usr/bin"));
    // A sibling whose name begins with "mount". A plain prefix comparison of paths would take a
    // program in mount2 for one inside mount.
    QDir(root.path()).mkpath(QStringLiteral("mount2/usr/bin"));
    QDir(root.path()).mkpath(QStringLiteral("folder.AppImage"));
    // The files are empty but have to exist, since detection looks at the disk and not only at the
    // variables.
    for (const QString& file : { image, executable, root.filePath(QStringLiteral("mount2/usr/bin/tarnel")) }) {
        QFile created(file);
        created.open(QIODevice::WriteOnly);
    }
    // The link leads to the valid image, so the case that uses it can fail only because it is a
    // link.
    QFile::link(image, root.filePath(QStringLiteral("link.AppImage")));

    struct Case {
        const char* name;
        QString appImage;
        QString appDir;
        QString executable;
        // A folder that cannot be written does not stop detection; it only shows in
        // folderWritable.
        bool writable;
        bool detected;
    };
    const Case cases[] = {
        { "our own AppImage", image, mount, executable, true, true },
        { "in a folder we cannot write", image, mount, executable, false, true },
        { "no APPIMAGE", {}, mount, executable, true, false },
        { "no APPDIR", image, {}, executable, true, false },
        { "inherited from another AppImage program", image, mount, root.filePath(QStringLiteral("mount2/usr/bin/tarnel")), true, false },
        { "installed program under an inherited APPIMAGE", image, mount, QStringLiteral("/usr/bin/env"), true, false },
        { "APPIMAGE a link", root.filePath(QStringLiteral("link.AppImage")), mount, executable, true, false },
        { "APPIMAGE a folder", root.filePath(QStringLiteral("folder.AppImage")), mount, executable, true, false },
        { "APPIMAGE missing", root.filePath(QStringLiteral("gone.AppImage")), mount, executable, true, false },
        { "APPIMAGE relative", QStringLiteral("Tarnel.AppImage"), mount, executable, true, false },
        { "APPDIR missing", image, root.filePath(QStringLiteral("nowhere")), executable, true, false },
        { "APPDIR a prefix of the folder name", image, root.filePath(QStringLiteral("mount")),
            root.filePath(QStringLiteral("mount2/usr/bin/tarnel")), true, false },
    };
    for (const Case& c : cases) {
        // Starts empty rather than from the system environment, so an APPIMAGE set around the test
        // run cannot leak into the cases.
        QProcessEnvironment environment;
        if (!c.appImage.isEmpty())
            environment.insert(QStringLiteral("APPIMAGE"), c.appImage);
        if (!c.appDir.isEmpty())
            environment.insert(QStringLiteral("APPDIR"), c.appDir);
        // The probe gives the table's answer for whatever folder it is asked about. Real
        // permission bits would make the result depend on the user, as root can write almost
        // anywhere.
        const bool writable = c.writable;
        const std::optional<AppImageRun> run = detectAppImageRun(environment, c.executable, [writable](const QString&) { return writable; });
        EXPECT_EQ(run.has_value(), c.detected) << c.name;
        if (run && c.detected) {
            EXPECT_EQ(run->imagePath, image) << c.name;
            // The mount path is reported with links resolved, so the expected path is resolved
            // too; the temporary folder may itself be reached through a link.
            EXPECT_EQ(run->mountPath, QFileInfo(mount).canonicalFilePath()) << c.name;
            EXPECT_EQ(run->folderWritable, c.writable) << c.name;
        }
    }
    // The test program itself runs from no AppImage.
    EXPECT_FALSE(currentAppImageRun());
}

// Nothing creates these paths, so the answer comes from their text and the given home folder
// alone.
TEST(InstallLocation, ApplicationsFolderTable)
{
    const QString home = QStringLiteral("/home/ana");
    struct Case {
        const char* path;
        bool inside;
    };
    // Paths are cleaned before comparing: Applications/../Downloads becomes Downloads and is
    // outside, while a doubled slash or "/./" changes nothing. The folder itself is not inside
    // itself, a longer name such as ApplicationsOld does not match, and a relative path is
    // refused.
    const Case cases[] = {
        { "/home/ana/Applications/Tarnel.AppImage", true },
        { "/home/ana/Applications/tools/Tarnel.AppImage", true },
        { "/home/ana//Applications/./Tarnel.AppImage", true },
        { "/home/ana/Applications", false },
        { "/home/ana/Applications/", false },
        { "/home/ana/Applications/../Downloads/Tarnel.AppImage", false },
        { "/home/ana/ApplicationsOld/Tarnel.AppImage", false },
        { "/Applications/Tarnel.AppImage", false },
        { "Applications/Tarnel.AppImage", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(install_location::isInApplicationsFolder(QString::fromLatin1(c.path), home), c.inside) << c.path;
}

TEST(InstallLocation, MoveIsOfferedOnlyFromTransientPlaces)
{
    const QString home = QStringLiteral("/home/ana");
    // The temporary folder given is /tmp, which is also one of the fixed entries, and it appears
    // only once in the list.
    const QStringList transient = install_location::transientFolders(home, QStringLiteral("/home/ana/Downloads"), QStringLiteral("/tmp"));
    EXPECT_EQ(transient, (QStringList { QStringLiteral("/home/ana/Downloads"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp") }));
    struct Case {
        const char* path;
        bool offered;
    };
    // A path qualifies at any depth under a transient folder, but only on a whole folder name:
    // /tmpfiles is not under /tmp. Places the user may have picked, such as ~/bin or /opt, are
    // left alone.
    const Case cases[] = {
        { "/home/ana/Downloads/Tarnel.AppImage", true },
        { "/home/ana/Downloads/tarnel/Tarnel.AppImage", true },
        { "/tmp/Tarnel.AppImage", true },
        { "/var/tmp/x/Tarnel.AppImage", true },
        { "/home/ana/bin/Tarnel.AppImage", false },
        { "/home/ana/Tarnel.AppImage", false },
        { "/opt/Tarnel.AppImage", false },
        { "/home/ana/Applications/Tarnel.AppImage", false },
        { "/tmpfiles/Tarnel.AppImage", false },
        { "/home/ana/DownloadsOld/Tarnel.AppImage", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(install_location::offersMove(QString::fromLatin1(c.path), home, transient), c.offered) << c.path;

    // A download folder that is the home folder would make every place transient.
    EXPECT_EQ(install_location::transientFolders(home, home, QStringLiteral("/tmp/")),
        (QStringList { QStringLiteral("/tmp"), QStringLiteral("/var/tmp") }));
    // A temporary folder set elsewhere is added to /tmp and /var/tmp, not used in their place. The
    // comparison also fixes the order: downloads, the given folder, then the two fixed ones.
    EXPECT_EQ(install_location::transientFolders(home, QStringLiteral("/home/ana/Downloads"), QStringLiteral("/scratch/ana")),
        (QStringList { QStringLiteral("/home/ana/Downloads"), QStringLiteral("/scratch/ana"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp") }));
    // ~/Applications inside a transient folder still counts as Applications.
    EXPECT_FALSE(install_location::offersMove(QStringLiteral("/tmp/h/Applications/T.AppImage"), QStringLiteral("/tmp/h"), transient));
}

// The successor may start from another image with its own mount, so values that point into the
// present mount must not reach it.
TEST(Relaunch, SuccessorEnvironmentLeavesThisRunsMountBehind)
{
    QProcessEnvironment current;
    current.insert(QStringLiteral("APPIMAGE"), QStringLiteral("/home/ana/Downloads/Tarnel.AppImage"));
    current.insert(QStringLiteral("APPDIR"), QStringLiteral("/tmp/.mount_TarnelX"));
    current.insert(QStringLiteral("ARGV0"), QStringLiteral("./Tarnel.AppImage"));
    current.insert(QStringLiteral("OWD"), QStringLiteral("/home/ana"));
    // Lists are filtered entry by entry: the part under the mount goes and /usr/local/lib stays.
    current.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("/tmp/.mount_TarnelX/usr/lib:/usr/local/lib"));
    // Its only entry lies under the mount. The variable is then removed altogether, not left
    // behind empty.
    current.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral("/tmp/.mount_TarnelX/usr/plugins"));
    // The last entry belongs to a different mount whose name merely starts with this one's, so it
    // has to survive the filtering.
    current.insert(QStringLiteral("PATH"), QStringLiteral("/tmp/.mount_TarnelX/usr/bin:/usr/bin:/tmp/.mount_TarnelXY/bin"));
    current.insert(QStringLiteral("HOME"), QStringLiteral("/home/ana"));

    const QProcessEnvironment successor = relaunch::successorEnvironment(current, QStringLiteral("/tmp/.mount_TarnelX"));
    for (const char* gone : { "APPIMAGE", "APPDIR", "ARGV0", "OWD", "QT_PLUGIN_PATH" })
        EXPECT_FALSE(successor.contains(QLatin1String(gone))) << gone;
    EXPECT_EQ(successor.value(QStringLiteral("LD_LIBRARY_PATH")), QStringLiteral("/usr/local/lib"));
    EXPECT_EQ(successor.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:/tmp/.mount_TarnelXY/bin"));
    EXPECT_EQ(successor.value(QStringLiteral("HOME")), QStringLiteral("/home/ana"));
    // Holds the process id of the present run as decimal text, which tells the successor whom it
    // follows.
    EXPECT_EQ(successor.value(QLatin1String(relaunch::handOverVariable)), QString::number(QCoreApplication::applicationPid()));

    // Not an AppImage: only the runtime's names go, and the hand-over comes.
    const QProcessEnvironment plain = relaunch::successorEnvironment(current, {});
    // Without a mount path there is nothing to match entries against, so path values are passed on
    // whole.
    EXPECT_EQ(plain.value(QStringLiteral("QT_PLUGIN_PATH")), QStringLiteral("/tmp/.mount_TarnelX/usr/plugins"));
    EXPECT_FALSE(plain.contains(QStringLiteral("APPIMAGE")));
    EXPECT_TRUE(plain.contains(QLatin1String(relaunch::handOverVariable)));
}
