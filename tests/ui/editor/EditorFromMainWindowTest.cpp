// The road of a new server as a user takes it, with the program's own
// factory and editor services: the main window's "New Server" opens the
// editor over the window with the new-server defaults; the loopback sshd's
// key server is typed in, its key chosen through "Choose…", and Return saves
// it after the real SSH test; the main window then shows it and monitoring
// polls it. Opened again through the factory, as the dashboard and the
// detail view do, it is renamed and its interval changed.

#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "Screenshots.h"
#include "support/SshdFixture.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/KeyPicker.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

void type(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

TEST(EditorFromMainWindow, AServerIsAddedSavedShownMonitoredAndEdited)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server target = sshd.keyServer();

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    showInLook(fixture.model(), Look::light);
    AppViewModel& model = fixture.model();
    TarnelViewFactory factory;
    MainWindow window(model, factory);
    window.show();
    settleEvents();
    model.startMonitoring();

    window.findChild<QAction*>(QStringLiteral("newServerAction"))->trigger();
    settleEvents();
    QPointer<ServerEditDialog> editor = qobject_cast<ServerEditDialog*>(window.addServerDialog());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), &window);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(editor->isNew());
    EXPECT_TRUE(editor->daemonInstallCard());
    EXPECT_FALSE(editor->removalCard());
    ASSERT_TRUE(waitUntil([&] { return editor->hasLoadedPasswords(); }));
    ConnectionCard* card = editor->connectionCard();
    EXPECT_EQ(card->portField()->text(), QStringLiteral("22"));
    EXPECT_EQ(card->userField()->text(), QStringLiteral("root"));
    EXPECT_EQ(card->keyPicker()->path(), QStringLiteral("~/.ssh/id_rsa"));

    type(card->nameField(), QStringLiteral("loopback"));
    type(card->hostField(), target.hostname);
    type(card->portField(), QString::number(target.port));
    type(card->userField(), target.username);
    card->keyPicker()->chooseButton()->click();
    settleEvents();
    QFileDialog* files = card->keyPicker()->fileDialog();
    ASSERT_TRUE(files);
    QLineEdit* fileName = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); // Qt's own dialog
    ASSERT_TRUE(fileName);
    QTest::keyClicks(fileName, sshd.clientKeyPath());
    static_cast<QDialog*>(files)->accept(); // as its "Open" button does
    settleEvents();
    EXPECT_EQ(card->keyPicker()->path(), sshd.clientKeyPath());

    QTest::keyClick(card->nameField(), Qt::Key_Return); // "Save" is the default button
    ASSERT_TRUE(waitUntil([&] { return !editor; }));
    ASSERT_EQ(model.servers().size(), 1);
    const Server saved = model.servers().first();
    EXPECT_EQ(window.selection(), SidebarSelection::ofServer(saved.id));
    EXPECT_EQ(saved.name, QStringLiteral("loopback"));
    EXPECT_EQ(saved.hostname, target.hostname);
    EXPECT_EQ(saved.port, target.port);
    EXPECT_EQ(saved.username, target.username);
    EXPECT_EQ(saved.authMethod, AuthMethod::sshKey(sshd.clientKeyPath()));
    EXPECT_FALSE(model.navigateToServer().has_value()); // the main window took the request
    EXPECT_TRUE(model.monitoringTasks().contains(saved.id));
    EXPECT_TRUE(waitUntil([&] { return fixture.fleet().runs.value(saved.id) > 0; }));

    // Edited through the same factory, over the same window.
    QPointer<ServerEditDialog> edit = qobject_cast<ServerEditDialog*>(factory.makeServerEditor(model, saved, false, &window));
    ASSERT_TRUE(edit);
    edit->setAttribute(Qt::WA_DeleteOnClose);
    edit->open();
    ASSERT_TRUE(waitUntil([&] { return edit->hasLoadedPasswords(); }));
    EXPECT_TRUE(edit->removalCard());
    EXPECT_FALSE(edit->daemonInstallCard());
    EXPECT_EQ(edit->connectionCard()->keyPicker()->path(), sshd.clientKeyPath());
    type(edit->connectionCard()->nameField(), QStringLiteral("loopback renamed"));
    type(edit->advancedCard()->monitoringTab()->intervalField(), QStringLiteral("15"));
    edit->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !edit; }));
    ASSERT_EQ(model.servers().size(), 1);
    EXPECT_EQ(model.servers().first().name, QStringLiteral("loopback renamed"));
    EXPECT_EQ(model.servers().first().pollingInterval, 15);
    EXPECT_EQ(window.selection(), SidebarSelection::ofServer(saved.id));

    model.stopMonitoring();
    EXPECT_TRUE(editorTasksEnded());
}
