// The editor as a user sees it: titles and cards of a new and an existing
// server, the advanced tabs, each outcome row and the removal card in every
// look, the enabled states while a test runs, the refused close, and the
// card colours on screen.

#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "ScreenshotChecks.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "WrappedLines.h"
#include "ssh/Keychain.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/DaemonInstallCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/editor/RemovalCard.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

namespace {

class EditorViewTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        keys.addKey(QStringLiteral("id_ed25519"));
        keys.addKey(QStringLiteral("deploy_key"));
    }

    std::unique_ptr<ServerEditDialog> open(const Server& server, bool isNew) { return openActive(server, isNew); }

    Server storedServer()
    {
        Server server = fixture.makeServer(QStringLiteral("db-1"));
        server.port = 2222;
        server.username = QStringLiteral("deploy");
        server.authMethod = AuthMethod::sshKey(keys.sshFolder() + QStringLiteral("/deploy_key"));
        server.thresholds.cpuWarning = 72.5;
        return fixture.addServer(server);
    }
};

// The whole "Advanced" card lies in the scrolled area as the dialog opens.
void expectAdvancedCardInView(ServerEditDialog& dialog)
{
    QWidget* viewport = dialog.scrollArea()->viewport();
    AdvancedCard* card = dialog.advancedCard();
    const QRect shown(card->mapTo(viewport, QPoint(0, 0)), card->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << "card " << shown.top() << ".." << shown.bottom() << " in a view "
                                                  << viewport->height() << " high";
}

} // namespace

TEST_F(EditorViewTest, NewServer)
{
    Server fresh = Server::makeNew();
    auto dialog = open(fresh, true);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add Server"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Add Server"));
    EXPECT_TRUE(dialog->daemonInstallCard());
    EXPECT_TRUE(dialog->daemonInstallCard()->installSwitch()->isChecked());
    EXPECT_FALSE(dialog->removalCard());
    EXPECT_FALSE(dialog->advancedCard()->isExpanded());
    EXPECT_EQ(dialog->width(), 560);
    // Tall enough to show the "Advanced" card below the others.
    EXPECT_GE(dialog->height(), 460);
    EXPECT_LE(dialog->height(), 1100);
    expectAdvancedCardInView(*dialog);
    // No host yet: nothing can be tested or saved.
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->outcomeArea()->isVisible());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("new"));
}

TEST_F(EditorViewTest, ExistingServerWithBothAdvancedTabs)
{
    auto dialog = open(storedServer(), false);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Server"));
    EXPECT_FALSE(dialog->daemonInstallCard());
    ASSERT_TRUE(dialog->removalCard());
    EXPECT_TRUE(dialog->advancedCard()->isExpanded());
    // At least its ideal height, grown toward showing the whole open card
    // within the screen.
    EXPECT_GE(dialog->height(), 680);
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    EXPECT_TRUE(dialog->testButton()->isEnabled());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    MonitoringTab* monitoring = dialog->advancedCard()->monitoringTab();
    EXPECT_TRUE(monitoring->isVisible());
    EXPECT_EQ(monitoring->thresholdValue(0)->text(), QStringLiteral("72%"));
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("edit"));

    SegmentedControl* categories = dialog->advancedCard()->categoryButtons();
    QTest::mouseClick(categories, Qt::LeftButton, {}, categories->segmentRect(1).center());
    settleEvents();
    EXPECT_FALSE(monitoring->isVisible());
    JumpHostTab* jump = dialog->advancedCard()->jumpHostTab();
    EXPECT_TRUE(jump->isVisible());
    jump->useJumpHostSwitch()->click();
    settleEvents();
    EXPECT_TRUE(jump->hostField()->isVisible());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("jump-host"));

    // Collapsing the card: the dialog's height follows, still showing it.
    dialog->advancedCard()->disclosure()->click();
    settleEvents();
    EXPECT_LT(dialog->height(), 680);
    EXPECT_GE(dialog->height(), 460);
    expectAdvancedCardInView(*dialog);
}

TEST_F(EditorViewTest, LoadedMeansTheFormShowsTheSavedPassword)
{
    Server server = fixture.makeServer(QStringLiteral("db-2"));
    server.authMethod = AuthMethod::password();
    server = fixture.addServer(server);
    const JumpHost target = ServerEditForm::forServer(server, false).targetEndpoint();
    SSHPasswords stored;
    stored.target = SSHPasswords::Login { target, std::nullopt, QStringLiteral("stored") };
    // The keychain answers a moment later, as the real one does.
    ServerEditorServices services = editorServices(runs, keys, factory, recorder);
    services.loadPasswords = [stored](Server) -> QCoro::Task<SSHPasswords> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return stored;
    };
    ServerEditDialog dialog(fixture.model(), server, false, services, nullptr);
    QElapsedTimer elapsed;
    elapsed.start();
    // One event pass at a time: the form must show the answer by the pass
    // that reports it loaded.
    while (!dialog.hasLoadedPasswords() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.hasLoadedPasswords());
    EXPECT_EQ(dialog.connectionCard()->passwordField()->placeholderText(),
        QStringLiteral("Leave blank to keep saved password"));
}

TEST_F(EditorViewTest, OutcomeRows)
{
    Server server = storedServer();
    auto dialog = open(server, false);
    dialog->advancedCard()->disclosure()->click(); // the rows in view without the advanced card
    settleEvents();
    const TarnelTheme& theme = TarnelThemeRoot::current();

    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_EQ(dialog->testOutcome(), TestOutcome::success());
    EXPECT_TRUE(dialog->outcomeArea()->successLabel()->isVisible());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("connected"));

    runs.answer = RunAnswer::failure(QStringLiteral("ssh: connect to host db-1.example.net port 2222: Connection refused"));
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_EQ(dialog->testOutcome().kind, TestOutcome::Kind::error);
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("error"));
    // The panel behind the error: red at 0.08 over the window.
    QWidget* panel = dialog->outcomeArea()->panel();
    const QColor expected = blendOver(withOpacity(theme.color(ThemeColor::red), 0.08), dialog->palette().color(QPalette::Window));
    EXPECT_TRUE(closeColor(renderedPixel(panel, QPoint(panel->width() - 6, panel->height() / 2)), expected, 4))
        << describe(renderedPixel(panel, QPoint(panel->width() - 6, panel->height() / 2)));

    QFile recorded(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/ssh/host-key/changed-target.txt"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // A recorded failure, for this server's name, and the key it offered.
    runs.answer = RunAnswer::clientFailure(QString::fromUtf8(recorded.readAll())
            .replace(QStringLiteral("[127.0.0.1]:47001"), QStringLiteral("[db-1.example.net]:2222")),
        HostKeyChange { HostKeyChange::Hop::target, QStringLiteral("[db-1.example.net]:2222"), QStringLiteral("ssh-ed25519 AAAAC3Nza") });
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_EQ(dialog->testOutcome().kind, TestOutcome::Kind::hostKeyChanged);
    EXPECT_EQ(dialog->outcomeArea()->hostKeyTitle()->text(), QStringLiteral("This server's SSH host key changed"));
    EXPECT_TRUE(dialog->outcomeArea()->trustButton()->isVisible());
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("host-key"));
    const QColor orange = blendOver(withOpacity(theme.color(ThemeColor::orange), 0.1), dialog->palette().color(QPalette::Window));
    EXPECT_TRUE(closeColor(renderedPixel(panel, QPoint(4, panel->height() / 2)), orange, 4));
}

TEST_F(EditorViewTest, RemovalCard)
{
    auto dialog = open(storedServer(), false);
    dialog->scrollArea()->ensureWidgetVisible(dialog->removalCard());
    settleEvents();
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("removal"));
}

TEST_F(EditorViewTest, CardsLieOnTheChartSurface)
{
    auto dialog = open(storedServer(), false);
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const QColor surface = TarnelTheme::forLook(look).chartSurface;
        QWidget* card = dialog->connectionCard();
        EXPECT_TRUE(closeColor(renderedPixel(card, QPoint(card->width() - 4, card->height() / 2)), surface))
            << lookName(look).toStdString();
    }
}

TEST_F(EditorViewTest, WhileTestingEverythingWaitsAndClosingIsRefused)
{
    auto dialog = open(storedServer(), false);
    runs.answer.reset();
    dialog->testButton()->click();
    dialog->testButton()->click(); // a second press starts nothing
    settleEvents();
    ASSERT_TRUE(waitUntil([&] { return runs.isWaiting(); }));
    EXPECT_EQ(runs.calls.size(), 1);
    EXPECT_TRUE(dialog->isTesting());
    EXPECT_TRUE(dialog->spinner()->isVisible());
    EXPECT_FALSE(dialog->connectionCard()->nameField()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->removalCard()->removeButton()->isEnabled());
    // The whole form dims with it: no caption or help text stays darker than
    // the disabled labels.
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        settleEvents();
        const QColor window = TarnelThemeRoot::current().color(ThemeColor::window);
        const double labels = contrastRatio(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText), window);
        int dimmed = 0;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->isEnabled() || label->text().trimmed().isEmpty())
                continue;
            ++dimmed;
            EXPECT_LE(contrastRatio(label->palette().color(QPalette::Disabled, QPalette::WindowText), window), labels + 0.01)
                << label->text().toStdString() << " in " << lookName(look).toStdString();
        }
        EXPECT_GT(dimmed, 5);
        saveScreenshot(dialog.get(), QStringLiteral("server-editor"), QStringLiteral("testing"), look);
    }
    showInLook(fixture.model(), Look::light);

    // Escape and the window's close button are refused.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    settleEvents();
    EXPECT_TRUE(dialog->isVisible());

    runs.resolve(RunAnswer::output(QStringLiteral("ok")));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->connectionCard()->nameField()->isEnabled());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(dialog->isVisible());
}

// In the dialog, an ssh error of a few lines shows whole, without a scroll
// bar, as the first outcome; a long one scrolls in a bounded area.
TEST_F(EditorViewTest, AShortErrorShowsWholeAndALongOneScrolls)
{
    auto dialog = open(storedServer(), false);
    OutcomeArea* outcome = dialog->outcomeArea();
    auto* scroll = outcome->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const int lineSpacing = QFontMetrics(outcome->errorLabel()->font()).lineSpacing();

    // As ssh words a missing key and a refused connection: three lines.
    runs.answer = RunAnswer::failure(QStringLiteral("Warning: Identity file /home/deploy/.ssh/id_rsa not accessible: "
                                                    "No such file or directory.\nssh: connect to host db-1.example.net "
                                                    "port 2222: Connection refused"));
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    settleEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->viewport()->height(), outcome->errorLabel()->heightForWidth(scroll->viewport()->width()));
    EXPECT_EQ(scroll->viewport()->height() / lineSpacing, 3);
    saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QStringLiteral("first-error"));

    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines.append(QStringLiteral("debug1: line %1 of the client's log").arg(i));
    runs.answer = RunAnswer::failure(lines.join(QLatin1Char('\n')));
    dialog->startConnectionTest(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    settleEvents();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->height(), 70);
}

// The error area takes the height of its text at the width it is laid out
// at, also when the error came before that width was known, and again when
// the width changes: a two-line error never shows a scroll bar.
TEST_F(EditorViewTest, TheErrorAreaFitsItsTextAtTheWidthItIsGiven)
{
    // Ending in a line break, as ssh's output does.
    const QString error = QStringLiteral("Command failed (exit 255): ssh: connect to host db-1.example.net port 2222: "
                                         "Connection refused\n");
    for (const int width : { 560, 460 }) {
        OutcomeArea area;
        area.setOutcome(TestOutcome::error(error)); // before it was ever laid out
        area.setFixedWidth(width);
        area.show();
        settleEvents();
        auto* scroll = area.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const auto expectWhole = [&](const char* when) {
            const int needed = area.errorLabel()->heightForWidth(scroll->viewport()->width());
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << when << " at " << width;
            EXPECT_EQ(scroll->viewport()->height(), needed) << when << " at " << width;
        };
        expectWhole("first shown");
        const int lineSpacing = QFontMetrics(area.errorLabel()->font()).lineSpacing();
        EXPECT_GE(scroll->viewport()->height(), 2 * lineSpacing) << "the error takes two lines at " << width;
        EXPECT_LT(scroll->viewport()->height(), 3 * lineSpacing) << "and no empty one below at " << width;
        area.setFixedWidth(width - 100);
        settleEvents();
        expectWhole("narrowed");
    }
}

namespace {

QCoro::Task<SSHPasswords> lockedKeyring(Server)
{
    throw Keychain::KeychainLocked();
    co_return SSHPasswords();
}

} // namespace

// The note beside "Ask Again" wraps into lines of about equal length, leaving
// no word alone on its last line, for the server and for its jump host.
TEST_F(EditorViewTest, TheLockedKeyringNoteWrapsIntoBalancedLines)
{
    Server server = fixture.makeServer(QStringLiteral("db-3"));
    server.authMethod = AuthMethod::password();
    server.jumpHost = JumpHost { QStringLiteral("bastion.example.com"), 22, QStringLiteral("ops"), AuthMethod::password() };
    server = fixture.addServer(server);
    ServerEditorServices services = editorServices(runs, keys, factory, recorder);
    services.loadPasswords = lockedKeyring;
    ServerEditDialog dialog(fixture.model(), server, false, services, nullptr);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.hasLoadedPasswords(); }));
    dialog.advancedCard()->setExpanded(true);
    dialog.advancedCard()->setCategory(AdvancedCategory::jumpHost);
    settleEvents();
    for (const QString& name : { QStringLiteral("keyringLocked"), QStringLiteral("jumpKeyringLocked") }) {
        auto* note = dialog.findChild<QLabel*>(name);
        ASSERT_NE(note, nullptr) << name.toStdString();
        ASSERT_TRUE(note->isVisible()) << name.toStdString();
        const QStringList lines = wrappedLines(note->text(), note->font(), note->contentsRect().width());
        ASSERT_EQ(lines.size(), 2) << name.toStdString() << ": " << lines.join(QLatin1Char('|')).toStdString();
        const QFontMetrics metrics(note->font());
        const int first = metrics.horizontalAdvance(lines[0]);
        const int second = metrics.horizontalAdvance(lines[1]);
        EXPECT_LE(std::abs(first - second), first / 3)
            << name.toStdString() << ": " << lines.join(QLatin1Char('|')).toStdString();
        // "Ask Again" stays beside it.
        QWidget* askAgain = dialog.findChild<QWidget*>(name == QStringLiteral("keyringLocked") ? QStringLiteral("askAgain")
                                                                                                   : QStringLiteral("jumpAskAgain"));
        EXPECT_GT(askAgain->mapTo(&dialog, QPoint(0, 0)).x(), note->mapTo(&dialog, QPoint(note->width(), 0)).x());
    }
    dialog.advancedCard()->setExpanded(false);
    saveScreenshots(fixture.model(), &dialog, QStringLiteral("server-editor"), QStringLiteral("keyring-note"));
}
