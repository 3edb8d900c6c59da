// Every disclosure (the editor's "Advanced", a running container's row, the
// daemon panel's activity log, the alerts page's watching toggle) reads as
// expandable, expanded or collapsed, and says each change where Qt 6.4's
// AT-SPI bridge passes it on, which drops expanded and collapsed changes:
// while it has the focus, its description is its new state.

#include "DetailFixture.h"
#include "EditorTestKit.h"
#include "HeardEvents.h"
#include "Screenshots.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/shell/AlertsCoverageView.h"
#include "ui/shell/CoverageRules.h"
#include "ui/shell/DisclosureButton.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// Drives disclosures by keyboard and checks that three accounts of their state agree: the widget's
// own, the one QAccessible reports, and the events recorded by HeardEvents. A Disclosure pairs a
// widget with a way to ask its own state, and expectHeardDisclosure puts it through one open and
// close cycle. HeardEvents::listen() has to succeed first; each press then notes the event count
// and reads just what came after it. The watching toggle is replaced when pressed, so its test
// makes similar checks with a fresh lookup instead of using the helper.
struct Disclosure {
    QString what;
    QWidget* widget;
    std::function<bool()> isExpanded;
};

std::string saidLines(const QStringList& said)
{
    return said.join(QLatin1Char('\n')).toStdString();
}

// Asked, it reads as expandable in its state; Space opens it and then closes
// it, each heard on the focused disclosure; its description goes with the focus.
void expectHeardDisclosure(const Disclosure& d, QWidget* elsewhere)
{
    // The returned state is a snapshot, so it is queried anew for each check.
    const auto stateOf = [&d] { return QAccessible::queryAccessibleInterface(d.widget)->state(); };
    const bool initially = d.isExpanded();
    EXPECT_TRUE(stateOf().expandable) << d.what.toStdString();
    EXPECT_EQ(stateOf().expanded, initially) << d.what.toStdString();
    EXPECT_EQ(stateOf().collapsed, !initially) << d.what.toStdString();
    d.widget->setFocus();
    settleEvents();
    // A fatal failure here leaves this helper but not the calling test, which goes on to its next
    // disclosure.
    ASSERT_TRUE(d.widget->hasFocus()) << d.what.toStdString();
    for (int press = 1; press <= 2; ++press) {
        // A disclosure that starts collapsed should be expanded after press 1 and collapsed after
        // press 2. One that starts expanded goes the other way; both end as they began.
        const bool expanded = press == 1 ? !initially : initially;
        // Taken before the key press, so that what was said when the focus arrived is not counted.
        const qsizetype from = HeardEvents::count();
        QTest::keyClick(d.widget, Qt::Key_Space);
        settleEvents();
        EXPECT_EQ(d.isExpanded(), expanded) << d.what.toStdString();
        EXPECT_EQ(stateOf().expanded, expanded) << d.what.toStdString();
        EXPECT_EQ(stateOf().collapsed, !expanded) << d.what.toStdString();
        const QList<HeardEvents::Event> changes = HeardEvents::of(from, QAccessible::StateChanged, d.widget);
        // The flag says that the expanded state changed, not what it became, so it is expected on
        // closing as well as on opening.
        EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const HeardEvents::Event& e) { return e.changed.expanded; }))
            << d.what.toStdString();
        const QStringList said = HeardEvents::spokenSince(from);
        // The whole list is compared: a repeated or additional announcement fails as surely as a
        // missing one.
        EXPECT_EQ(said,
            QStringList { QStringLiteral("description: ") + (expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed")) })
            << d.what.toStdString() << '\n'
            << saidLines(said);
    }
    // The description serves as an announcement while focused. Left in place, it would be read as
    // a lasting description beside the state itself.
    elsewhere->setFocus();
    settleEvents();
    EXPECT_TRUE(d.widget->accessibleDescription().isEmpty()) << d.what.toStdString();
}

// Starts listening before the editor fixture is set up. If that fails, SetUp returns early and
// GoogleTest skips the test body.
class HeardEditorTest : public EditorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeardEvents::listen());
        EditorTest::SetUp();
    }
};

} // namespace

TEST_F(HeardEditorTest, TheAdvancedDisclosure)
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("web");
    server.hostname = QStringLiteral("web.example");
    auto dialog = openActive(server, true);
    AdvancedCard* card = dialog->advancedCard();
    ASSERT_FALSE(card->isExpanded());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card->disclosure())->role(), QAccessible::Button);
    // The name stays plain "Advanced": whether it is open is told by the state and the
    // description.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card->disclosure())->text(QAccessible::Name), QStringLiteral("Advanced"));
    // The connection test button merely gives the focus somewhere to go, so that the description
    // can be seen to clear.
    expectHeardDisclosure({ QStringLiteral("Advanced"), card->disclosure(), [card] { return card->isExpanded(); } },
        dialog->findChild<QPushButton*>(QStringLiteral("testConnection")));
}

namespace {

// Both parameters are taken by value, so the coroutine's frame keeps the gate and the log callback
// alive while it is suspended.
QCoro::Task<> logThenWait(std::shared_ptr<QPromise<void>> gate, DalvernService::Log log)
{
    log(QStringLiteral("Uploading scripts..."));
    const QFuture<void> opened = gate->future();
    // Suspends until the test finishes the promise, which holds the action in progress after its
    // first log line.
    co_await opened;
}

} // namespace

TEST(HeardDetail, AContainerRowAndTheActivityLog)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("web")));
    setDaemon(fixture, server, DalvernStatus::installed(QStringLiteral("8"), std::nullopt));
    CannedSample sample;
    sample.runningContainers = 2;
    sample.stoppedContainers = 1;
    pollWith(fixture, server, sample);
    ServerDetailView view(fixture.model(), server);
    view.resize(900, 1400);
    view.show();
    // Keyboard focus goes to widgets of the active window, so hasFocus() in the helper depends on
    // this.
    QApplication::setActiveWindow(&view);
    settleEvents();

    // An action leaves its log: the activity log can be opened.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    // The lambda shares ownership of the gate. The action writes its line and waits; the first
    // settleEvents() lets it get that far, and finish() then lets it end with the log filled.
    ASSERT_TRUE(DaemonActionSession::of(fixture.model(), server.id).start(
        [gate](AppViewModel&, DalvernService::Log log) { return logThenWait(gate, std::move(log)); }));
    settleEvents();
    gate->finish();
    settleEvents();
    DaemonSection* daemon = view.daemonSection();
    ASSERT_TRUE(daemon->activityLog()->isVisibleTo(&view));

    const QList<DockerContainerRow*> rows = view.dockerPanel()->rows();
    ASSERT_FALSE(rows.isEmpty());
    // The sample also has a stopped container, so this makes sure that the row under test is a
    // running one.
    ASSERT_EQ(rows.first()->container().state, ContainerState::running);
    DockerContainerRow* row = rows.first();
    DisclosureButton* log = daemon->logToggle();
    const QList<Disclosure> disclosures {
        { QStringLiteral("container row"), row, [row] { return row->isExpanded(); } },
        { QStringLiteral("Activity Log"), log, [log] { return log->isExpanded(); } },
    };
    for (const Disclosure& d : disclosures)
        expectHeardDisclosure(d, daemon->syncButton());
    // The helper pressed Space twice and left the log closed, so its text is hidden again; one
    // more press must show it.
    EXPECT_FALSE(daemon->logText()->isVisible());
    QTest::keyClick(log, Qt::Key_Space);
    EXPECT_TRUE(daemon->logText()->isVisible());
}

// The alerts page's "+ 1 more" is rebuilt as "Show less" when pressed: the
// new toggle takes the focus and says the state it shows.
TEST(HeardAlertsPage, TheWatchingToggle)
{
    ASSERT_TRUE(HeardEvents::listen());
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    // The bound is inclusive, which makes one server more than the collapsed list shows, hence "+
    // 1 more". The names are padded to two digits: w00, w01 and so on.
    for (int i = 0; i <= int(collapsedWatchingCount); ++i)
        fixture.addServer(fixture.makeServer(QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'))));
    AlertsCoverageView coverage(fixture.model());
    coverage.resize(900, 700);
    coverage.show();
    QApplication::setActiveWindow(&coverage);
    settleEvents();
    // Looked up on each call, because a press replaces the button and a kept pointer could dangle.
    const auto toggle = [&coverage] { return coverage.findChild<DisclosureButton*>(QStringLiteral("watchingToggle")); };
    ASSERT_TRUE(toggle());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle())->state().collapsed);
    toggle()->setFocus();
    // Each value is the state expected after the press: the first opens the list, the second
    // closes it.
    for (const bool expanded : { true, false }) {
        const qsizetype from = HeardEvents::count();
        QTest::keyClick(toggle(), Qt::Key_Space);
        settleEvents();
        ASSERT_EQ(coverage.isWatchingExpanded(), expanded);
        ASSERT_TRUE(toggle() && toggle()->hasFocus());
        const QAccessible::State state = QAccessible::queryAccessibleInterface(toggle())->state();
        EXPECT_TRUE(state.expandable);
        EXPECT_EQ(state.expanded, expanded);
        EXPECT_EQ(toggle()->text(), expanded ? QStringLiteral("Show less") : QStringLiteral("+ 1 more"));
        const QStringList said = HeardEvents::spokenSince(from);
        // Looser than the helper's exact comparison: the new button also takes the focus here,
        // which may be spoken along with the state.
        EXPECT_TRUE(said.contains(QStringLiteral("description: ") + disclosure::stateText(expanded))) << saidLines(said);
    }
}
