// The AppImage download's limits: a server trickling bytes just fast enough
// to dodge the stall time-out still meets the deadline (its signed size at a
// minimum rate, with a floor), partial downloads left by an earlier run go
// when the updater starts, and redirects that loop or fail say so instead of
// naming a redirect's status.

#include "UpdaterFixture.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "update/BoundedFetch.h"
#include "update/DownloadDeadline.h"
#include "update/UpdateError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_files::readFile;
using test_files::writeFile;

using Kind = UpdateCheckResult::Kind;
using std::chrono::milliseconds;

// The reason a fetch failed, or "" when it succeeded.
QString fetchFailure(QNetworkAccessManager& network, const QUrl& url)
{
    // An UpdateError alone is turned into text; another exception leaves the function and fails
    // the test that called it.
    try {
        runTask(BoundedFetch::document(network, url, { 1024, milliseconds(5000), milliseconds(10000) }));
    } catch (const UpdateError& error) {
        return error.reason();
    }
    return {};
}

} // namespace

TEST(DownloadLimits, DeadlineFollowsTheSignedSizeWithAFloor)
{
    const milliseconds floor(300000);
    // Size in bytes, rate in bytes per second, expected deadline in milliseconds. 100 MiB at 65536
    // bytes per second takes 1600 s, which is above the 300 s floor, while 1024 bytes take about
    // 16 ms and get the floor. A rate of 0 must give the floor instead of a division by zero, and
    // the largest size is capped at the largest int.
    const struct {
        qint64 size;
        qint64 rate;
        qint64 expected;
    } cases[] = {
        { 0, 65536, 300000 },
        { 1024, 65536, 300000 },
        { 100 * 1024 * 1024, 65536, 1600000 },
        { 1024LL * 1024 * 1024, 65536, 16384000 },
        { 100, 0, 300000 },
        { std::numeric_limits<qint64>::max(), 1, std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_download::deadline(c.size, floor, c.rate).count(), c.expected) << c.size << " " << c.rate;
}

TEST(DownloadLimits, ATricklingDownloadEndsAtItsDeadline)
{
    UpdaterFixture fixture;
    // Each byte comes well within the stall time-out; the whole would take
    // 40 s. The deadline is the floor: the signed size at this rate is less.
    fixture.stallTimeout = milliseconds(2000);
    // At 1 MiB per second the image of a little over 2000 bytes would be due in some 2 ms, so the
    // 400 ms floor decides. It is also shorter than the 2 s stall time-out, so the stall limit
    // cannot be what ends the download.
    fixture.downloadDeadlineFloor = milliseconds(400);
    fixture.downloadMinimumBytesPerSecond = 1024 * 1024;
    const AppImageRun run = fixture.makeAppImage();
    const QByteArray newImage = UpdaterFixture::standIn(QStringLiteral("2.0.0")) + QByteArray(2000, '#');
    fixture.offer(QStringLiteral("2.0.0"), QStringLiteral("2"), newImage);
    FeedServer::Response trickling { 200, newImage };
    // One byte every 20 ms: about 20 bytes have arrived when the 400 ms are over.
    trickling.sendBytes = 1;
    trickling.trickle = milliseconds(20);
    fixture.server.serve(QStringLiteral("/Tarnel.AppImage"), trickling);
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    // The release has to be found before it can be installed, so the test stops here if the check
    // fails.
    ASSERT_EQ(runTask(updater->check(true)).kind, Kind::available);

    const UpdateInstallResult result = runTask(updater->install());
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.reason, QStringLiteral("The server took too long to answer."));
    // A download cut off must leave the installed image as it was and no partial file beside it.
    EXPECT_EQ(readFile(fixture.imagePath()), UpdaterFixture::standIn(QStringLiteral("1.0.0")));
    EXPECT_EQ(fixture.folderEntries(), QStringList { QStringLiteral("Tarnel.AppImage") });
    // The updater is free again.
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(runTask(updater->check(true)).kind, Kind::available);
}

TEST(DownloadLimits, PartialDownloadsOfAnEarlierRunGoAtStart)
{
    UpdaterFixture fixture;
    const AppImageRun run = fixture.makeAppImage();
    const QString folder = fixture.folder.path();
    // The target of the link made below. Its content is read again at the end, which would show a
    // clean-up that followed the link.
    const QString elsewhere = folder + QStringLiteral("/mount/kept");
    writeFile(elsewhere, "not ours to remove");
    // A partial download's name ends in six characters. The two files differ in size and content,
    // neither of which may matter.
    writeFile(folder + QStringLiteral("/.Tarnel.AppImage.new-a1B2c3"), QByteArray(4096, 'x'));
    writeFile(folder + QStringLiteral("/.Tarnel.AppImage.new-zzzzzz"), "partial");
    // Not partial downloads of this AppImage: another one's, another name, a link.
    writeFile(folder + QStringLiteral("/.Other.AppImage.new-a1B2c3"), "other");
    // Seven characters after the dash, one more than a partial download has.
    writeFile(folder + QStringLiteral("/.Tarnel.AppImage.new-toolong"), "other");
    // "link01" has the right six characters, so being a link is all that spares it.
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/.Tarnel.AppImage.new-link01")));
    // Giving a file to another user takes root's rights, so this case is left out for ordinary
    // users. "nobody" also has six characters, which leaves the owner as the one difference.
    if (::geteuid() == 0) {
        // Someone else's file with the name stays too.
        writeFile(folder + QStringLiteral("/.Tarnel.AppImage.new-nobody"), "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(folder + QStringLiteral("/.Tarnel.AppImage.new-nobody")).constData(), 65534, 65534), 0);
    }

    // Making the updater is enough to trigger the clean-up; no check or install is started.
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(run);
    QStringList expected { QStringLiteral(".Other.AppImage.new-a1B2c3"), QStringLiteral(".Tarnel.AppImage.new-link01"),
        QStringLiteral(".Tarnel.AppImage.new-toolong"), QStringLiteral("Tarnel.AppImage") };
    // The entries are compared in sorted order, and "nobody" falls between "link01" and "toolong",
    // at index 2.
    if (::geteuid() == 0)
        expected.insert(2, QStringLiteral(".Tarnel.AppImage.new-nobody"));
    EXPECT_EQ(fixture.folderEntries(), expected);
    EXPECT_EQ(readFile(elsewhere), QByteArray("not ours to remove"));

    // Without an AppImage to replace, nothing in any folder is touched.
    writeFile(folder + QStringLiteral("/.Tarnel.AppImage.new-a1B2c3"), "partial");
    const std::unique_ptr<Updater> notifying = fixture.makeUpdater(std::nullopt);
    EXPECT_TRUE(fixture.folderEntries().contains(QStringLiteral(".Tarnel.AppImage.new-a1B2c3")));
}

TEST(DownloadLimits, FailedRedirectsSayWhatHappened)
{
    FeedServer server;
    ASSERT_TRUE(server.listen());
    QNetworkAccessManager network;
    // Nothing is expected to listen on port 1, so the connection is refused at once.
    const QByteArray closedPort = "http://127.0.0.1:1/feed.json";
    const auto redirect = [](QByteArray location) {
        FeedServer::Response response { 302, {} };
        response.location = std::move(location);
        return response;
    };
    server.serve(QStringLiteral("/loop"), redirect(server.url(QStringLiteral("/loop")).toEncoded()));
    // The fetch goes from /ping to /pong and back to /ping, so the address reported is the first
    // one seen twice, not the last one answering.
    server.serve(QStringLiteral("/ping"), redirect(server.url(QStringLiteral("/pong")).toEncoded()));
    server.serve(QStringLiteral("/pong"), redirect(server.url(QStringLiteral("/ping")).toEncoded()));
    // /hop1 to /hop6 each redirect to the next, so reaching /hop7 from /hop1 takes six redirects,
    // one over the limit of five.
    for (int hop = 1; hop <= 6; ++hop)
        server.serve(QStringLiteral("/hop%1").arg(hop), redirect(server.url(QStringLiteral("/hop%1").arg(hop + 1)).toEncoded()));
    server.serve(QStringLiteral("/hop7"), FeedServer::Response { 200, "far" });
    // /short2 joins the chain at /hop3 and gets to /hop7 in exactly five redirects: one of its own
    // and those of /hop3 to /hop6. Together with /hop1 it pins the limit from both sides.
    for (int hop = 2; hop <= 6; ++hop)
        server.serve(QStringLiteral("/short%1").arg(hop), redirect(server.url(QStringLiteral("/hop%1").arg(hop + 1)).toEncoded()));
    server.serve(QStringLiteral("/closed"), redirect(closedPort));
    server.serve(QStringLiteral("/nowhere"), FeedServer::Response { 302, {} });
    // Nothing is served at /missing. The reason must name the 404 of the final answer and not the
    // 302 that led there.
    server.serve(QStringLiteral("/gone"), redirect(server.url(QStringLiteral("/missing")).toEncoded()));
    server.serve(QStringLiteral("/moved"), redirect(server.url(QStringLiteral("/feed.json")).toEncoded()));
    server.serve(QStringLiteral("/feed.json"), FeedServer::Response { 200, "feed" });

    const struct {
        const char* path;
        QString reason;
    } cases[] = {
        { "/loop", QStringLiteral("The server redirected in a loop, back to %1.").arg(server.url(QStringLiteral("/loop")).toString()) },
        { "/ping", QStringLiteral("The server redirected in a loop, back to %1.").arg(server.url(QStringLiteral("/ping")).toString()) },
        { "/hop1", QStringLiteral("The server redirected more than 5 times.") },
        { "/short2", QString() }, // five redirects are followed
        { "/closed", QStringLiteral("The redirect to http://127.0.0.1:1/feed.json failed: ") },
        { "/nowhere", QStringLiteral("The server redirected (HTTP 302) without an address to follow.") },
        { "/gone", QStringLiteral("The server answered HTTP 404.") },
        { "/moved", QString() },
    };
    for (const auto& c : cases) {
        const QString failure = fetchFailure(network, server.url(QString::fromLatin1(c.path)));
        // A reason ending in ": " is only a prefix: the network error's own text follows and may
        // vary, so the test asks just that there is some.
        if (c.reason.endsWith(QLatin1String(": ")))
            EXPECT_TRUE(failure.startsWith(c.reason) && failure.size() > c.reason.size()) << failure.toStdString();
        else
            EXPECT_EQ(failure.toStdString(), c.reason.toStdString()) << c.path;
    }
}
