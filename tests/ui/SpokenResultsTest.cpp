// Results that appear where the user is, without taking the focus, reach a
// screen reader through what Qt 6.4's AT-SPI bridge passes on: the control
// with the focus (once a busy spell has given it back) describes the result,
// and the element showing it is an alert shown. Each case is read from the
// accessibility events the widgets send, with accessibility on.

#include "DetailFixture.h"
#include "EditorTestKit.h"
#include "HeardEvents.h"
#include "Screenshots.h"
#include "daemon/DalvernError.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonSection.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/editor/TestOutcome.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/HistoryPane.h"
#include "ui/settings/HistoryShrinkWarning.h"
#include "ui/settings/HistorySizeSlider.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/BusyFocus.h"
#include "ui/shell/SpokenResult.h"
#include "ui/shell/SudoPasswordSheet.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <coroutine>

namespace {

QString descriptionOf(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

std::string saidText(const QStringList& said)
{
    return said.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The helper itself: where the result goes, when it is said again, and what
// the control gets back.
TEST(SpokenResult, TheFocusedControlCarriesTheResultUntilItGoes)
{
    ASSERT_TRUE(HeardEvents::listen());
    QDialog dialog;
    auto* exportButton = new QPushButton(QStringLiteral("Export"));
    exportButton->setAccessibleDescription(QStringLiteral("Writes a file"));
    auto* other = new QPushButton(QStringLiteral("Other"));
    auto* result = new QLabel;
    result->hide();
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(exportButton);
    layout->addWidget(other);
    layout->addWidget(result);
    auto* spoken = new SpokenResult(result);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    exportButton->setFocus();
    settleEvents();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->role(), QAccessible::AlertMessage);

    // Shown: an alert shown, then the focused control's description.
    qsizetype from = HeardEvents::count();
    result->setText(QStringLiteral("Could not write"));
    result->show();
    spoken->say(result->text());
    settleEvents();
    EXPECT_EQ(HeardEvents::spokenSince(from),
        QStringList({ QStringLiteral("alert: Could not write"), QStringLiteral("description: Could not write") }));
    EXPECT_EQ(descriptionOf(exportButton), QStringLiteral("Could not write"));

    // The same result again is no news; another one in the shown element is.
    from = HeardEvents::count();
    spoken->say(result->text());
    settleEvents();
    EXPECT_TRUE(HeardEvents::spokenSince(from).isEmpty()) << saidText(HeardEvents::spokenSince(from));
    result->setText(QStringLiteral("Disk full"));
    spoken->say(result->text());
    settleEvents();
    EXPECT_EQ(HeardEvents::spokenSince(from),
        QStringList({ QStringLiteral("description: Disk full"), QStringLiteral("alert: Disk full") }));

    // Gone: the control's own description is back.
    spoken->say({});
    result->hide();
    EXPECT_EQ(descriptionOf(exportButton), QStringLiteral("Writes a file"));

    // A busy spell holds the focus while the result is shown and gives it
    // back in the same turn: the control that gets it carries the result.
    other->setFocus();
    BusyFocus busy(&dialog);
    busy.begin();
    other->setEnabled(false);
    ASSERT_FALSE(other->hasFocus());
    from = HeardEvents::count();
    result->setText(QStringLiteral("Done"));
    result->show();
    spoken->say(result->text());
    other->setEnabled(true);
    busy.end();
    settleEvents();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(descriptionOf(other), QStringLiteral("Done"));
    EXPECT_EQ(descriptionOf(exportButton), QStringLiteral("Writes a file"));
    EXPECT_TRUE(HeardEvents::spokenSince(from).contains(QStringLiteral("description: Done")))
        << saidText(HeardEvents::spokenSince(from));
}

namespace {

class SpokenEditorTest : public EditorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeardEvents::listen());
        EditorTest::SetUp();
    }

    static Server newServer()
    {
        Server server = Server::makeNew();
        server.name = QStringLiteral("web");
        server.hostname = QStringLiteral("web.example");
        return server;
    }
};

} // namespace

// "Connected.", an ssh error and a changed host key are each said on the
// button that ran the test, where the focus comes back; the result goes
// with the next edit of the connection, and the same result is said again
// by the next test.
TEST_F(SpokenEditorTest, EachConnectionTestOutcomeIsSaidOnTheButton)
{
    const HostKeyChange change { HostKeyChange::Hop::target, QStringLiteral("web.example"),
        QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmV3") };
    const struct {
        RunAnswer answer;
        QString said;
    } cases[] = {
        { RunAnswer::output(QStringLiteral("ok")), QStringLiteral("Connected.") },
        { RunAnswer::failure(QStringLiteral("ssh: Could not resolve hostname web.example")),
            QStringLiteral("Command failed (exit 255): ssh: Could not resolve hostname web.example") },
        { RunAnswer::clientFailure(QStringLiteral("Host key verification failed."), change),
            test_outcome::hostKeyTitle(change.hop) + QStringLiteral(". ") + test_outcome::hostKeyExplanation() },
    };
    for (const auto& c : cases) {
        auto dialog = openActive(newServer(), true);
        auto* test = dialog->findChild<QPushButton*>(QStringLiteral("testConnection"));
        test->setFocus();
        runs.answer = c.answer;
        for (int round = 0; round < 2; ++round) {
            const qsizetype from = HeardEvents::count();
            QTest::keyClick(test, Qt::Key_Space);
            ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
            settleEvents();
            ASSERT_TRUE(test->hasFocus());
            const QStringList said = HeardEvents::spokenSince(from);
            EXPECT_EQ(said.count(QStringLiteral("description: ") + c.said), 1) << saidText(said);
            EXPECT_EQ(said.count(QStringLiteral("alert: ") + c.said), 1) << saidText(said);
            EXPECT_EQ(descriptionOf(test), c.said);
        }
        QTest::keyClicks(dialog->connectionCard()->hostField(), QStringLiteral(".org"));
        EXPECT_EQ(dialog->testOutcome(), TestOutcome::none());
        EXPECT_TRUE(descriptionOf(test).isEmpty());
    }
}

namespace {

// A sudo check the test answers by hand.
struct HeldSudoCheck {
    std::optional<SudoCheckResult> result;
    std::coroutine_handle<> waiting;

    void resolve(SudoCheckResult outcome)
    {
        result = outcome;
        if (waiting)
            std::exchange(waiting, nullptr).resume();
    }

    struct Awaiter {
        HeldSudoCheck* check;
        bool await_ready() const noexcept { return bool(check->result); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { check->waiting = handle; }
        SudoCheckResult await_resume() { return *std::exchange(check->result, std::nullopt); }
    };

    static QCoro::Task<SudoCheckResult> run(HeldSudoCheck* check)
    {
        co_return co_await Awaiter { check };
    }
};

} // namespace

// A refused password is said in the emptied field that has the focus back;
// the next attempt takes it away, and the same refusal is said again.
TEST(SpokenSudoSheet, ARefusedPasswordIsSaidInTheField)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    HeldSudoCheck check;
    SudoPasswordSheet sheet(SudoPasswordRequest::make(fixture.makeServer(QStringLiteral("db-1")), DaemonAction::install),
        [&check](Server, QString) { return HeldSudoCheck::run(&check); }, [](std::optional<QString>) { });
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    settleEvents();
    QLineEdit* field = sheet.passwordField();
    const QString refused = SudoPasswordSheet::rejectedText();
    const struct {
        SudoCheckResult result;
        QString said;
    } cases[] = {
        { SudoCheckResult::rejected(), refused },
        { SudoCheckResult::rejected(), refused },
        { SudoCheckResult::failed(QStringLiteral("sudo: a terminal is required")), QStringLiteral("sudo: a terminal is required") },
    };
    for (const auto& c : cases) {
        field->setText(QStringLiteral("wrong-horse"));
        const qsizetype from = HeardEvents::count();
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(sheet.isChecking());
        EXPECT_TRUE(field->accessibleDescription().isEmpty()) << "the last result goes as the check starts";
        check.resolve(c.result);
        settleEvents();
        ASSERT_TRUE(field->hasFocus());
        const QStringList said = HeardEvents::spokenSince(from);
        EXPECT_EQ(said.count(QStringLiteral("description: ") + c.said), 1) << saidText(said);
        EXPECT_EQ(said.count(QStringLiteral("alert: ") + c.said), 1) << saidText(said);
        EXPECT_EQ(descriptionOf(field), c.said);
    }
}

// The history size's shrink warning is said on the size slider it comes
// from: it used to send only the alert event, which the bridge drops.
TEST(SpokenSettings, TheShrinkWarningIsSaidOnTheSlider)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.populate();
    SettingsView view(fixture.model(), SettingsEnvironment());
    fixture.model().setSettingsTabSelection(SettingsTab::history);
    view.show();
    QApplication::setActiveWindow(&view);
    settleEvents();
    HistoryPane* pane = view.historyPane();
    pane->slider()->setFocus();
    settleEvents();
    const qsizetype from = HeardEvents::count();
    pane->commitStep(0); // the smallest size: a shrink waits
    settleEvents();
    ASSERT_TRUE(pane->warningBox()->isVisible());
    const QString warning = pane->warningBox()->title()->text() + QLatin1Char(' ') + pane->warningBox()->warning()->text();
    const QStringList said = HeardEvents::spokenSince(from);
    EXPECT_TRUE(said.contains(QStringLiteral("description: ") + warning)) << saidText(said);
    EXPECT_TRUE(said.contains(QStringLiteral("alert: ") + warning)) << saidText(said);
    pane->warningBox()->revertButton()->click();
    settleEvents();
    EXPECT_NE(pane->slider()->accessibleDescription(), warning);
}

// The settings' inline results: a failed launch-at-login switch (said
// again when it fails again) on the switch, and "Cleared." once the
// deployment history is gone and the confirmation has closed.
TEST(SpokenSettings, InlineResultsAreSaidWhereTheFocusIs)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("config home"));
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    QDir().mkpath(home);
    QFile blocker(home + QStringLiteral("/autostart")); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        GeneralPane general(fixture.model());
        general.show();
        QApplication::setActiveWindow(&general);
        auto* launch = general.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"));
        auto* launchError = general.findChild<QLabel*>(QStringLiteral("launchError"));
        launch->setFocus();
        settleEvents();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const qsizetype from = HeardEvents::count();
            QTest::keyClick(launch, Qt::Key_Space);
            settleEvents();
            ASSERT_FALSE(launchError->isHidden());
            const QStringList said = HeardEvents::spokenSince(from);
            EXPECT_EQ(said.count(QStringLiteral("description: ") + launchError->text()), 1) << saidText(said);
            EXPECT_EQ(said.count(QStringLiteral("alert: ") + launchError->text()), 1) << saidText(said);
        }
    }
    qputenv("XDG_CONFIG_HOME", oldHome);

    fixture.model().setFixtureDeploymentCount(5);
    DataPane data(fixture.model(), SettingsEnvironment().withDefaults(fixture.model()));
    data.show();
    QApplication::setActiveWindow(&data);
    settleEvents();
    data.clearButton()->setFocus();
    const qsizetype from = HeardEvents::count();
    QTest::keyClick(data.clearButton(), Qt::Key_Space);
    settleEvents();
    ASSERT_TRUE(data.clearConfirmation());
    data.clearConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmClear"))->click();
    QApplication::setActiveWindow(&data); // as the window manager does when the box closes
    QTRY_VERIFY_WITH_TIMEOUT(!data.isClearing(), 10000);
    settleEvents();
    // The emptied history leaves nothing to clear: the focus has moved on from the button.
    ASSERT_NE(data.focusWidget(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(data.focusWidget())->text(QAccessible::Description),
        QStringLiteral("Cleared."));
    const QStringList said = HeardEvents::spokenSince(from);
    EXPECT_EQ(said.count(QStringLiteral("description: Cleared.")), 1) << saidText(said);
    EXPECT_EQ(said.count(QStringLiteral("alert: Cleared.")), 1) << saidText(said);
}

namespace {

QCoro::Task<> failWhenOpened(std::shared_ptr<QPromise<void>> gate, DalvernService::Log log)
{
    log(QStringLiteral("Uploading scripts..."));
    const QFuture<void> opened = gate->future();
    co_await opened;
    throw DalvernError::cancelled();
}

} // namespace

// A daemon action's error, shown in the detail view's daemon panel once the
// action ends, is said on the button that started it.
TEST(SpokenDaemonPanel, AnActionsErrorIsSaidWhereTheFocusComesBack)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    const Server old = fixture.addServer(fixture.makeServer(QStringLiteral("old")));
    setDaemon(fixture, old, DalvernStatus::installed(QStringLiteral("7"), std::nullopt));
    pollWith(fixture, old, CannedSample());
    DaemonSection section(fixture.model(), old);
    section.resize(700, 500);
    section.show();
    QApplication::setActiveWindow(&section);
    section.syncButton()->setFocus();
    settleEvents();

    const qsizetype from = HeardEvents::count();
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    ASSERT_TRUE(DaemonActionSession::of(fixture.model(), old.id).start(
        [gate](AppViewModel&, DalvernService::Log log) { return failWhenOpened(gate, std::move(log)); }));
    settleEvents();
    gate->finish();
    settleEvents();
    const QString cancelled = DalvernError::cancelled().errorDescription();
    ASSERT_EQ(section.activeError()->text(), cancelled);
    ASSERT_TRUE(section.syncButton()->hasFocus());
    const QStringList said = HeardEvents::spokenSince(from);
    EXPECT_EQ(said.count(QStringLiteral("description: ") + cancelled), 1) << saidText(said);
    EXPECT_EQ(said.count(QStringLiteral("alert: ") + cancelled), 1) << saidText(said);
    EXPECT_EQ(descriptionOf(section.syncButton()), cancelled);
}
