// The main window: its first page, requests to show a server, a removed
// selection, the add-server dialog, the sudo sheet's presentation and its
// answers, closing; and what each page looks like.

#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/SudoPresenter.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>

namespace {

// The placeholder factory with a password check the test controls.
class TestFactory : public ViewFactory {
public:
    // Read when the check runs, not when the window is built, so a test can change the outcome at
    // any time before the password is submitted. Unless changed, every password is accepted.
    SudoCheckResult result = SudoCheckResult::accepted();

protected:
    SudoPasswordCheck sudoPasswordCheck(AppViewModel&) override
    {
        // The lambda is no coroutine itself; it hands what it holds to a static one. Coroutine
        // parameters are kept in the coroutine's own frame, whereas a lambda's captures live in
        // the lambda and would dangle if it were destroyed while the task was suspended. The
        // factory is passed as a pointer and must outlive the task.
        return [this](Server server, QString password) { return check(this, server, password); };
    }

private:
    static QCoro::Task<SudoCheckResult> check(TestFactory* factory, Server, QString)
    {
        co_return factory->result;
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    // The window starts on an empty model. Tests add their servers afterwards, so they also cover
    // a window that follows the model's changes while open.
    void SetUp() override
    {
        showInLook(fixture.model(), Look::light);
        window = std::make_unique<MainWindow>(fixture.model(), factory);
        window->show();
        settleEvents();
    }

    // Null while no sheet is up, which the tests use to tell whether one is presented. Ask again
    // after each step instead of keeping the pointer, since an answered sheet goes away.
    SudoPasswordSheet* sheet() { return qobject_cast<SudoPasswordSheet*>(window->sudoPresenter()->sheet()); }
    // Opens the request in the model, not in the window, so the sheet appears only if the window's
    // presenter reacts to it. Every call of the continuation adds an entry to the answers, so a
    // double answer shows as a wrong count; nullopt means cancelled.
    SudoPasswordRequest openPrompt(const Server& server)
    {
        return AppViewModelTestAccess::openSudoPrompt(fixture.model(), server, DaemonAction::update,
            [this](std::optional<QString> password) { answers.append(password); });
    }

    // Declared before the model: a prompt still open when the model goes is
    // answered from its destructor.
    QList<std::optional<QString>> answers;
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    TestFactory factory;
    // Declared last so that it is destroyed first, before the factory, the theme root and the
    // model it works with.
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, StartsOnTheDashboardAndLooksRightInEveryLook)
{
    const StandardFleet fleet = fixture.populate();
    settleEvents();
    // The fleet arrived after the window opened; new servers must not move the selection away from
    // the first page.
    EXPECT_EQ(window->selection(), SidebarSelection::ofTab(NavigationTab::dashboard));
    EXPECT_EQ(window->sidebarColumn()->sidebar()->selectedRow(), SidebarSelection::ofTab(NavigationTab::dashboard));
    EXPECT_EQ(window->size(), QSize(1100, 700));
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    EXPECT_EQ(child<QLabel>(window.get(), QStringLiteral("pageTitle"))->text(), QStringLiteral("Dashboard"));
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(window.get(), QStringLiteral("main-window"), QStringLiteral("dashboard"), look);
    }
    window->select(SidebarSelection::ofTab(NavigationTab::alerts));
    // Checked without settling events: select() has already exchanged the page when it returns.
    EXPECT_TRUE(qobject_cast<AlertsView*>(window->currentPage()));
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(window.get(), QStringLiteral("main-window"), QStringLiteral("alerts"), look);
    }
    window->select(SidebarSelection::ofServer(fleet.critical.id));
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(window.get(), QStringLiteral("main-window"), QStringLiteral("server"), look);
    }
}

TEST_F(MainWindowTest, NavigateRequestsSelectTheServerEachTime)
{
    const StandardFleet fleet = fixture.populate();
    settleEvents();
    AppViewModel& model = fixture.model();
    model.setNavigateToServer(fleet.recovering.id);
    // The request is served inside the setter, with no event loop in between.
    EXPECT_EQ(window->selection(), SidebarSelection::ofServer(fleet.recovering.id));
    // A served request is cleared. That makes the same id a change again when it is requested a
    // second time below.
    EXPECT_FALSE(model.navigateToServer());
    EXPECT_EQ(window->currentPage()->property("serverId").toUuid(), fleet.recovering.id);
    EXPECT_EQ(child<QLabel>(window.get(), QStringLiteral("pageTitle"))->text(), QStringLiteral("api-1"));
    // Kept only to compare addresses. The page may be gone once the selection moves on, so the
    // pointer must not be followed later.
    QWidget* first = window->currentPage();

    window->select(SidebarSelection::ofTab(NavigationTab::alerts));
    model.setNavigateToServer(fleet.recovering.id);
    EXPECT_EQ(window->selection(), SidebarSelection::ofServer(fleet.recovering.id));
    EXPECT_NE(window->currentPage(), first); // a fresh detail view
    EXPECT_EQ(window->sidebarColumn()->sidebar()->selectedRow(), SidebarSelection::ofServer(fleet.recovering.id));

    // Another server: another fresh page.
    QWidget* second = window->currentPage();
    // This time straight from one server page to another, without a tab in between: the page must
    // be replaced, not kept for the new server.
    model.setNavigateToServer(fleet.healthy.id);
    EXPECT_NE(window->currentPage(), second);
}

TEST_F(MainWindowTest, RemovedSelectionShowsTheDashboard)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("doomed")));
    // A second server keeps the list from becoming empty, so the dashboard below is the answer to
    // the lost selection and not to an empty fleet.
    fixture.addServer(fixture.makeServer(QStringLiteral("stays")));
    settleEvents();
    window->select(SidebarSelection::ofServer(server.id));
    EXPECT_EQ(window->shownPage(), SidebarSelection::ofServer(server.id));
    AppViewModelTestAccess::dropServer(fixture.model(), server.id);
    settleEvents();
    // Selection and shown page part here: the selection still holds the removed id, while the page
    // falls back to the dashboard. Code that needs to know what is on screen must ask shownPage().
    EXPECT_EQ(window->selection(), SidebarSelection::ofServer(server.id));
    EXPECT_EQ(window->shownPage(), SidebarSelection::ofTab(NavigationTab::dashboard));
    EXPECT_EQ(child<QLabel>(window.get(), QStringLiteral("pageTitle"))->text(), QStringLiteral("Dashboard"));
    // No row is marked: the removed server has none any more, and the dashboard's row stays
    // unmarked because it was not selected.
    EXPECT_FALSE(window->sidebarColumn()->sidebar()->selectedRow());
}

TEST_F(MainWindowTest, CtrlNOpensTheAddServerDialogWithAFreshRecord)
{
    QAction* newServer = window->findChild<QAction*>(QStringLiteral("newServerAction"));
    ASSERT_TRUE(newServer);
    // The shortcut is checked as a property and the action triggered directly, so the test does
    // not depend on keyboard focus.
    EXPECT_EQ(newServer->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    newServer->trigger();
    settleEvents();
    ASSERT_TRUE(window->addServerDialog());
    EXPECT_TRUE(window->addServerDialog()->property("isNew").toBool());
    // Remembered across the cancelled dialog: the next one must start with a new id instead of
    // taking up the discarded record.
    const QUuid firstId = window->addServerDialog()->property("serverId").toUuid();
    window->addServerDialog()->reject();
    settleEvents();
    EXPECT_FALSE(window->addServerDialog());
    window->sidebarColumn()->newMenuButton()->menu()->actions().first()->trigger(); // the sidebar's "New Server"
    settleEvents();
    ASSERT_TRUE(window->addServerDialog());
    EXPECT_NE(window->addServerDialog()->property("serverId").toUuid(), firstId);
    EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("settingsAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus.append(menu->text());
    // The ampersands are part of the action texts; they mark the letters that open the menus with
    // Alt.
    EXPECT_EQ(menus, QStringList({ "&File", "&Help" }));
}

TEST_F(MainWindowTest, SudoSheetAnswersOnceByItsButton)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("db")));
    openPrompt(server);
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->isVisible());
    // Blocks the main window while the sheet is up, but not the application's other windows.
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        saveScreenshot(sheet(), QStringLiteral("sudo-sheet"), QStringLiteral("update"), look);
    }
    sheet()->passwordField()->setText(QStringLiteral("hunter2"));
    sheet()->actionButton()->click();
    // The password check is a coroutine, and its result has to come back before the request is
    // answered and the sheet dismissed.
    settleEvents();
    // An assertion, because first() must not be called on an empty list.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), QStringLiteral("hunter2"));
    EXPECT_FALSE(fixture.model().sudoPasswordRequest());
    EXPECT_FALSE(window->sudoPresenter()->sheet());
}

TEST_F(MainWindowTest, SudoSheetClosedAnyOtherWayAnswersCancelledOnce)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("db")));
    openPrompt(server);
    ASSERT_TRUE(sheet());
    sheet()->reject(); // Escape, the window manager's close
    settleEvents();
    ASSERT_EQ(answers.size(), 1);
    // Cancelling is told apart from an empty password: there is no string at all.
    EXPECT_EQ(answers.first(), std::nullopt);
    EXPECT_FALSE(fixture.model().sudoPasswordRequest());

    // Cancel: one answer, nothing.
    openPrompt(server);
    ASSERT_TRUE(sheet());
    sheet()->cancelButton()->click();
    settleEvents();
    // The answers add up over both prompts, so two means exactly one more for this one. It also
    // shows that a cancelled request leaves the way free for the next.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.last(), std::nullopt);
}

TEST_F(MainWindowTest, SudoSheetWaitsWhileARemovalRuns)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("db")));
    AppViewModelTestAccess::setServerRemovalInProgress(fixture.model(), server.id);
    openPrompt(server);
    // The request stays open in the model but gets no sheet as long as a removal is in progress.
    EXPECT_FALSE(sheet());
    AppViewModelTestAccess::setServerRemovalInProgress(fixture.model(), std::nullopt);
    // The end of the removal brings up the waiting sheet at once, without a new request. Waiting
    // counts as no answer, so the list is still empty.
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(MainWindowTest, SudoRequestRaisesAHiddenWindowAndClosingItAnswersCancelled)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("db")));
    // The window asks this function when it is closed: true hides it, false requests quitting.
    window->setHidesOnClose([] { return true; });
    window->close();
    ASSERT_TRUE(window->isHidden());
    openPrompt(server);
    // A sheet on a hidden window could not be answered and the operation would wait on, so the
    // request shows the window first.
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(sheet());
    // Closing with the sheet up must release the waiting operation too, with one cancelled answer
    // and not a second one from the sheet's own closing.
    window->close();
    settleEvents();
    EXPECT_TRUE(window->isHidden());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), std::nullopt);
}

TEST_F(MainWindowTest, ClosingQuitsWithoutATray)
{
    QSignalSpy quit(window.get(), &MainWindow::quitRequested);
    window->setHidesOnClose([] { return false; });
    window->close();
    EXPECT_EQ(quit.count(), 1);
}

// A new window (the settings) opens centred over the main window, inside the
// screen; with the main window hidden, centred on the screen.
TEST(WindowPlacement, CentredOverTheMainWindowInsideTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    // First case: x = 170 + (1100 - 620) / 2 = 410 and y = 70 + (730 - 540) / 2 = 165. Third case:
    // centring gives (890, 480), but the last place that fits is (1440 - 620, 900 - 540) = (820,
    // 360).
    const struct {
        QSize size;
        // An empty rectangle stands for a hidden main window.
        QRect over;
        // In the last case the right and bottom limits are negative, 1440 - 1600 = -160 and 900 -
        // 1000 = -100. The limit at the top left must win over them, or the window's top left
        // corner would be off the screen.
        QPoint topLeft;
    } cases[] = {
        { { 620, 540 }, { 170, 70, 1100, 730 }, { 410, 165 } }, // centred over it
        { { 620, 540 }, {}, { 410, 180 } }, // no main window: the screen's centre
        { { 620, 540 }, { 1000, 600, 400, 300 }, { 820, 360 } }, // kept inside at the bottom right
        { { 620, 540 }, { -300, -200, 400, 300 }, { 0, 0 } }, // and at the top left
        { { 1600, 1000 }, { 0, 0, 800, 600 }, { 0, 0 } }, // larger than the screen: its top left shows
    };
    for (const auto& c : cases)
        EXPECT_EQ(centredOver(c.size, c.over, screen), c.topLeft) << c.over.x() << "," << c.over.y();
}
