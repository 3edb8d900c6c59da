// Removing a server from the editor: the confirmation and its texts, the
// stored server (not the edited copy) handed to the removal, the dialog
// closing on success, a failure shown with its prefix until the next
// attempt, and a declined sudo prompt ending the removal silently.

#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "daemon/DalvernError.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/RemovalCard.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include <stdexcept>

namespace {

// Drives a real editor dialog over a fixture model while a recorder takes the place of the
// removal, keeping the server and the uninstall flag it was handed and throwing when a test tells
// it to. A server is stored first, then opened in a dialog, and one test goes through the message
// box behind the card's button; the others skip that question by calling performRemoval directly.
// A started removal ends only while events run, so the tests wait for isRemoving to turn false
// before they look at the outcome.
class EditorRemovalTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        stored = fixture.addServer(fixture.makeServer(QStringLiteral("db-1")));
    }

    std::unique_ptr<ServerEditDialog> open()
    {
        // The dialog edits a stored server, not a new one, and its services lead to the recorder,
        // so a removal started here is only noted.
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), stored, false,
            editorServices(runs, keys, factory, recorder), nullptr);
        dialog->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
        // return the dialog.
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        return dialog;
    }

    static QMessageBox* confirmation(ServerEditDialog& dialog)
    {
        // The click has to come back with the box still open, so this works only while the box
        // doesn't block in its own event loop. Gives null when no box opened.
        dialog.removalCard()->removeButton()->click();
        settleEvents();
        return dialog.findChild<QMessageBox*>(QStringLiteral("removalConfirmation"));
    }

    Server stored;
};

} // namespace

TEST_F(EditorRemovalTest, TheConfirmationNamesTheTypedNameAndRemovesTheStoredServer)
{
    auto dialog = open();
    QLineEdit* name = dialog->connectionCard()->nameField();
    // The new name is typed but not saved, so the form says "db-renamed" while the model still
    // holds "db-1"; the two names tell apart which server each step uses.
    name->clear();
    QTest::keyClicks(name, QStringLiteral("db-renamed"));

    // The first round is cancelled and the second confirmed, in that order, because confirming
    // closes the editor.
    for (const bool remote : { false, true }) {
        dialog->removalCard()->remoteDataToggle()->setChecked(remote);
        QMessageBox* box = confirmation(*dialog);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Remove db-renamed?"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // A short window title whatever the name's length; the question with
        // the name is the box's headline.
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Remove Server"));
        EXPECT_FALSE(box->iconPixmap().isNull());
        EXPECT_EQ(box->informativeText(),
            remote ? QStringLiteral("This permanently deletes this server and its local history and alerts, and removes "
                                    "the daemon and all collected metrics from the remote server.")
                   : QStringLiteral("This permanently deletes this server and its local history and alerts from Tarnel. "
                                    "Any remote daemon and metrics will remain on the server."));
        if (!remote) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QLatin1String("Cancel"))
                    button->click();
            settleEvents();
            EXPECT_TRUE(recorder.removals.isEmpty());
            EXPECT_FALSE(dialog->isRemoving());
            continue;
        }
        saveScreenshots(fixture.model(), box, QStringLiteral("server-editor"), QStringLiteral("removal-confirm"));
        box->findChild<QPushButton*>(QStringLiteral("confirmRemove"))->click();
    }
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRemoving(); }));
    // Exactly one entry: the confirmed round. The cancelled one added nothing.
    ASSERT_EQ(recorder.removals.size(), 1);
    EXPECT_EQ(recorder.removals.first().server.name, QStringLiteral("db-1"));
    EXPECT_TRUE(recorder.removals.first().uninstallDaemon);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(EditorRemovalTest, AFailureShowsItsReasonUntilTheNextAttempt)
{
    auto dialog = open();
    recorder.removalFails = [] { throw std::runtime_error("Authentication failed"); };
    dialog->performRemoval();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRemoving(); }));
    QLabel* error = dialog->removalCard()->errorLabel();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Could not finish removing the server: Authentication failed"));
    EXPECT_TRUE(dialog->isVisible());
    // isVisible is also true for a label scrolled out of view, so the card is scrolled in for the
    // screenshot.
    dialog->scrollArea()->ensureWidgetVisible(dialog->removalCard());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("removal-failed"));

    // A declined sudo prompt: silent, and the next attempt hides the old message at once.
    recorder.removalFails = [] { throw DalvernError::cancelled(); };
    // Switched on beforehand to show that a silent end leaves the user's choice alone.
    dialog->removalCard()->remoteDataToggle()->setChecked(true);
    dialog->performRemoval();
    // Checked before any waiting: the old message must go when the attempt starts, not when it
    // ends.
    EXPECT_FALSE(error->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRemoving(); }));
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->removalCard()->remoteDataToggle()->isChecked());
    EXPECT_EQ(recorder.removals.size(), 2);
}

TEST_F(EditorRemovalTest, NothingHappensForAServerNoLongerStored)
{
    auto dialog = open();
    // The dialog stays open while its server disappears from the model, so performRemoval has to
    // look the server up again and stop before it marks a removal as running.
    AppViewModelTestAccess::dropServer(fixture.model(), stored.id);
    dialog->performRemoval();
    EXPECT_FALSE(dialog->isRemoving());
    EXPECT_TRUE(recorder.removals.isEmpty());
    EXPECT_FALSE(dialog->removalCard()->errorLabel()->isVisible());
}
