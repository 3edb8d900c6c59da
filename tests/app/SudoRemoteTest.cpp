// A privilege request to a real server whose PATH has no sudo: the model
// refuses with the text that names the configured user.

#include "ModelFixture.h"
#include "daemon/DalvernError.h"
#include "support/SshdFixture.h"

TEST_F(ModelFixture, NoSudoOnTheServerPath)
{
    // This account may use sudo without a password, so the refusal below can only come from the
    // missing program, not from the account's rights.
    ASSERT_TRUE(SshdFixture::hasAccount(QString::fromLatin1(SshdFixture::sudoPasswordless))) << "run scripts/test-env as root";
    QTemporaryDir tools;
    // The link to id is the folder's only entry, so a search of this PATH finds id but no sudo.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/id"), tools.filePath(QStringLiteral("id"))));
    // QTemporaryDir creates its folder for the owner alone; the account that signs in is another
    // one and has to read and enter it.
    QFile::setPermissions(tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    SshdFixture::Options options;
    options.environment = { QStringLiteral("PATH=") + tools.path() };
    SshdFixture sshd(options);
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    auto model = makeModel(false);
    SudoPromptPresenter window = model->registerSudoPresenter();
    const Server server = sshd.sudoServer(QString::fromLatin1(SshdFixture::sudoPasswordless));
    try {
        runTask(model->requestPrivilege(server, DaemonAction::install));
        ADD_FAILURE() << "no error";
    } catch (const DalvernError& refusal) {
        EXPECT_EQ(refusal, DalvernError::sudoUnavailable(QStringLiteral("tarnel-sudo")));
    }
    // The refusal came before a password was asked for, although a presenter was registered.
    EXPECT_FALSE(model->sudoPasswordRequest());
}
