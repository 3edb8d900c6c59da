// What the editor makes of a refused host key beyond a plain new key, against
// the loopback sshd and the real SSH client: a host certificate that no
// @cert-authority line vouches for is judged and trusted by the key inside it
// (one that a line vouches for just connects), a key that an @revoked line
// names is said to be revoked and never trusted, and after "Trust new key"
// a system-wide file or a pattern line that still trusts another key for the
// server is named.
//
// The tests edit the running user's real known_hosts (the client reads no
// other) under the fixtures' lock, and take out every line they add.

#include "EditorKnownHosts.h"
#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "Screenshots.h"
#include "ShownText.h"
#include "ssh/SSHService.h"
#include "support/SshdFixture.h"
#include "ui/editor/OutcomeArea.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using namespace editor_known_hosts;

// The lines `ssh-keygen -F` prints for the name, pins and markers, without
// its comments (their line numbers move as other programs edit the file).
QByteArrayList linesFor(const QString& name)
{
    QByteArrayList lines = runTool(QStringLiteral("/usr/bin/ssh-keygen"),
        { QStringLiteral("-F"), name, QStringLiteral("-f"), SshdFixture::knownHostsPath() })
                               .split('\n');
    lines.removeIf([](const QByteArray& line) { return line.isEmpty() || line.startsWith('#'); });
    return lines;
}

class EditorTrustRemoteTest : public EditorTest {
protected:
    EditorTrustRemoteTest()
        : EditorTest(FixtureModel::Options { true })
    {
    }

    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        const QString error = sshd.start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // configFile: the ssh config the editor's known_hosts edit resolves the
    // server with (empty: the user's own).
    std::unique_ptr<ServerEditDialog> open(const QString& configFile = QString())
    {
        ServerEditorServices services = editorServices(runs, keys, factory, recorder);
        services.runCheck = ServerEditorServices::system(factory).runCheck; // the real SSH client
        services.loadPasswords = [](Server s) { return SSHPasswords::load(std::move(s)); };
        services.knownHostsPrograms.configFile = configFile;
        services.pinHostKey = [](KnownHostsTarget target, QString key, KnownHostsEditor::Programs programs) {
            return lockedPin(std::move(target), std::move(key), std::move(programs));
        };
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, true, services, nullptr);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        return dialog;
    }

    static TestOutcome test(ServerEditDialog& dialog)
    {
        dialog.startConnectionTest(false);
        EXPECT_TRUE(waitUntil([&] { return !dialog.isTesting(); }));
        return dialog.testOutcome();
    }

    static TestOutcome trust(ServerEditDialog& dialog)
    {
        dialog.outcomeArea()->trustButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !dialog.isTesting(); }));
        return dialog.testOutcome();
    }

    // A key pair of an authority in the test's folder: its private key's path.
    QString newAuthority(const QString& name)
    {
        const QString path = folder.filePath(name);
        runTool(QStringLiteral("/usr/bin/ssh-keygen"),
            { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                QStringLiteral("-f"), path });
        return path;
    }

    static QByteArray publicKey(const QString& privateKey)
    {
        QFile file(privateKey + QStringLiteral(".pub"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 2).join(' ') : QByteArray();
    }

    // The next poll, as the monitor makes it: a shared connection.
    QString poll()
    {
        const QString output = runTask(SSHService::shared().execute(QStringLiteral("echo ok"), server));
        runTask(SSHService::shared().closeMasterConnections(server));
        return output;
    }

    QTemporaryDir folder;
    SshdFixture sshd;
    Server server;
    AddedLines added;
};

} // namespace

TEST_F(EditorTrustRemoteTest, ACertificateIsJudgedByItsKeyUnlessAnAuthorityVouchesForIt)
{
    server = sshd.keyServer();
    const QString name = entryName(sshd.port());
    auto dialog = open();
    ASSERT_EQ(test(*dialog), TestOutcome::success()); // the plain key recorded

    // A man in the middle wraps a key of its own in a certificate of an
    // authority of its own: the changed key is the one inside.
    ASSERT_TRUE(sshd.restartWithCertifiedHostKey(newAuthority(QStringLiteral("stranger-ca"))).isEmpty());
    EXPECT_EQ(test(*dialog), TestOutcome::hostKeyChanged({ HostKeyChange::Hop::target, name, sshd.hostKey() }));
    EXPECT_TRUE(dialog->outcomeArea()->trustButton()->isVisible());

    // One trust pins that plain key; the next poll connects through it.
    EXPECT_EQ(trust(*dialog), TestOutcome::success());
    EXPECT_EQ(knownKeys(name), QStringList { sshd.hostKey() });
    EXPECT_EQ(poll(), QStringLiteral("ok"));

    // An authority that a line vouches for: ssh checks its certificate
    // itself, over a key nothing pins, and connects; nothing is pinned.
    const QString trusted = newAuthority(QStringLiteral("trusted-ca"));
    added.add("@cert-authority " + name.toLatin1() + ' ' + publicKey(trusted));
    const QStringList pinned = knownKeys(name);
    ASSERT_TRUE(sshd.restartWithCertifiedHostKey(trusted).isEmpty());
    EXPECT_EQ(test(*dialog), TestOutcome::success());
    EXPECT_EQ(poll(), QStringLiteral("ok"));
    EXPECT_EQ(knownKeys(name), pinned);
}

TEST_F(EditorTrustRemoteTest, ARevokedKeyIsNamedAndTheGoodPinStays)
{
    // The good key pinned; the server now shows the stolen key M, which an
    // @revoked line names for every host.
    server = sshd.keyServer();
    const QString name = entryName(sshd.port());
    auto dialog = open();
    ASSERT_EQ(test(*dialog), TestOutcome::success());
    const QStringList good = knownKeys(name);
    ASSERT_EQ(good.size(), 1);
    ASSERT_TRUE(sshd.restartWithNewHostKey().isEmpty());
    added.add("@revoked * " + sshd.hostKey().toLatin1());
    const QByteArrayList before = linesFor(name);
    ASSERT_FALSE(before.isEmpty());

    const TestOutcome outcome = test(*dialog);
    EXPECT_EQ(outcome, TestOutcome::error(test_outcome::revokedKeyText(HostKeyChange::Hop::target)));
    EXPECT_FALSE(dialog->outcomeArea()->trustButton()->isVisible());
    EXPECT_EQ(shownText(dialog->outcomeArea()->errorLabel()), outcome.text);
    EXPECT_EQ(linesFor(name), before);
    EXPECT_EQ(knownKeys(name), good);
}

TEST_F(EditorTrustRemoteTest, WhatStillTrustsTheOldKeyIsNamedAfterATrust)
{
    // The old key stays pinned where the edit does not reach: a system-wide
    // file that ssh -G lists, or a pattern line of the user's own.
    const QString global = folder.filePath(QStringLiteral("ssh_known_hosts"));
    const QString config = folder.filePath(QStringLiteral("ssh_config"));
    QFile configFile(config);
    ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
    configFile.write("GlobalKnownHostsFile " + QFile::encodeName(global) + "\n");
    configFile.close();
    const QString name = entryName(sshd.port());
    const QString connected = QStringLiteral("Connected with the new key, but another key still works for this host too:\n");
    for (const bool systemWide : { true, false }) {
        SCOPED_TRACE(systemWide ? "system-wide file" : "pattern line");
        server = sshd.keyServer();
        auto dialog = open(config);
        ASSERT_EQ(test(*dialog), TestOutcome::success());
        const QStringList old = knownKeys(name);
        ASSERT_EQ(old.size(), 1);
        QFile::remove(global);
        if (systemWide) {
            QFile file(global);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("other.example " + sshd.hostKey().toLatin1() + "\n" + name.toLatin1() + ' ' + old.first().toLatin1() + "\n");
        } else {
            added.add(QStringLiteral("[127.0.0.?]:%1 ").arg(sshd.port()).toLatin1() + old.first().toLatin1());
        }
        ASSERT_TRUE(sshd.restartWithNewHostKey().isEmpty());
        ASSERT_EQ(test(*dialog).kind, TestOutcome::Kind::hostKeyChanged);

        const TestOutcome trusted = trust(*dialog);
        ASSERT_EQ(trusted.kind, TestOutcome::Kind::error);
        EXPECT_TRUE(trusted.text.startsWith(connected)) << trusted.text.toStdString();
        const QString file = systemWide ? global : SshdFixture::knownHostsPath();
        EXPECT_TRUE(trusted.text.contains(QStringLiteral(" of ") + file)) << trusted.text.toStdString();
        EXPECT_EQ(trusted.text.contains(QLatin1String("a system-wide file")), systemWide);
        EXPECT_EQ(trusted.text.contains(QLatin1String("through the pattern")), !systemWide);
        EXPECT_TRUE(knownKeys(name).contains(sshd.hostKey()));
        EXPECT_EQ(shownText(dialog->outcomeArea()->errorLabel()), trusted.text);
        if (systemWide)
            saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("trusted-old-key-elsewhere"));
        EXPECT_EQ(poll(), QStringLiteral("ok"));
        dialog.reset();
        SshdFixture::forgetHostKey(sshd.port());
    }
}
