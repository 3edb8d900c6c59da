// The sudo password sheet's check against a real server: the loopback sshd's
// account whose sudo asks for a password. A wrong password is refused on the
// sheet, the right one is answered once, and the password is in nothing the
// sheet shows or prints.

#include "FixtureModel.h"
#include "daemon/DalvernService.h"
#include "ssh/SSHService.h"
#include "support/SshdFixture.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/ViewFactory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool settleUntil(const std::function<bool()>& condition, int seconds = 60)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace

TEST(SudoSheetRemote, ChecksThePasswordWithSudoOnTheServer)
{
    if (!SshdFixture::hasAccount(QString::fromLatin1(SshdFixture::sudoWithPassword)))
        GTEST_SKIP() << "scripts/test-env has not made the sudo accounts";
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    FixtureModel fixture;
    ViewFactory factory;
    const Server server = sshd.sudoServer(QString::fromLatin1(SshdFixture::sudoWithPassword));
    QList<std::optional<QString>> answers;
    std::unique_ptr<QDialog> dialog(factory.makeSudoSheet(fixture.model(), SudoPasswordRequest::make(server, DaemonAction::install),
        [&answers](std::optional<QString> password) { answers.append(password); }, nullptr));
    auto& sheet = dynamic_cast<SudoPasswordSheet&>(*dialog);
    sheet.show();

    sheet.passwordField()->setText(QStringLiteral("not the password"));
    sheet.actionButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !sheet.isChecking(); }));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("Invalid password. Please try again."));
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty());

    const QString password = QString::fromLatin1(SshdFixture::sudoPassword);
    sheet.passwordField()->setText(password);
    sheet.actionButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !answers.isEmpty(); }));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), password);
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty());
    EXPECT_FALSE(sheet.errorLabel()->text().contains(password));
}
