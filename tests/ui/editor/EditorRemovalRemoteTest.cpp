// A removal with the daemon's uninstall against the loopback sshd's account
// whose sudo asks for a password: the sudo password sheet opens over the
// editor, not over another window; its Cancel ends the removal silently with
// the editor left open (the focus back on "Remove Server…"), and the right
// password lets the removal finish and the editor close.
//
// The model's removal asks for the privilege of removing before it runs the
// uninstall; the stand-in here does just that part, through the model's real
// privilege request, and ends there.

#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "FocusProbe.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "support/SshdFixture.h"
#include "ui/editor/RemovalCard.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace {

// Marks the removal, asks for the privilege of removing (the sudo prompt),
// counts a grant and clears the mark, as the model's removal does around it.
QCoro::Task<> privilegedRemoval(AppViewModel* model, Server server, int* granted)
{
    AppViewModelTestAccess::setServerRemovalInProgress(*model, server.id);
    std::exception_ptr failure;
    try {
        const SudoMode mode = co_await model->requestPrivilege(server, DaemonAction::remove);
        if (mode.form() == SudoMode::Form::password)
            ++*granted;
    } catch (...) {
        failure = std::current_exception();
    }
    AppViewModelTestAccess::setServerRemovalInProgress(*model, std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
}

class EditorRemovalRemoteTest : public EditorTest {
protected:
    int granted = 0;
};

} // namespace

TEST_F(EditorRemovalRemoteTest, TheSudoSheetOpensOverTheEditorAndItsCancelIsSilent)
{
    if (!SshdFixture::hasAccount(QString::fromLatin1(SshdFixture::sudoWithPassword)))
        GTEST_SKIP() << "scripts/test-env has not made the sudo accounts";
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server stored = fixture.addServer(sshd.sudoServer(QString::fromLatin1(SshdFixture::sudoWithPassword)));

    ServerEditorServices services = editorServices(runs, keys, factory, recorder);
    services.removeServer = [this](AppViewModel& model, Server server, bool uninstall) {
        EXPECT_TRUE(uninstall);
        return privilegedRemoval(&model, std::move(server), &granted);
    };
    auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), stored, false, services, nullptr);
    ASSERT_TRUE(showActive(dialog.get()));
    ASSERT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
    RemovalCard* card = dialog->removalCard();
    card->remoteDataToggle()->setChecked(true);
    card->removeButton()->setFocus(Qt::TabFocusReason);

    const auto openSheet = [&]() -> SudoPasswordSheet* {
        dialog->performRemoval();
        EXPECT_TRUE(waitUntil([&] { return dialog->sudoPresenter() && dialog->sudoPresenter()->sheet(); }));
        if (!dialog->sudoPresenter())
            return nullptr;
        return qobject_cast<SudoPasswordSheet*>(dialog->sudoPresenter()->sheet());
    };

    // Cancelled: the removal stops without a word and the editor stays as it was.
    SudoPasswordSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), dialog.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(dialog->isRemoving());
    EXPECT_FALSE(card->removeButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    saveScreenshots(fixture.model(), sheet, QStringLiteral("server-editor"), QStringLiteral("removal-sudo"));
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRemoving(); }));
    EXPECT_FALSE(fixture.model().sudoPasswordRequest().has_value());
    EXPECT_FALSE(card->errorLabel()->isVisible());
    EXPECT_TRUE(card->remoteDataToggle()->isChecked());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(granted, 0);
    EXPECT_TRUE(showActive(dialog.get())); // as the window manager brings it back
    EXPECT_EQ(QApplication::focusWidget(), card->removeButton()) << stopName(QApplication::focusWidget()).toStdString();

    // The right password: checked with sudo on the server, then the removal ends and the editor closes.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->passwordField()->setText(QString::fromLatin1(SshdFixture::sudoPassword));
    sheet->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRemoving(); }));
    EXPECT_EQ(granted, 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}
