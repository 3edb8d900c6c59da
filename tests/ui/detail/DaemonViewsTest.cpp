// The collector daemon's parts of the detail view: the panel for each
// status, the banners, the confirmations' texts, every control disabled
// while an action runs, and a view closed mid-action.

#include "DetailFixture.h"

#include "FocusProbe.h"

#include "daemon/DalvernError.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DaemonSection.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/detail/DaemonTexts.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QCoroFuture>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QPromise>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reports one line before it waits, so a test can tell a started action from one that never ran.
// The gate and the callback are held by value in the coroutine's frame, which may outlive the view
// that shows the action.
QCoro::Task<> waitFor(std::shared_ptr<QPromise<void>> gate, DalvernService::Log log, bool fail)
{
    log(QStringLiteral("Uploading scripts..."));
    const QFuture<void> opened = gate->future();
    co_await opened;
    if (fail)
        throw DalvernError::cancelled();
}

// Passes the gate on to waitFor() by value, so the coroutine needs nothing from this lambda once
// it has started. With fail set, the action ends as a cancelled one when the gate opens.
DaemonActionSession::Operation gated(std::shared_ptr<QPromise<void>> gate, bool fail = false)
{
    return [gate, fail](AppViewModel&, DalvernService::Log log) { return waitFor(gate, std::move(log), fail); };
}

class DaemonViewsTest : public ::testing::Test {
protected:
    // Sets the status before the poll, so a view built on the returned server finds both in the
    // model. Without a status the daemon's state is left untouched.
    Server add(const QString& name, const std::optional<DalvernStatus>& status)
    {
        const Server s = fixture.addServer(fixture.makeServer(name));
        if (status)
            setDaemon(fixture, s, *status);
        pollWith(fixture, s, CannedSample());
        return s;
    }

    // The order of these members matters: the root is built from the model and a pointer to the
    // scheme, so both must come before it. Destruction runs the other way and takes the root down
    // first.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

} // namespace

TEST_F(DaemonViewsTest, PanelByStatus)
{
    struct Case {
        // Serves as the server's name, as the label of a failed check and as the screenshot's
        // name, so it has to differ from case to case.
        QString state;
        std::optional<DalvernStatus> status;
        DaemonPanel panel;
    };
    // Ages are counted back from the fixture's clock, not the system's.
    const QDateTime now = fixture.clock().wallNow();
    // Three of the cases share the active panel: a current daemon, an outdated one and one with a
    // stuck lock. For the last, the note checked below makes the difference.
    const QList<Case> cases {
        { QStringLiteral("daemon-unknown"), DalvernStatus::unknown(), DaemonPanel::checkFailed },
        { QStringLiteral("daemon-not-installed"), DalvernStatus::notInstalled(), DaemonPanel::setUp },
        { QStringLiteral("daemon-active"), DalvernStatus::installed(QStringLiteral("8"), now.addSecs(-300)), DaemonPanel::active },
        { QStringLiteral("daemon-outdated"), DalvernStatus::installed(QStringLiteral("7"), std::nullopt), DaemonPanel::active },
        // The owner's name and the daemon's lock note come from the server: plain text.
        { QStringLiteral("daemon-other-account"), DalvernStatus::otherAccount(QStringLiteral("<b>alice</b>")),
            DaemonPanel::otherAccount },
        { QStringLiteral("daemon-stuck-lock"),
            DalvernStatus::installed(QStringLiteral("8"), now.addSecs(-300), QStringLiteral("retention.lock belongs to <i>root</i> and cannot be cleared")),
            DaemonPanel::active },
    };
    for (const Case& c : cases) {
        const Server s = add(c.state, c.status);
        DaemonSection section(fixture.model(), s);
        section.resize(700, section.sizeHint().height());
        // isVisible() is true only when the parents are shown as well, so without this the note
        // would count as hidden in every case.
        section.show();
        settleEvents();
        EXPECT_EQ(section.panel(), c.panel) << c.state.toStdString();
        const auto* note = section.findChild<QLabel*>(QStringLiteral("daemonStatusNote"));
        ASSERT_NE(note, nullptr);
        // Checks both directions: a status with a note text must show the label, and a status
        // without one must hide it.
        EXPECT_EQ(note->isVisible(), daemonStatusNote(c.status).has_value()) << c.state.toStdString();
        // With Qt's automatic detection a name such as <b>alice</b> would be drawn in bold instead
        // of being shown as the server sent it.
        EXPECT_EQ(note->textFormat(), Qt::PlainText);
        saveScreenshots(fixture.model(), &section, QStringLiteral("daemon-section"), c.state);
    }
}

TEST_F(DaemonViewsTest, ActiveAndOutdatedTexts)
{
    const QDateTime now = fixture.clock().wallNow();
    const Server current = add(QStringLiteral("current"), DalvernStatus::installed(QStringLiteral("8"), now.addSecs(-300)));
    DaemonSection section(fixture.model(), current);
    EXPECT_EQ(section.versionBadge()->text(), QStringLiteral("v8"));
    // The last collection was set 300 seconds before the fixture's time, which gives the 5
    // minutes.
    EXPECT_EQ(section.lastCollected()->text(), QStringLiteral("Last collected 5 min. ago"));
    // The click returns with the box still open, so the test can read it on the next lines and
    // must close it itself.
    section.reinstallButton()->click();
    ASSERT_NE(section.confirmation(), nullptr);
    EXPECT_EQ(section.confirmation()->text(), QStringLiteral("Reinstall Tarnel Daemon v8?"));
    section.confirmation()->reject();
    settleEvents();

    // Version 7 is behind the 8 this build brings, so the same button now asks about an upgrade.
    // The missing collection time must hide the "Last collected" line.
    const Server old = add(QStringLiteral("old"), DalvernStatus::installed(QStringLiteral("7"), std::nullopt));
    ServerDaemonUpdateBanner banner(fixture.model(), old);
    EXPECT_EQ(banner.explanation()->text(), updateBannerExplanation(QStringLiteral("7"), QStringLiteral("8")));
    EXPECT_EQ(banner.updateButton()->text(), QStringLiteral("Update to v8"));
    DaemonSection oldSection(fixture.model(), old);
    // This section is never shown, so isVisible() would be false whatever its state. isVisibleTo()
    // asks whether the label would appear if the section did.
    EXPECT_FALSE(oldSection.lastCollected()->isVisibleTo(&oldSection));
    oldSection.reinstallButton()->click();
    ASSERT_NE(oldSection.confirmation(), nullptr);
    EXPECT_EQ(oldSection.confirmation()->text(), QStringLiteral("Upgrade Tarnel Daemon from v7 to v8?"));
    oldSection.confirmation()->reject();
    settleEvents();
    // A newer daemon: a note, no update arrow, no reinstall (a downgrade).
    const Server newer = add(QStringLiteral("newer"), DalvernStatus::installed(QStringLiteral("10"), now.addSecs(-300)));
    DaemonSection newerSection(fixture.model(), newer);
    newerSection.resize(700, newerSection.sizeHint().height());
    newerSection.show();
    settleEvents();
    EXPECT_EQ(newerSection.versionBadge()->text(), QStringLiteral("v10"));
    EXPECT_TRUE(newerSection.newerNote()->isVisibleTo(&newerSection));
    EXPECT_EQ(newerSection.newerNote()->text(), QStringLiteral("Daemon v10 is newer than this version of Tarnel"));
    EXPECT_FALSE(newerSection.reinstallButton()->isEnabled());
    // The section of the version 8 daemon, still alive from above, is the counterpart: no note,
    // and the button works.
    EXPECT_FALSE(section.newerNote()->isVisibleTo(&section));
    EXPECT_TRUE(section.reinstallButton()->isEnabled());
    saveScreenshots(fixture.model(), &newerSection, QStringLiteral("daemon-section"), QStringLiteral("newer"));
}

TEST_F(DaemonViewsTest, RemovalConfirmationButtonsHaveNoStrayMnemonic)
{
    const Server old = add(QStringLiteral("old"), DalvernStatus::installed(QStringLiteral("7"), std::nullopt));
    DaemonSection section(fixture.model(), old);
    section.removeButton()->click();
    ASSERT_NE(section.confirmation(), nullptr);
    QStringList shown;
    for (QAbstractButton* button : section.confirmation()->buttons()) {
        // A lone "&" would underline the next letter and hide itself.
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
        // Qt draws "&&" as one "&", so this turns the button's raw text into what the user reads.
        // The replacement works on a copy because replace() changes the string it is called on.
        shown.append(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Remove & Delete Data"))) << shown.join(QLatin1Char('|')).toStdString();
    section.confirmation()->reject();
    settleEvents();
}

// The reinstall and removal confirmations are the application's boxes: one
// of our symbols in a theme colour (following the look) instead of the
// platform's bitmap, the question in bold as the box's headline, and a short
// window title that a window manager has no reason to cut.
TEST_F(DaemonViewsTest, ConfirmationsTakeTheThemeAndAShortTitle)
{
    const Server current = add(QStringLiteral("current"), DalvernStatus::installed(QStringLiteral("8"), std::nullopt));
    DaemonSection section(fixture.model(), current);
    section.resize(700, section.sizeHint().height());
    section.show();
    settleEvents();
    const struct {
        QAbstractButton* opens;
        QString headline;
        QString state;
    } cases[] = {
        { section.reinstallButton(), QStringLiteral("Reinstall Tarnel Daemon v8?"), QStringLiteral("reinstall") },
        { section.removeButton(), QStringLiteral("Remove Tarnel Daemon from this server?"), QStringLiteral("remove") },
    };
    for (const auto& c : cases) {
        c.opens->click();
        settleEvents();
        QMessageBox* box = section.confirmation();
        ASSERT_NE(box, nullptr);
        // A message box with a pixmap of its own reports NoIcon, so this and the next check belong
        // together: no standard icon, but a picture all the same.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << "not the platform's bitmap";
        EXPECT_FALSE(box->iconPixmap().isNull());
        EXPECT_EQ(box->text(), c.headline);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Tarnel Daemon"));
        // The name Qt itself gives to the label that holds a message box's main text.
        auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(headline, nullptr);
        EXPECT_TRUE(headline->font().bold());
        // The box must be at least as wide as its headline set on one line in the box's own font.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(c.headline));
        // The look changes while the box stays open, so a symbol coloured once at opening would
        // fail in a later look.
        for (const Look look : allLooks()) {
            showInLook(fixture.model(), look);
            settleEvents();
            // The symbol's tile is drawn in a theme colour of this look.
            const QImage symbol = box->iconPixmap().toImage();
            bool themed = false;
            // One matching pixel is enough, and the search stops there. Only fully opaque pixels
            // count, because the soft edges of a drawn shape are blended. Either of the two theme
            // colours is accepted for either box.
            for (int y = 0; y < symbol.height() && !themed; ++y)
                for (int x = 0; x < symbol.width() && !themed; ++x)
                    themed = symbol.pixelColor(x, y).alpha() == 255
                        && (closeColor(symbol.pixelColor(x, y), TarnelThemeRoot::current().text(ThemeColor::accent), 8)
                            || closeColor(symbol.pixelColor(x, y), TarnelThemeRoot::current().text(ThemeColor::orange), 8));
            EXPECT_TRUE(themed) << c.state.toStdString() << " in " << lookName(look).toStdString();
            saveScreenshot(box, QStringLiteral("daemon-confirmation"), c.state, look);
        }
        // Later steps would otherwise inherit the last look of the list, so the next box opens in
        // the light one again.
        showInLook(fixture.model(), Look::light);
        // Closes this box and lets the section drop it, so that confirmation() returns the next
        // one in the following round.
        box->reject();
        settleEvents();
    }
}

TEST_F(DaemonViewsTest, BusyDisablesEveryControlAndACancelledPromptShowsItsText)
{
    const Server old = add(QStringLiteral("old"), DalvernStatus::installed(QStringLiteral("7"), std::nullopt));
    DaemonSection section(fixture.model(), old);
    ServerDaemonUpdateBanner banner(fixture.model(), old);
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    // The action is started on the session and not through a button, so the section and the banner
    // can learn of it only from the session they share.
    ASSERT_TRUE(DaemonActionSession::of(fixture.model(), old.id).start(gated(gate, true)));
    settleEvents();
    // The list mixes buttons of two separate widgets: the section's three and the banner's one
    // must all follow the same busy state.
    for (QPushButton* button : { section.syncButton(), section.reinstallButton(), section.removeButton(), banner.updateButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(section.busyRow()->isVisibleTo(&section));
    EXPECT_TRUE(section.activityLog()->isVisibleTo(&section));
    // The refused action is given the same gate, which still belongs to the running one.
    EXPECT_FALSE(DaemonActionSession::of(fixture.model(), old.id).start(gated(gate))) << "one action at a time";

    // Opening the gate makes the action throw the cancelled error, as asked for with the second
    // argument of gated().
    gate->finish();
    settleEvents();
    const QString cancelled = DalvernError::cancelled().errorDescription();
    EXPECT_TRUE(section.syncButton()->isEnabled());
    EXPECT_TRUE(banner.updateButton()->isEnabled());
    EXPECT_EQ(section.activeError()->text(), cancelled);
    EXPECT_EQ(banner.errorLine()->text(), cancelled);
    // Only the end is compared, since the line reported before the wait stands in front of it.
    EXPECT_TRUE(section.logText()->toPlainText().endsWith(QStringLiteral("\nERROR: ") + cancelled + QLatin1Char('\n')));
    section.logToggle()->click();
    // The size hint is read after the toggle has been clicked, so the pictures match the log's new
    // state.
    section.resize(700, section.sizeHint().height());
    saveScreenshots(fixture.model(), &section, QStringLiteral("daemon-section"), QStringLiteral("failed-action"));
}

TEST_F(DaemonViewsTest, TheInstallersWarningStaysAfterItsActionSucceeds)
{
    const Server old = add(QStringLiteral("old"), DalvernStatus::installed(QStringLiteral("8"), std::nullopt));
    DaemonSection section(fixture.model(), old);
    section.resize(700, section.sizeHint().height());
    section.show();
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    // This lambda is a coroutine itself, and its capture lives in the closure, not in the
    // coroutine's frame. The gate is therefore read only before the wait; afterwards just the
    // callback is used, which is a parameter and so kept in the frame.
    const auto installer = [gate](AppViewModel&, DalvernService::Log log) -> QCoro::Task<> {
        log(QStringLiteral("$ sudo -n sh install.sh --dir /opt/dalvern"));
        // One call carries two lines. Only the first is the warning, so the section must cut at
        // the line break and leave "dalvern installed" out.
        log(QStringLiteral("warning: this server has neither systemd nor cron, so the collector stops at the next "
                           "reboot; install it again then\ndalvern installed"));
        const QFuture<void> opened = gate->future();
        co_await opened;
        // A plain line after the warning, so the warning must be found although it is not the last
        // thing reported.
        log(QStringLiteral("Version set to 8"));
    };
    ASSERT_TRUE(DaemonActionSession::of(fixture.model(), old.id).start(installer));
    settleEvents();
    EXPECT_FALSE(section.actionWarning()->isVisibleTo(&section)) << "not while it runs";
    gate->finish();
    settleEvents();
    EXPECT_TRUE(section.actionWarning()->isVisibleTo(&section));
    // The "warning: " prefix is gone, the first letter is a capital and a full stop closes the
    // sentence. The rest is the installer's wording.
    EXPECT_EQ(section.actionWarning()->text(),
        QStringLiteral("This server has neither systemd nor cron, so the collector stops at the next reboot; install it "
                       "again then."));
    EXPECT_EQ(section.actionWarning()->textFormat(), Qt::PlainText);
    section.resize(700, section.sizeHint().height());
    saveScreenshots(fixture.model(), &section, QStringLiteral("daemon-section"), QStringLiteral("installer-warning"));

    // A later action without a warning clears it.
    ASSERT_TRUE(DaemonActionSession::of(fixture.model(), old.id).start(
        [](AppViewModel&, DalvernService::Log log) -> QCoro::Task<> {
            log(QStringLiteral("Imported 1 of 1 samples, 0 deployment events"));
            // Makes the lambda a coroutine, which it must be to return a task without a return
            // statement. It never waits, so this action has no gate to open.
            co_return;
        }));
    settleEvents();
    EXPECT_FALSE(section.actionWarning()->isVisibleTo(&section));
}

TEST_F(DaemonViewsTest, ClosingTheViewMidActionIsSafe)
{
    const Server s = add(QStringLiteral("web-1"), DalvernStatus::notInstalled());
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    {
        // The inner block destroys the view while the action still waits at its gate, so the
        // action's end finds no view.
        ServerDetailView view(fixture.model(), s);
        view.show();
        settleEvents();
        DaemonActionSession::of(fixture.model(), s.id).start(gated(gate));
        // Lets the view take in the started action before it is destroyed, so it goes away in its
        // busy state and not in the idle one.
        settleEvents();
    }
    gate->finish();
    settleEvents();
    // Looked up again after the view is gone: the session belongs to the model and the server id,
    // and has kept the log and noticed the end.
    const DaemonActionSession& session = DaemonActionSession::of(fixture.model(), s.id);
    EXPECT_FALSE(session.isBusy());
    EXPECT_EQ(session.log(), QStringLiteral("Uploading scripts...\n"));
    // Opened again, the view shows the finished action's log.
    ServerDetailView again(fixture.model(), s);
    EXPECT_TRUE(again.daemonSection()->activityLog()->isVisibleTo(again.daemonSection()));
}

// Return or Space on a confirmation that has just opened never runs the
// action: the focus and the default are on Cancel.
TEST_F(DaemonViewsTest, ConfirmationsOpenOnCancel)
{
    const Server old = add(QStringLiteral("old"), DalvernStatus::installed(QStringLiteral("7"), std::nullopt));
    DaemonSection section(fixture.model(), old);
    // Keyboard focus exists only in an active window, so the test stops here if the section cannot
    // become one.
    ASSERT_TRUE(showActive(&section));
    for (QPushButton* opener : { section.reinstallButton(), section.removeButton() }) {
        SCOPED_TRACE(opener->text().toStdString());
        opener->click();
        QMessageBox* box = section.confirmation();
        ASSERT_NE(box, nullptr);
        // The box is a window of its own and has to become active too, or focusWidget() would not
        // point into it.
        ASSERT_TRUE(waitActive(box));
        settleEvents();
        // The default button answers Return and the focused one answers Space, so both are
        // checked. Only Space is then really pressed.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        EXPECT_EQ(QApplication::focusWidget(), box->button(QMessageBox::Cancel)) << stopName(QApplication::focusWidget()).toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settleEvents();
        // Space on Cancel must close the box, and the session must still be idle: the key neither
        // started the action nor left the question open.
        EXPECT_EQ(section.confirmation(), nullptr);
        EXPECT_FALSE(DaemonActionSession::of(fixture.model(), old.id).isBusy());
    }
}
