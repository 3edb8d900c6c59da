// The editor with names of 120 characters: the jump host's "Copy from" list
// opens no wider than the editor (each name elided, whole in its tool tip),
// and the removal confirmation wraps a name without blanks inside the
// editor's width.

#include "EditorTestKit.h"

#include "ShownText.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/RemovalCard.h"
#include "ui/shell/ServerMenus.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Opens the editor on servers with very long names and measures what appears on screen. Names go
// into the model through the fixture first, then open() shows the dialog, waits for its passwords
// and lets pending events run, so that widths are read from a settled layout. One name breaks at
// hyphens, one has no break at all, and one has blanks plus "<b>" and "&", so the tests check
// literal display as well as width.
class EditorLongNamesTest : public EditorTest {
protected:
    std::unique_ptr<ServerEditDialog> open(const Server& server)
    {
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, false,
            editorServices(runs, keys, factory, recorder), nullptr);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        settleEvents();
        return dialog;
    }

    const QString unbroken = QStringLiteral("billing-postgres-primary-frankfurt-eu-central-1a-billing-postgres-primary-"
                                            "frankfurt-eu-central-1a-billing-postgres-prima");
    const QString spaced = QStringLiteral("R&D <b>lab</b> build & test machine with a very long descriptive name that "
                                          "goes on and on until it is 120 characters");
};

} // namespace

TEST_F(EditorLongNamesTest, CopyFromListsLongNamesElided)
{
    // The literal is joined from two pieces by hand, so its length is checked before the test
    // relies on it.
    ASSERT_EQ(unbroken.size(), 120);
    const Server other = fixture.addServer(fixture.makeServer(spaced));
    const Server edited = fixture.addServer(fixture.makeServer(unbroken));
    auto dialog = open(edited);
    JumpHostTab* jump = dialog->advancedCard()->jumpHostTab();
    QComboBox* copyFrom = jump->copyFromMenu();
    ASSERT_EQ(copyFrom->count(), 2);
    const QString shown = copyFrom->itemText(1);
    // If the name fitted uncut, the width check that follows would say nothing about eliding.
    EXPECT_NE(shown, other.name);
    EXPECT_LE(QFontMetrics(copyFrom->font()).horizontalAdvance(shown), itemNameWidth);
    EXPECT_LT(copyFrom->view()->sizeHintForColumn(0), dialog->width()) << "the list opens no wider than the editor";
    // The name holds "<b>" and "&", so the comparison is with what the tool tip shows, not with
    // its raw string.
    EXPECT_EQ(shownToolTip(copyFrom->itemData(1, Qt::ToolTipRole).toString()), other.name);
    EXPECT_LE(copyFrom->sizeHint().width(), dialog->width());
    EXPECT_EQ(dialog->width(), 560);
}

TEST_F(EditorLongNamesTest, TheRemovalConfirmationWrapsTheNameInsideTheEditor)
{
    for (const QString& name : { unbroken, QString(120, QLatin1Char('x')), spaced }) {
        auto dialog = open(fixture.addServer(fixture.makeServer(name)));
        dialog->removalCard()->removeButton()->click();
        settleEvents();
        auto* box = dialog->findChild<QMessageBox*>(QStringLiteral("removalConfirmation"));
        ASSERT_TRUE(box);
        EXPECT_LE(box->width(), dialog->width()) << name.toStdString();
        auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(text);
        // U+200B is a zero-width space, a place where a line may break without a visible mark. It
        // is taken out on both checks so that only the visible characters count.
        EXPECT_EQ(QString(text->text()).remove(QChar(0x200B)), QStringLiteral("Remove ") + name + QLatin1Char('?'));
        EXPECT_EQ(shownText(text).remove(QChar(0x200B)), QStringLiteral("Remove ") + name + QLatin1Char('?'))
            << "as written";
        if (name != spaced)
            saveScreenshots(fixture.model(), box, QStringLiteral("server-editor"),
                name == unbroken ? QStringLiteral("remove-hyphenated-name") : QStringLiteral("remove-unbroken-name"));
        // Closes the question without agreeing to it, and lets that settle before the dialog is
        // destroyed at the end of the round.
        box->reject();
        settleEvents();
    }
}
