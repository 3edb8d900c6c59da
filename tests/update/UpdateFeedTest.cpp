// The signed feed, read from the local server: what is offered, what is
// refused and why, and that a check always gives the button back.

#include "FeedSigner.h"
#include "UpdaterFixture.h"
#include "support/RunTask.h"
#include "update/BoundedFetch.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdateUrls.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimeZone>

#include <functional>

namespace {

using Kind = UpdateCheckResult::Kind;

// Returns the release with one field replaced, or dropped when value is Undefined. Callers sign
// the result afterwards, so the signature fits the changed bytes and a refusal has to come from
// the check on that field.
QByteArray withField(const QByteArray& inner, const QString& key, const QJsonValue& value)
{
    QJsonObject object = QJsonDocument::fromJson(inner).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    // The text is written anew and need not match inner byte for byte. A signature made over inner
    // is therefore no use for the result.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Each case goes the whole way: the server gives one response, a new updater fetches it, and the
// outcome is compared in kind, reason, signals and stored check date. The running version is the
// fixture's default, 1.0.0 build 1, which is what "newer" and "older" are measured against.
TEST(UpdateFeed, ChecksAgainstTheLocalServer)
{
    UpdaterFixture fixture;
    const QUrl image = fixture.server.url(QStringLiteral("/Tarnel.AppImage"));
    const QByteArray newer = FeedSigner::release(QStringLiteral("2.0.0"), QStringLiteral("7"), image, "bytes");
    // Signs correctly, but with a key the updater was not given: makeUpdater passes on only the
    // public key of fixture.signer.
    FeedSigner otherKey;

    struct Case {
        const char* name;
        // Called when its case is reached. The lambdas hold references to the locals above, so
        // those have to outlive the loop.
        std::function<FeedServer::Response()> response;
        Kind kind;
        // Looked up as a substring, so the wording around it can change without breaking the
        // table.
        const char* reason; // part of the reason, for failures
    };
    const auto ok = [](QByteArray body) { return FeedServer::Response { 200, std::move(body) }; };
    const Case cases[] = {
        { "valid and newer", [&] { return ok(fixture.signer.envelope(newer)); }, Kind::available, "" },
        { "same version, newer build",
            [&] { return ok(fixture.signer.envelope(FeedSigner::release(QStringLiteral("1.0"), QStringLiteral("2"), image, "b"))); },
            Kind::available, "" },
        { "equal version and build",
            [&] { return ok(fixture.signer.envelope(FeedSigner::release(QStringLiteral("1.0.0"), QStringLiteral("1"), image, "b"))); },
            Kind::upToDate, "" },
        { "older version, higher build",
            [&] { return ok(fixture.signer.envelope(FeedSigner::release(QStringLiteral("0.9.9"), QStringLiteral("99"), image, "b"))); },
            Kind::upToDate, "" },
        { "bad signature", [&] { return ok(FeedSigner::envelope(newer, fixture.signer.sign("other bytes"))); }, Kind::failed, "signature" },
        { "other key", [&] { return ok(otherKey.envelope(newer)); }, Kind::failed, "signature" },
        { "altered payload",
            [&] {
                // The payload says 9.0.0 while the signature was made over the bytes with 2.0.0.
                // Both halves are well formed, so only verifying the signature against the bytes
                // actually carried can refuse it.
                QByteArray altered = newer;
                altered.replace("2.0.0", "9.0.0");
                return ok(FeedSigner::envelope(altered, fixture.signer.sign(newer)));
            },
            Kind::failed, "signature" },
        { "signature cut short",
            [&] { return ok(FeedSigner::envelope(newer, fixture.signer.sign(newer).left(63))); }, Kind::failed, "signature" },
        { "envelope not JSON", [&] { return ok("<html>hello</html>"); }, Kind::failed, "not a JSON object" },
        { "signed part not base64", [&] { return ok("{\"signed\":\"***\",\"signature\":\"AAAA\"}"); }, Kind::failed, "base64" },
        { "signed bytes not JSON", [&] { return ok(fixture.signer.envelope("version 2")); }, Kind::failed, "not a JSON object" },
        { "version not dotted numbers",
            [&] { return ok(fixture.signer.envelope(withField(newer, QStringLiteral("version"), QStringLiteral("2.0-beta")))); },
            Kind::failed, "dotted numbers" },
        { "no AppImage", [&] { return ok(fixture.signer.envelope(withField(newer, QStringLiteral("appimage"), QJsonValue::Undefined))); },
            Kind::failed, "appimage" },
        { "download page over http",
            [&] { return ok(fixture.signer.envelope(withField(newer, QStringLiteral("downloadPage"), QStringLiteral("http://tarnel.example/")))); },
            Kind::failed, "https" },
        { "oversized", [&] { return ok(QByteArray(update_feed::maxDocumentBytes + 1, ' ')); }, Kind::failed, "more than" },
        { "oversized without a length",
            [&] {
                // With no length announced, the fetch can't refuse the answer from its headers and
                // has to count bytes as they arrive. The case before it covers the exact edge, one
                // byte over the limit.
                FeedServer::Response response = ok(QByteArray(update_feed::maxDocumentBytes + 4096, ' '));
                response.omitLength = true;
                return response;
            },
            Kind::failed, "more than" },
        { "cut short",
            [&] {
                FeedServer::Response response = ok(fixture.signer.envelope(newer));
                // Stops inside the envelope. Unlike the case in StalledServerTimesOut, stall stays
                // unset here.
                response.sendBytes = 40;
                return response;
            },
            Kind::failed, "" },
        { "404", [] { return FeedServer::Response { 404, "gone" }; }, Kind::failed, "HTTP 404" },
        { "500", [] { return FeedServer::Response { 500, "oops" }; }, Kind::failed, "HTTP 500" },
        { "redirect to plain http elsewhere",
            [] {
                // The first address is the permitted loopback one and only the target breaks the
                // rule, so the case shows that a redirect's target is held to the address rule as
                // well.
                FeedServer::Response response { 302, {} };
                response.location = "http://tarnel.example/feed.json";
                return response;
            },
            Kind::failed, "not https" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One settings file per case. With a shared file, the check date stored by an earlier
        // successful case would still be there, and the expectation that a failed check leaves no
        // date would not hold.
        fixture.settingsFile = QString::fromLatin1(c.name) + QStringLiteral(".ini");
        fixture.server.serve(QStringLiteral("/feed.json"), c.response());
        // No AppImage run is passed: checking the feed has to work for a program that could not
        // replace itself.
        const std::unique_ptr<Updater> updater = fixture.makeUpdater(std::nullopt);
        // Both spies are attached before the check starts, otherwise the change to busy could be
        // missed and the count of two would be wrong.
        QSignalSpy canCheck(updater.get(), &Updater::canCheckForUpdatesChanged);
        QSignalSpy finished(updater.get(), &Updater::checkFinished);
        const UpdateCheckResult result = runTask(updater->check(true));
        EXPECT_EQ(result.kind, c.kind) << result.reason.toStdString();
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.reason))) << result.reason.toStdString();
        // An up-to-date answer carries its offer too. Only a failure comes without one.
        EXPECT_EQ(result.offer.has_value(), c.kind != Kind::failed);
        // Busy while it ran, free again after.
        ASSERT_EQ(canCheck.size(), 2);
        // The first change reports busy. The size was asserted before, since indexing an empty spy
        // would be out of range.
        EXPECT_FALSE(canCheck[0][0].toBool());
        EXPECT_TRUE(updater->canCheckForUpdates());
        // Sent exactly once per check, for failures as well as for successes.
        EXPECT_EQ(finished.size(), 1);
        // Only a verified answer counts as a check.
        EXPECT_EQ(updater->lastUpdateCheckDate().has_value(), c.kind != Kind::failed);
    }
}

// Calls the reader directly, without server or updater. Version, build, address and image bytes
// are chosen here; the date, notes and download page expected below are the ones
// FeedSigner::release fills in.
TEST(UpdateFeed, OfferCarriesTheSignedFields)
{
    FeedSigner signer;
    const QByteArray inner = FeedSigner::release(QStringLiteral("2.1"), QStringLiteral("40"),
        QUrl(QStringLiteral("https://tarnel.example/Tarnel-2.1.AppImage")), "image bytes");
    const UpdateOffer offer = update_feed::read(signer.envelope(inner), signer.publicKey());
    EXPECT_EQ(offer.release.text(), QStringLiteral("2.1 (40)"));
    EXPECT_EQ(offer.published, QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(offer.notes, QStringLiteral("Faster polls."));
    EXPECT_EQ(offer.downloadPage, QUrl(QStringLiteral("https://tarnel.example/download")));
    EXPECT_EQ(offer.appImageUrl.host(), QStringLiteral("tarnel.example"));
    // "image bytes" is 11 bytes long. Size and hash describe the same content, so both follow from
    // the one argument given to release.
    EXPECT_EQ(offer.appImageSize, 11);
    EXPECT_EQ(offer.appImageSha256, QCryptographicHash::hash("image bytes", QCryptographicHash::Sha256));
    // A build may be a JSON number too.
    const UpdateOffer numbered = update_feed::read(
        signer.envelope(withField(inner, QStringLiteral("build"), 41)), signer.publicKey());
    // The number 41 comes out as the text "41", so later comparisons see one form whichever way
    // the feed wrote it.
    EXPECT_EQ(numbered.release.build(), QStringLiteral("41"));
}

TEST(UpdateFeed, AddressesAreHttpsOrLoopback)
{
    struct Case {
        const char* url;
        bool permitted;
    };
    const Case cases[] = {
        { "https://updates.tarnel.example/feed.json", true },
        { "http://127.0.0.1:8080/feed.json", true },
        { "http://127.8.9.10/feed.json", true },
        { "http://[::1]:81/feed.json", true },
        { "http://localhost/feed.json", true },
        { "http://updates.tarnel.example/feed.json", false },
        { "http://10.0.0.1/feed.json", false },
        { "ftp://updates.tarnel.example/feed.json", false },
        { "file:///tmp/feed.json", false },
        { "https://user:pw@updates.tarnel.example/feed.json", false },
        { "https:///feed.json", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPermittedUpdateUrl(QUrl(QString::fromLatin1(c.url))), c.permitted) << c.url;

    // A fetch of a refused address fails without going out.
    QNetworkAccessManager network;
    EXPECT_THROW(runTask(BoundedFetch::document(network, QUrl(QStringLiteral("http://tarnel.example/feed.json")), { 1024 })),
        UpdateError);
}

// The server announces 1000 bytes, sends 10 and then goes silent with the connection open, so
// nothing but the updater's own timer can end the check.
TEST(UpdateFeed, StalledServerTimesOut)
{
    UpdaterFixture fixture;
    // Has to be set before makeUpdater, which copies it into the options. The fixture's default of
    // 30 seconds would make the test wait that long.
    fixture.stallTimeout = std::chrono::milliseconds(300);
    FeedServer::Response stalled { 200, QByteArray(1000, ' ') };
    stalled.sendBytes = 10;
    stalled.stall = true;
    fixture.server.serve(QStringLiteral("/feed.json"), stalled);
    const std::unique_ptr<Updater> updater = fixture.makeUpdater(std::nullopt);
    const UpdateCheckResult result = runTask(updater->check(true));
    EXPECT_EQ(result.kind, Kind::failed);
    // The full text is compared here, because a failure of another sort would also give
    // Kind::failed.
    EXPECT_EQ(result.reason, QStringLiteral("The server stopped answering."));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// The arguments are the command line, the built-in address, the built-in key and the address from
// the settings. The first call has all it needs; the refusals that follow each spoil one thing, so
// each failure points to one rule.
TEST(UpdateFeed, SourceNeedsAnAddressAndTheBuiltKey)
{
    // sourceFor takes the key as base64 text, while FeedSigner hands out the raw bytes.
    const QString key = QString::fromLatin1(FeedSigner().publicKey().toBase64());
    const QString url = QStringLiteral("https://updates.tarnel.example/feed.json");
    const QStringList plain { QStringLiteral("/usr/bin/tarnel") };
    const QStringList testing { QStringLiteral("/usr/bin/tarnel"), QStringLiteral("--uitesting") };
    EXPECT_TRUE(Updater::sourceFor(plain, url, key, {}));
    // The testing switch turns updates off even though address and key are both good.
    EXPECT_FALSE(Updater::sourceFor(testing, url, key, {}));
    EXPECT_FALSE(Updater::sourceFor(plain, {}, key, {}));
    EXPECT_FALSE(Updater::sourceFor(plain, url, {}, {}));
    EXPECT_FALSE(Updater::sourceFor(plain, url, QStringLiteral("c2hvcnQ="), {}));
    // The built-in address is held to the same https rule as a fetched one.
    EXPECT_FALSE(Updater::sourceFor(plain, QStringLiteral("http://updates.tarnel.example/feed.json"), key, {}));
    // The setting may move the feed, never without the built key.
    const auto moved = Updater::sourceFor(plain, {}, key, QStringLiteral("https://mirror.example/feed.json"));
    // Asserted, because the next line reads through the optional.
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->feedUrl.host(), QStringLiteral("mirror.example"));
    EXPECT_FALSE(Updater::sourceFor(plain, {}, {}, QStringLiteral("https://mirror.example/feed.json")));
}
