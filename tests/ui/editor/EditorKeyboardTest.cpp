// The editor from the keyboard: it opens with the typing in Name, Tab walks
// the form from the top down, the choosers read as radio buttons, and a test
// outcome goes once the connection it was found for is edited.

#include "EditorTestKit.h"
#include "FocusProbe.h"
#include "WidgetProbe.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/DaemonInstallCard.h"
#include "ui/editor/EditorWidgets.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/shell/SegmentedControl.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {

// Shared ground for the keyboard tests. The services handed to each dialog are the base fixture's
// own members, so a test steers SSH runs through `runs` and reads removals back from `recorder`.
class EditorKeyboardTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the keys are added. There are two of them so that the key
        // menu has another entry to move to, and `deploy_key` is the one storedServer() names.
        EditorTest::SetUp();
        keys.addKey(QStringLiteral("id_ed25519"));
        keys.addKey(QStringLiteral("deploy_key"));
    }

    // Returns a dialog that is active, has its passwords loaded and has no events pending, so
    // focus and tab order can be read at once. The checks are EXPECT because a fatal gtest
    // assertion can't be used in a function that returns a value.
    std::unique_ptr<ServerEditDialog> open(const Server& server, bool isNew)
    {
        // The dialog gets no parent widget, so the returned pointer is its only owner and
        // resetting it closes the editor.
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, isNew,
            editorServices(runs, keys, factory, recorder), nullptr);
        EXPECT_TRUE(showActive(dialog.get()));
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        settleEvents();
        return dialog;
    }

    // Puts a key-authenticated server into the fixture's model and returns what addServer() gives
    // back, not the local draft. Each call adds one more server, so a test that loops calls it
    // once and reuses the result.
    Server storedServer()
    {
        Server server = fixture.makeServer(QStringLiteral("db-1"));
        server.port = 2222;
        server.username = QStringLiteral("deploy");
        server.authMethod = AuthMethod::sshKey(keys.sshFolder() + QStringLiteral("/deploy_key"));
        return fixture.addServer(server);
    }
};

// Each stop of the page lies below or level with the one before it.
void expectTopToBottom(QWidget* window, QWidget* page)
{
    // Starts below any real position, so the first stop passes. After that each stop is compared
    // with its direct predecessor only.
    int previous = -1;
    QString previousName;
    for (QWidget* stop : tabStops(window)) {
        if (!page->isAncestorOf(stop))
            continue;
        // Measured in the page's coordinates, so the scroll position doesn't matter. mapTo() needs
        // `page` to be an ancestor, which the check above guarantees.
        const int top = stop->mapTo(page, QPoint(0, 0)).y();
        // Four pixels of slack let controls of one row differ in height: after a stop at 100, one
        // at 96 passes and one at 95 fails.
        EXPECT_GE(top + 4, previous) << stopName(stop).toStdString() << " comes after " << previousName.toStdString();
        previous = top;
        previousName = stopName(stop);
    }
}

// The header's Cancel, the scrolled form from the top down, then the footer.
void expectHeaderFormFooter(ServerEditDialog& dialog)
{
    const QStringList stops = stopNames(tabStops(&dialog));
    // With three stops or more, the first and the last two are different widgets. A failure here
    // leaves only this helper; the calling test runs on.
    ASSERT_GE(stops.size(), 3);
    EXPECT_EQ(stops.first(), QStringLiteral("cancel"));
    EXPECT_EQ(stops.mid(stops.size() - 2), (QStringList { QStringLiteral("testConnection"), QStringLiteral("save") }));
    expectTopToBottom(&dialog, dialog.scrollArea()->widget());
}

} // namespace

TEST_F(EditorKeyboardTest, OpensWithTheTypingInName)
{
    for (const bool isNew : { true, false }) {
        SCOPED_TRACE(isNew ? "Add Server" : "Edit Server");
        // storedServer() is evaluated in the second pass only, so the model gains a single server.
        auto dialog = open(isNew ? Server::makeNew() : storedServer(), isNew);
        QLineEdit* name = dialog->connectionCard()->nameField();
        EXPECT_EQ(QApplication::focusWidget(), name) << stopName(QApplication::focusWidget()).toStdString();
        const QString before = name->text();
        // Letters and spaces go into the field; Space never presses Cancel.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("web 1"));
        // Sent to whatever holds the focus, not to the field itself, so a wrong starting focus
        // would show up as missing text or a closed dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settleEvents();
        EXPECT_TRUE(dialog->isVisible());
        // A stored name is selected, so typing replaces it.
        EXPECT_EQ(name->text(), QStringLiteral("web 1 ")) << before.toStdString();
        // The form takes the text as typed, with its trailing space, and without waiting for the
        // field to lose focus.
        EXPECT_EQ(dialog->form().server.name, name->text());
    }
}

TEST_F(EditorKeyboardTest, TabWalksTheFormFromTheTopDown)
{
    auto added = open(Server::makeNew(), true);
    QTest::keyClicks(added->connectionCard()->nameField(), QStringLiteral("web"));
    QTest::keyClicks(added->connectionCard()->hostField(), QStringLiteral("web-1.example.net"));
    // Gives the walk a known start, so that the first Tab has to land on the host.
    added->connectionCard()->nameField()->setFocus();
    // Name comes last: twelve presses from Name must pass the other eleven stops and return to it,
    // which shows that the chain closes.
    const QStringList order { QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"),
        QStringLiteral("authButtons"), QStringLiteral("keyMenu"), QStringLiteral("chooseKey"),
        QStringLiteral("installDaemon"), QStringLiteral("advancedDisclosure"), QStringLiteral("testConnection"),
        QStringLiteral("save"), QStringLiteral("cancel"), QStringLiteral("name") };
    QStringList reached;
    for (int i = 0; i < order.size(); ++i)
        reached.append(stopName(pressTab()));
    EXPECT_EQ(reached, order);
    // And back.
    EXPECT_EQ(stopName(pressTab(true)), QStringLiteral("cancel"));
    // Qt's scroll areas accept keyboard focus by default, so one left that way would turn up among
    // the stops.
    for (QWidget* stop : tabStops(added.get()))
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(stop)) << stopName(stop).toStdString() << " is a stop that shows nothing";
    expectHeaderFormFooter(*added);
    // The first editor goes before the second opens, so the two don't compete for the active
    // window.
    added.reset();

    // An existing server with its advanced card open: repositories read
    // after the dialog opened take their place in the card.
    auto edited = open(storedServer(), false);
    // Called after the dialog is up, because widgets created late join the end of Qt's focus
    // chain. Unless they are moved, their stops would follow Save.
    edited->advancedCard()->monitoringTab()->setKnownRepositories(
        { QStringLiteral("ghcr.io/acme/api"), QStringLiteral("ghcr.io/acme/web") });
    settleEvents();
    const QStringList stops = stopNames(tabStops(edited.get()));
    // The count has to be checked as well: with no repository stop, lastIndexOf() gives -1 and the
    // comparison below would pass without proving anything.
    EXPECT_EQ(stops.count(QStringLiteral("repository")), 2);
    EXPECT_LT(stops.lastIndexOf(QStringLiteral("repository")), stops.indexOf(QStringLiteral("testConnection")))
        << stops.join(QLatin1Char(' ')).toStdString();
    expectHeaderFormFooter(*edited);
}

TEST_F(EditorKeyboardTest, ChoosersReadAsRadioButtons)
{
    auto dialog = open(storedServer(), false);
    SegmentedControl* auth = dialog->connectionCard()->authButtons();
    // Qt's accessibility cache owns the interface, so it is not deleted here.
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(auth);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Auth"));
    // Fatal, because the lines below reach for both children by index.
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(0)->text(QAccessible::Name), QStringLiteral("Server: SSH Key"));
    EXPECT_TRUE(group->child(0)->state().checked);
    EXPECT_FALSE(group->child(1)->state().checked);

    // A screen reader's "Press" chooses as a click does: the password row shows.
    QAccessibleActionInterface* press = group->child(1)->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    settleEvents();
    // The press must get through to the form, the visible row and the checked states of both
    // choices, not just to the button drawn as pressed.
    EXPECT_TRUE(dialog->form().usePassword);
    EXPECT_TRUE(dialog->connectionCard()->passwordField()->isVisible());
    EXPECT_TRUE(group->child(1)->state().checked);
    EXPECT_FALSE(group->child(0)->state().checked);

    QAccessibleInterface* categories = QAccessible::queryAccessibleInterface(dialog->advancedCard()->categoryButtons());
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->text(QAccessible::Name), QStringLiteral("Advanced category"));
    EXPECT_EQ(categories->child(1)->text(QAccessible::Name), QStringLiteral("Jump Host"));
}

TEST_F(EditorKeyboardTest, AnOutcomeGoesWhenItsConnectionIsEdited)
{
    // `prepare` sets the form up before the test; `apply` is the edit after it.
    struct Edit {
        const char* what;
        // Whether the edit must take the outcome away; false for settings that play no part in the
        // connection.
        bool clears;
        std::function<void(ServerEditDialog&)> apply;
        std::function<void(ServerEditDialog&)> prepare = {};
    };
    // Adds one digit without clearing the field. A digit suits the number fields as well as the
    // text fields, so one helper serves them all.
    const auto type = [](QLineEdit* field) { QTest::keyClicks(field, QStringLiteral("7")); };
    // Clicks the segment that isn't selected: 1 - 0 gives 1 and 1 - 1 gives 0, so it fits controls
    // with two segments only.
    const auto chooseOther = [](SegmentedControl* auth) {
        QTest::mouseClick(auth, Qt::LeftButton, {}, auth->segmentRect(1 - auth->selected()).center());
    };
    const auto pickOtherKey = [](KeyPicker* picker) {
        QComboBox* keys = picker->comboBox();
        keys->setFocus();
        const int before = keys->currentIndex();
        QTest::keyClick(keys, Qt::Key_Down);
        // On the last entry Down changes nothing, so Up is pressed instead: in a list of two at
        // index 1, Down stays at 1 and Up goes to 0.
        if (keys->currentIndex() == before)
            QTest::keyClick(keys, Qt::Key_Up);
    };
    const auto jumpTab = [](ServerEditDialog& d) { return d.advancedCard()->jumpHostTab(); };
    // The jump host switched on; named, or not yet.
    const auto jumpOn = [&](ServerEditDialog& d) {
        d.advancedCard()->setCategory(AdvancedCategory::jumpHost);
        // click() toggles, so this relies on the stored server having its jump host off; a second
        // call would switch it off again.
        jumpTab(d)->useJumpHostSwitch()->click();
    };
    const auto namedJumpOn = [&](ServerEditDialog& d) {
        jumpOn(d);
        type(jumpTab(d)->hostField());
    };
    // Each case does its groundwork in `prepare`, before the test runs. Switching to password
    // authentication clears an outcome by itself, so doing it in `apply` would hide whether typing
    // the password does. The closures refer to the helpers above and must not outlive this
    // function.
    const QList<Edit> edits {
        { "host", true, [&](ServerEditDialog& d) { type(d.connectionCard()->hostField()); } },
        { "port", true, [&](ServerEditDialog& d) { type(d.connectionCard()->portField()); } },
        { "user", true, [&](ServerEditDialog& d) { type(d.connectionCard()->userField()); } },
        { "authentication", true, [&](ServerEditDialog& d) { chooseOther(d.connectionCard()->authButtons()); } },
        { "key", true, [&](ServerEditDialog& d) { pickOtherKey(d.connectionCard()->keyPicker()); } },
        { "password", true, [&](ServerEditDialog& d) { type(d.connectionCard()->passwordField()); },
            [&](ServerEditDialog& d) { chooseOther(d.connectionCard()->authButtons()); } },
        { "jump host switched on", true, jumpOn },
        { "jump host named", true, [&](ServerEditDialog& d) { type(jumpTab(d)->hostField()); }, jumpOn },
        { "jump host switched off", true, [&](ServerEditDialog& d) { jumpTab(d)->useJumpHostSwitch()->click(); },
            namedJumpOn },
        { "jump host port", true, [&](ServerEditDialog& d) { type(jumpTab(d)->portField()); }, namedJumpOn },
        // The fields of a jump host without a name yet, which a test does not
        // use: the outcome spoke of the form before them all the same.
        { "unnamed jump host's port", true, [&](ServerEditDialog& d) { type(jumpTab(d)->portField()); }, jumpOn },
        { "unnamed jump host's user", true, [&](ServerEditDialog& d) { type(jumpTab(d)->userField()); }, jumpOn },
        { "unnamed jump host's authentication", true,
            [&](ServerEditDialog& d) { chooseOther(jumpTab(d)->authButtons()); }, jumpOn },
        { "unnamed jump host's key", true, [&](ServerEditDialog& d) { pickOtherKey(jumpTab(d)->keyPicker()); },
            jumpOn },
        { "unnamed jump host's password", true, [&](ServerEditDialog& d) { type(jumpTab(d)->passwordField()); },
            [&](ServerEditDialog& d) {
                // The order counts: the jump host goes on first, then its authentication is
                // flipped, which leaves the typed password as the only edit after the test.
                jumpOn(d);
                chooseOther(jumpTab(d)->authButtons());
            } },
        { "name", false, [&](ServerEditDialog& d) { type(d.connectionCard()->nameField()); } },
        { "polling interval", false, [&](ServerEditDialog& d) { type(d.advancedCard()->monitoringTab()->intervalField()); } },
    };
    // One server serves all cases, since each opens its own dialog and none saves.
    const Server server = storedServer();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        auto dialog = open(server, false);
        // Calling an empty std::function throws, and most cases have no `prepare`.
        if (edit.prepare)
            edit.prepare(*dialog);
        settleEvents();
        // False means test only; a successful save would close the dialog before the edit.
        dialog->startConnectionTest(false);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
        // Fatal, because without a success to begin with, an outcome of none after the edit would
        // prove nothing.
        ASSERT_EQ(dialog->testOutcome(), TestOutcome::success());
        edit.apply(*dialog);
        settleEvents();
        if (edit.clears) {
            EXPECT_EQ(dialog->testOutcome(), TestOutcome::none());
            EXPECT_FALSE(dialog->outcomeArea()->isVisible());
        } else {
            EXPECT_EQ(dialog->testOutcome(), TestOutcome::success());
            EXPECT_TRUE(dialog->outcomeArea()->successLabel()->isVisible());
        }
    }
}

TEST_F(EditorKeyboardTest, TheRemovalConfirmationOpensOnCancel)
{
    auto dialog = open(storedServer(), false);
    // Returns while the confirmation is still open, which is why the box can be looked up by name
    // and driven from here.
    dialog->confirmRemoval();
    auto* box = dialog->findChild<QMessageBox*>(QStringLiteral("removalConfirmation"));
    ASSERT_NE(box, nullptr);
    // The focus widget belongs to the active window, so it is read only once the box is active.
    ASSERT_TRUE(waitActive(box));
    EXPECT_EQ(stopName(QApplication::focusWidget()), QStringLiteral("QPushButton"));
    EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), QStringLiteral("Cancel"));
    // Space presses the focused button, so the default choice must leave both the server and the
    // editor in place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settleEvents();
    EXPECT_TRUE(recorder.removals.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

// A switch that is on shows its ring apart from the accent of its track.
TEST_F(EditorKeyboardTest, ASwitchShowsTheKeyboardFocus)
{
    auto dialog = open(Server::makeNew(), true);
    ToggleSwitch* install = dialog->daemonInstallCard()->installSwitch();
    // The ring needs telling apart from the track only when the switch is on and its track has the
    // accent.
    ASSERT_TRUE(install->isChecked());
    const QPoint edge(1, install->height() / 2);
    // Focus given by mouse shows no ring, which yields the pixel to compare with later.
    install->setFocus(Qt::MouseFocusReason);
    settleEvents();
    const QColor plain = renderedPixel(install, edge);
    // Qt sets this window attribute when focus moves by keyboard. Setting it by hand repaints
    // nothing, hence the update() that follows.
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    install->update();
    settleEvents();
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        // Read after the look has changed, since the accent belongs to the look in use.
        const QColor ring = TarnelThemeRoot::current().text(ThemeColor::accent);
        EXPECT_TRUE(closeColor(renderedPixel(install, edge), ring, 40))
            << lookName(look).toStdString() << " " << describe(renderedPixel(install, edge));
        const QColor track = renderedPixel(install, QPoint(6, install->height() / 2));
        const QColor gap = renderedPixel(install, QPoint(2, 2));
        EXPECT_FALSE(closeColor(gap, ring, 40)) << "the ring stands apart from the track " << describe(track);
    }
    // Goes back to light so that `plain` is measured against that look's accent and not the last
    // one of the loop.
    showInLook(fixture.model(), Look::light);
    EXPECT_FALSE(closeColor(plain, TarnelThemeRoot::current().text(ThemeColor::accent), 40)) << describe(plain);
}

// A test or a save disables the form while it runs; afterwards the focus is
// back on the control that started it, with its ring, and Tab goes on from
// there instead of starting over at "Cancel".
TEST_F(EditorKeyboardTest, TheFocusComesBackAfterATestOrASave)
{
    // One way to start a run: the control that has the focus, the key pressed on it, the answer
    // the run gets, and the stop Tab must reach afterwards.
    struct Start {
        const char* what;
        // A function, since every case opens a new dialog with new widgets.
        std::function<QWidget*(ServerEditDialog&)> control;
        Qt::Key key;
        RunAnswer answer;
        const char* nextStop;
    };
    const RunAnswer refused = RunAnswer::failure(QStringLiteral("ssh: connect to host db-1.example.net port 2222: Connection refused"));
    // The saves are made to fail because a successful one closes the dialog and leaves no focus to
    // check. Return in the host field starts a save too, yet the focus belongs back in that field,
    // so Tab leads to the port.
    const QList<Start> starts {
        { "Test Connection", [](ServerEditDialog& d) { return d.testButton(); }, Qt::Key_Space,
            RunAnswer::output(QStringLiteral("ok")), "save" },
        { "Save that fails", [](ServerEditDialog& d) { return d.saveButton(); }, Qt::Key_Space, refused, "cancel" },
        { "Return in a field, the save fails", [](ServerEditDialog& d) { return d.connectionCard()->hostField(); },
            Qt::Key_Return, refused, "port" },
    };
    const Server server = storedServer();
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        auto dialog = open(server, false);
        runs.answer = std::nullopt; // the run waits until resolved
        QWidget* control = start.control(*dialog);
        control->setFocus(Qt::TabFocusReason);
        // Set before the run, so that the check at the end shows it has survived.
        dialog->setAttribute(Qt::WA_KeyboardFocusChange);
        QTest::keyClick(control, start.key);
        ASSERT_TRUE(dialog->isTesting());
        // Qt takes the focus from a widget that is disabled, so the dialog has to restore it once
        // the run ends.
        EXPECT_FALSE(dialog->testButton()->isEnabled());
        // The dialog counts as testing from the key press on, but the answer can be given only
        // once the run itself is waiting for it.
        ASSERT_TRUE(waitUntil([&] { return runs.isWaiting(); }));
        runs.resolve(start.answer);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
        settleEvents();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), control) << stopName(QApplication::focusWidget()).toStdString();
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_KeyboardFocusChange)) << "the ring shows";
        EXPECT_EQ(stopName(pressTab()), QString::fromLatin1(start.nextStop));
        // Puts a ready answer back, so the next case opens its dialog with no run held up.
        runs.answer = RunAnswer::output(QStringLiteral("ok"));
    }
}
