// The sudo password sheet with an injected check: a wrong password, the right
// one, cancelling during a check, the texts of each action, and that the
// password shows up nowhere but in the one answer.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ShownText.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A check the test resolves by hand.
struct PendingCheck {
    // Empty while the check is pending. The awaiter takes the value out again, so a later attempt
    // waits for its own outcome.
    std::optional<SudoCheckResult> result;
    // The suspended run, or null when none waits. It is a plain handle and does not own the
    // coroutine.
    std::coroutine_handle<> waiting;
    // Passwords in the order they were submitted, noted before the check suspends, so the count
    // shows how many checks were started.
    QList<QString> tried;

    // Resumes the waiting check on the caller's stack, so the tests can look at the sheet's
    // reaction as soon as this returns. With nothing waiting, the outcome stays stored and the
    // next run finishes without suspending.
    void resolve(SudoCheckResult outcome)
    {
        result = outcome;
        // The handle is cleared before the resume, because the resumed code may start a new check
        // that stores its own handle here. Clearing it afterwards would lose that one, and
        // resuming a finished coroutine again is undefined.
        if (waiting)
            std::exchange(waiting, nullptr).resume();
    }

    struct Awaiter {
        PendingCheck* check;
        bool await_ready() const noexcept { return bool(check->result); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { check->waiting = handle; }
        // Reading an empty optional would be undefined; resolve stores the outcome before it
        // resumes, and the ready path has seen a value.
        SudoCheckResult await_resume() { return *std::exchange(check->result, std::nullopt); }
    };

    // A static function with parameters, since a coroutine's frame keeps copies of its parameters
    // but not of a lambda's captures. A QCoro task starts running when called, so the password is
    // in tried before the caller gets the task back. The PendingCheck must outlive the run.
    static QCoro::Task<SudoCheckResult> run(PendingCheck* check, Server, QString password)
    {
        check->tried.append(password);
        co_return co_await Awaiter { check };
    }
};

// Everything Qt prints while a test runs.
QStringList& printed()
{
    // A Qt message handler is a plain function without a data argument, so the lines live in a
    // static. They outlast a test, which is why SetUp clears them.
    static QStringList lines;
    return lines;
}

// Stores the message and does not pass it on, so while this is installed the text goes to the list
// instead of the usual output.
void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    printed().append(message);
}

// Holds what a sheet needs and what it reports. Googletest builds a new object for each test, so
// check and answers start empty. The sheets are locals of the tests and go before these members,
// which their callbacks reach through this.
class SudoSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These values come back in the expected texts, such as deploy@db-1.example.net:2222, so a
        // change here must be made there too.
        server = fixture.makeServer(QStringLiteral("db-1"));
        server.username = QStringLiteral("deploy");
        server.port = 2222;
        showInLook(fixture.model(), Look::light);
        previousHandler = qInstallMessageHandler(capture);
        printed().clear();
    }
    // The handler is global to the process, so it is put back even after a failed assertion;
    // otherwise later tests would go on writing into the list.
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    std::unique_ptr<SudoPasswordSheet> makeSheet(DaemonAction action = DaemonAction::install)
    {
        // The first callback is an ordinary lambda that calls the coroutine and returns its task,
        // so nothing depends on the lambda object once the check is suspended.
        auto sheet = std::make_unique<SudoPasswordSheet>(SudoPasswordRequest::make(server, action),
            [this](Server s, QString password) { return PendingCheck::run(&check, s, password); },
            [this](std::optional<QString> password) { answers.append(password); });
        sheet->show();
        // A widget has focus only in the active window, so the focus checks need this and the
        // settling of events after it.
        QApplication::setActiveWindow(sheet.get());
        settleEvents();
        return sheet;
    }
    // Every text the sheet shows, and the model's state as text.
    QString visibleTexts(QWidget* sheet)
    {
        QStringList texts;
        // Takes labels at any depth, hidden ones included, so a text left in a hidden error label
        // is found too.
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            texts.append(label->text());
        return texts.join(QLatin1Char('\n'));
    }

    // Declared before root, which takes its model, and therefore destroyed after it.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    Server server;
    PendingCheck check;
    // One entry for each call of the sheet's answer callback; nullopt is a cancel.
    QList<std::optional<QString>> answers;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_F(SudoSheetTest, TextsOfEachAction)
{
    const std::tuple<DaemonAction, const char*, const char*> cases[] = {
        { DaemonAction::install, "Installing the daemon", "Install" },
        { DaemonAction::update, "Updating the daemon", "Update" },
        { DaemonAction::remove, "Removing the daemon", "Remove" },
    };
    for (const auto& [action, phrase, title] : cases) {
        auto sheet = makeSheet(action);
        EXPECT_EQ(sheet->actionButton()->text(), QString::fromLatin1(title));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("explanation"))->text(),
            QString::fromLatin1(phrase)
                + QStringLiteral(" needs root on this server. Enter the sudo password for deploy. Tarnel sends it over SSH and does not save it."));
    }
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->passwordField()->placeholderText(), QStringLiteral("sudo password for deploy"));
    EXPECT_EQ(sheet->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("loginLine"))->text(), QStringLiteral("deploy@db-1.example.net:2222"));
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_TRUE(sheet->passwordField()->hasFocus());
    for (const Look look : allLooks()) {
        // The look changes while the sheet is open, so the pictures show it restyled in place.
        showInLook(fixture.model(), look);
        saveScreenshot(sheet.get(), QStringLiteral("sudo-sheet"), QStringLiteral("install"), look);
    }
}

TEST_F(SudoSheetTest, ALongNameAndHostElideInsideTheSheet)
{
    // 60 + 4 + 56 makes 120 characters, with a tag in the middle that must stay literal text. The
    // request is built from server in makeSheet, so both fields are set first.
    server.name = QString(60, QLatin1Char('n')) + QStringLiteral(" <b>") + QString(56, QLatin1Char('m'));
    server.hostname = QString(110, QLatin1Char('h')) + QStringLiteral(".example");
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->width(), 440) << "the sheet keeps its width";
    for (const char* name : { "serverName", "loginLine" }) {
        // Null both when the label is missing and when it is another class, so the assertion has
        // to come before its first use.
        auto* line = qobject_cast<ElidedLabel*>(sheet->findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(line, nullptr) << name;
        EXPECT_LE(line->geometry().right(), sheet->contentsRect().right()) << name;
        EXPECT_TRUE(line->isElided()) << name;
        EXPECT_EQ(shownToolTip(line->toolTip()), line->text()) << name << ": whole, as written, in the tool tip";
    }
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("serverName"))->text(), server.name);
    saveScreenshots(fixture.model(), sheet.get(), QStringLiteral("sudo-sheet"), QStringLiteral("long-name"));
}

TEST_F(SudoSheetTest, EmptyFieldDoesNothingAndBlanksAreAPassword)
{
    auto sheet = makeSheet();
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(check.tried.isEmpty());
    sheet->passwordField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    // The three blanks arrive untrimmed. With the check still pending, the states below are those
    // of a sheet that waits: input off, cancel on.
    ASSERT_EQ(check.tried, QList<QString>({ QStringLiteral("   ") }));
    EXPECT_TRUE(sheet->isChecking());
    EXPECT_FALSE(sheet->passwordField()->isEnabled());
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    saveScreenshots(fixture.model(), sheet.get(), QStringLiteral("sudo-sheet"), QStringLiteral("checking"));
    // A second submit while checking is ignored.
    sheet->submit();
    // The action button is off and would swallow a click, so submit is called directly; the count
    // of 1 shows that it has a guard of its own.
    EXPECT_EQ(check.tried.size(), 1);
    check.resolve(SudoCheckResult::accepted());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), QStringLiteral("   "));
}

// Three attempts on one sheet: rejected, failed, accepted. Only the last may produce an answer,
// and the field must be usable again after each of the others.
TEST_F(SudoSheetTest, WrongPasswordThenTheRightOne)
{
    auto sheet = makeSheet();
    sheet->passwordField()->setText(QStringLiteral("wrong-horse"));
    sheet->actionButton()->click();
    check.resolve(SudoCheckResult::rejected());
    // A disabled widget loses focus in Qt, so the field must be enabled and focused again after
    // the check.
    settleEvents();
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Invalid password. Please try again."));
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    EXPECT_TRUE(sheet->passwordField()->hasFocus());
    EXPECT_TRUE(sheet->passwordField()->isEnabled());
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(sheet.get(), QStringLiteral("sudo-sheet"), QStringLiteral("wrong-password"), look);
    }

    // The next attempt clears the error as it starts; another failure shows its own text.
    sheet->passwordField()->setText(QStringLiteral("still-wrong"));
    sheet->actionButton()->click();
    EXPECT_FALSE(sheet->errorLabel()->isVisible());
    check.resolve(SudoCheckResult::failed(QStringLiteral("Unable to reach server")));
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Unable to reach server"));

    sheet->passwordField()->setText(QStringLiteral("correct-horse"));
    sheet->actionButton()->click();
    check.resolve(SudoCheckResult::accepted());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), QStringLiteral("correct-horse"));
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());

    // No password in anything shown, printed or kept by the model.
    for (const QString& secret : { QStringLiteral("wrong-horse"), QStringLiteral("still-wrong"), QStringLiteral("correct-horse") }) {
        EXPECT_FALSE(visibleTexts(sheet.get()).contains(secret));
        EXPECT_FALSE(printed().join(QLatin1Char('\n')).contains(secret));
        EXPECT_FALSE(sheet->windowTitle().contains(secret));
    }
    EXPECT_FALSE(fixture.model().sudoPasswordRequest());
}

// Cancelling gives one nullopt at once, without waiting for the check. The acceptance that comes
// later must not add a second answer, so the size stays 1.
TEST_F(SudoSheetTest, CancelDuringACheckAnswersNothingAndDropsTheOutcome)
{
    auto sheet = makeSheet();
    sheet->passwordField()->setText(QStringLiteral("pw"));
    sheet->actionButton()->click();
    ASSERT_TRUE(sheet->isChecking());
    sheet->cancelButton()->click();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), std::nullopt);
    EXPECT_FALSE(sheet->isVisible());
    check.resolve(SudoCheckResult::accepted());
    EXPECT_EQ(answers.size(), 1);
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
}

TEST_F(SudoSheetTest, ClosingDuringACheckDropsTheOutcome)
{
    auto sheet = makeSheet();
    sheet->passwordField()->setText(QStringLiteral("pw"));
    sheet->actionButton()->click();
    sheet->reject();
    // Taking this outcome also empties the check, so the second sheet below starts with a pending
    // one.
    check.resolve(SudoCheckResult::accepted());
    EXPECT_TRUE(answers.isEmpty()); // the presenter answers a close, not the sheet
    // And a sheet deleted during a check is not touched when the check ends.
    auto other = makeSheet();
    other->passwordField()->setText(QStringLiteral("pw"));
    other->actionButton()->click();
    // The run for this sheet is still suspended here, and resolve resumes it after the sheet is
    // gone.
    other.reset();
    check.resolve(SudoCheckResult::rejected());
    EXPECT_TRUE(answers.isEmpty());
}
