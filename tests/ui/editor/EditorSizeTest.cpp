// The editor's height follows what it shows: it grows when an outcome row
// appears or the jump host's rows open, so that the "Advanced" card is never
// cut at its bottom, and shrinks back when they go; and the window never
// passes the screen's available area, on the suite's screen and on a
// 1024x768 one (the same tests run there too).

#include "EditorTestKit.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/shell/SegmentedControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class EditorSizeTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        keys.addKey(QStringLiteral("id_ed25519"));
    }

    std::unique_ptr<ServerEditDialog> open(const Server& server, bool isNew) { return openActive(server, isNew); }

    void failTest(ServerEditDialog& dialog)
    {
        runs.answer = RunAnswer::failure(QStringLiteral("ssh: connect to host db-1 port 22: Connection refused"));
        dialog.startConnectionTest(false);
        ASSERT_TRUE(waitUntil([&] { return !dialog.isTesting(); }));
        settleEvents();
    }
};

// The dialog as it stands: whether the whole "Advanced" card shows, or the
// dialog has reached the screen's height; and that it lies on the screen.
std::string fitProblems(ServerEditDialog& dialog)
{
    settleEvents();
    std::string problems;
    const QRect screen = dialog.screen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    if (!screen.contains(frame))
        problems += "the window " + std::to_string(frame.top()) + ".." + std::to_string(frame.bottom())
            + " passes the screen " + std::to_string(screen.top()) + ".." + std::to_string(screen.bottom()) + "; ";
    QWidget* viewport = dialog.scrollArea()->viewport();
    AdvancedCard* card = dialog.advancedCard();
    const QRect shown(card->mapTo(viewport, QPoint(0, 0)), card->size());
    const bool atScreen = frame.height() >= screen.height() - 40;
    if (!viewport->rect().contains(shown) && !atScreen)
        problems += "the card " + std::to_string(shown.top()) + ".." + std::to_string(shown.bottom())
            + " is cut in a view " + std::to_string(viewport->height()) + " high at a dialog "
            + std::to_string(dialog.height()) + " high";
    return problems;
}

} // namespace

TEST_F(EditorSizeTest, AnOutcomeRowGrowsTheEditorAndItsEndShrinksIt)
{
    auto dialog = open(fixture.makeServer(QStringLiteral("db-1")), true);
    const int before = dialog->height();
    EXPECT_EQ(fitProblems(*dialog), "");
    failTest(*dialog);
    ASSERT_TRUE(dialog->outcomeArea()->isVisible());
    EXPECT_GT(dialog->height(), before);
    EXPECT_EQ(fitProblems(*dialog), "");
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("outcome-grown"));
    // An edit of the host ends the outcome.
    QTest::keyClicks(dialog->connectionCard()->hostField(), QStringLiteral("7"));
    settleEvents();
    ASSERT_FALSE(dialog->outcomeArea()->isVisible());
    EXPECT_EQ(dialog->height(), before);
}

TEST_F(EditorSizeTest, TheJumpHostRowsGrowTheEditorAndSwitchingItOffShrinksIt)
{
    Server server = fixture.makeServer(QStringLiteral("db-1"));
    server.authMethod = AuthMethod::password();
    server = fixture.addServer(server);
    auto dialog = open(server, false);
    AdvancedCard* advanced = dialog->advancedCard();
    advanced->setCategory(AdvancedCategory::jumpHost);
    settleEvents();
    const int off = dialog->height();
    EXPECT_EQ(fitProblems(*dialog), "") << "jump host off";
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("jump-host-off"));
    JumpHostTab* jump = advanced->jumpHostTab();
    jump->useJumpHostSwitch()->click();
    settleEvents();
    QTest::mouseClick(jump->authButtons(), Qt::LeftButton, {}, jump->authButtons()->segmentRect(1).center());
    settleEvents();
    ASSERT_TRUE(jump->passwordField()->isVisible());
    EXPECT_GT(dialog->height(), off);
    EXPECT_EQ(fitProblems(*dialog), "") << "jump host on";
    // With an outcome row as well: the tallest the editor gets.
    failTest(*dialog);
    EXPECT_EQ(fitProblems(*dialog), "") << "jump host on, with an outcome";
    saveScreenshots(
        fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("jump-host-on-outcome"));
    jump->useJumpHostSwitch()->click();
    settleEvents();
    EXPECT_FALSE(dialog->outcomeArea()->isVisible());
    EXPECT_EQ(dialog->height(), off);
    EXPECT_EQ(fitProblems(*dialog), "") << "jump host off again";
    saveScreenshots(
        fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("jump-host-off-again"));
    // The Monitoring tab needs more than any screen here has: the editor
    // stops at the screen and its cards scroll.
    advanced->setCategory(AdvancedCategory::monitoring);
    EXPECT_EQ(fitProblems(*dialog), "") << "monitoring";
    EXPECT_GE(dialog->frameGeometry().height(), dialog->screen()->availableGeometry().height() - 40);
    EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
}
