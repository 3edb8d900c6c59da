// scripts/sign-update-feed, with a key it made: the feed it writes is one
// the updater accepts with the public key it prints, and one byte changed in
// the release is refused.

#include "update/UpdateError.h"
#include "update/UpdateFeed.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray runScript(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess script;
    script.start(QStringLiteral(TARNEL_SOURCE_DIR "/scripts/sign-update-feed"), arguments);
    script.waitForFinished(30000);
    if (exitCode)
        *exitCode = script.exitCode();
    return script.readAllStandardOutput();
}

} // namespace

TEST(SignUpdateFeed, SignsWhatTheUpdaterAccepts)
{
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("feed-key.pem"));
    int status = -1;
    runScript({ QStringLiteral("--new-key"), key }, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // It never overwrites a key.
    runScript({ QStringLiteral("--new-key"), key }, &status);
    EXPECT_NE(status, 0);

    const QByteArray publicKey = QByteArray::fromBase64(runScript({ QStringLiteral("--public-key"), key }).trimmed());
    ASSERT_EQ(publicKey.size(), 32);

    const QString release = folder.filePath(QStringLiteral("release.json"));
    QFile file(release);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": "1.2.0", "build": "12", "published": "2025-04-01T08:00:00Z", "notes": "Fixes.",
 "downloadPage": "https://tarnel.example/download",
 "appimage": {"url": "https://tarnel.example/Tarnel-1.2.0.AppImage", "size": 1024,
              "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}}
)");
    file.close();
    const QByteArray feed = runScript({ key, release }, &status);
    ASSERT_EQ(status, 0);
    const UpdateOffer offer = update_feed::read(feed.trimmed(), publicKey);
    EXPECT_EQ(offer.release.text(), QStringLiteral("1.2.0 (12)"));

    // The signed bytes are the file's, so a changed file no longer matches.
    QByteArray tampered = feed;
    const QByteArray signedPart = QByteArray(R"({"version": "1.2.0")").toBase64().left(24);
    ASSERT_TRUE(tampered.contains(signedPart));
    tampered.replace(signedPart, QByteArray(R"({"version": "9.2.0")").toBase64().left(24));
    EXPECT_THROW(update_feed::read(tampered.trimmed(), publicKey), UpdateError);

    // Not JSON: refused before signing.
    QFile broken(folder.filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{version");
    broken.close();
    runScript({ key, broken.fileName() }, &status);
    EXPECT_NE(status, 0);
}
