// The updater's views over a real updater and the local feed server: the
// Updates pane (its rules, "Never" then the date of a check, the download
// switch while checks are off, no controller), the menu item's enabled
// state, the result dialogs and their actions, and the move prompt's boxes.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "UpdaterFixture.h"
#include "WidgetProbe.h"
#include "support/RunTask.h"
#include "ui/shell/CheckForUpdatesView.h"
#include "ui/shell/MoveToApplicationsPrompt.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/UpdateDialogs.h"
#include "ui/shell/UpdateMessages.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdatesPane.h"
#include "ui/settings/UpdatesPaneBody.h"
#include "ui/settings/GeneralPane.h"
#include "update/BuildInfo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Checks what the updater tells the user, first as plain text functions and then as widgets driven
// by a real Updater. A widget test usually scripts the feed, builds an updater with or without an
// AppImage run, attaches a view, and drives a check to its end with runTask. The views are never
// handed the result: they learn of it from the updater, so they have to exist before the check
// starts. Events are settled before most widget reads. The members are rebuilt for each test, and
// they stand in dependency order: the theme root uses the model and the colour scheme, so it comes
// after both and is destroyed before them.
class UpdatesViewsTest : public ::testing::Test {
protected:
    // Runs once the members are built, so the theme root is already there when the look is set.
    // Colour checks then start from the light look.
    void SetUp() override { showInLook(fixture.model(), Look::light); }

    // The box on show, once the presenter opened it.
    QMessageBox* openBox(UpdateDialogs& dialogs)
    {
        // The end of a check does not by itself mean that the box is up. Events are let through
        // first, and callers still assert that the result is not null, because a check may rightly
        // open no box.
        settleEvents();
        return dialogs.currentBox();
    }

    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    UpdaterFixture feed;
};

// Sets only the kind and who asked. The offer, the failure reason and installsInPlace keep their
// defaults, so a test that needs one of them sets it on the returned copy.
UpdateCheckResult resultOf(UpdateCheckResult::Kind kind, bool userInitiated = true)
{
    UpdateCheckResult result;
    result.kind = kind;
    result.userInitiated = userInitiated;
    return result;
}

} // namespace

TEST(UpdatesPaneRules, TextsOfThePane)
{
    EXPECT_EQ(UpdatesPaneViewModel::lastCheckText(std::nullopt), QStringLiteral("Never"));
    // The C locale pins the month name and layout, so the expected text does not depend on the
    // machine's language.
    EXPECT_EQ(UpdatesPaneViewModel::lastCheckText(QDateTime(QDate(2025, 3, 1), QTime(12, 5), Qt::UTC), QLocale::c()),
        QStringLiteral("1 Mar 2025, 12:05"));
    struct Case {
        std::optional<QString> version;
        std::optional<QString> build;
        const char* line;
    };
    // A missing version and an empty one read the same: both nullopt and QString() with build "7"
    // give "— (7)". The parentheses stay when it is the build that is missing, as in "1.0 (—)".
    const Case cases[] = {
        { QStringLiteral("0.1.0"), QStringLiteral("1"), "0.1.0 (1)" },
        { std::nullopt, QStringLiteral("7"), "— (7)" },
        { QString(), QStringLiteral("7"), "— (7)" },
        { QStringLiteral("1.0"), std::nullopt, "1.0 (—)" },
    };
    // The expected lines are narrow strings holding a dash that takes several bytes, so they are
    // decoded as UTF-8 before they are compared.
    for (const Case& c : cases)
        EXPECT_EQ(UpdatesPaneBody::versionLine(c.version, c.build), QString::fromUtf8(c.line));
    // Only the host of the feed address is shown; the scheme and the path "/feed.json" are left
    // out.
    EXPECT_EQ(update_messages::footer(QUrl(QStringLiteral("https://updates.tarnel.example/feed.json"))),
        QStringLiteral("Updates are served from updates.tarnel.example and verified with Ed25519 signatures before installation."));
    // The input is plain text that ends up as rich text, so "<b>" must come out as "&lt;b&gt;" and
    // "&" as "&amp;" to be shown literally. A blank line starts a new paragraph, while the single
    // line break between "Second" and "line" becomes <br>.
    EXPECT_EQ(update_messages::asParagraphs(QStringLiteral("From “/tmp/<b>x</b>” & more.\n\nSecond\nline")),
        QStringLiteral("<p>From “/tmp/&lt;b&gt;x&lt;/b&gt;” &amp; more.</p><p>Second<br>line</p>"));
}

TEST(UpdatesPaneRules, MessagesOfResults)
{
    const UpdateVersion running = *UpdateVersion::parse(QStringLiteral("1.0.0"), QStringLiteral("1"));
    FeedSigner signer;
    UpdateCheckResult available = resultOf(UpdateCheckResult::Kind::available);
    // The offer is read back from a signed envelope with the signer's own key, so the messages
    // below are built from what the feed reader returns and not from fields filled in by hand.
    available.offer = update_feed::read(signer.envelope(FeedSigner::release(QStringLiteral("2.0.0"), QStringLiteral("7"),
                                            QUrl(QStringLiteral("https://tarnel.example/T.AppImage")), "x")),
        signer.publicKey());
    const UpdateMessage download = update_messages::forCheck(available, running);
    EXPECT_EQ(download.text, QStringLiteral("Tarnel 2.0.0 (7) is available."));
    EXPECT_EQ(download.acceptLabel, QStringLiteral("Download…"));
    EXPECT_EQ(download.rejectLabel, QStringLiteral("Later"));
    EXPECT_EQ(download.details, QStringLiteral("Faster polls."));
    // Only the beginning is compared, which leaves the wording after the date open.
    EXPECT_TRUE(download.informative.startsWith(QStringLiteral("You have 1.0.0 (1). The new version was published on 1 Mar 2025")));
    // The same result with one flag changed: the offer stays as it was, so the switch from
    // "Download…" to "Install Update" comes from installsInPlace alone.
    available.installsInPlace = true;
    EXPECT_EQ(update_messages::forCheck(available, running).acceptLabel, QStringLiteral("Install Update"));

    const UpdateMessage upToDate = update_messages::forCheck(resultOf(UpdateCheckResult::Kind::upToDate), running);
    EXPECT_EQ(upToDate.text, QStringLiteral("You're up to date!"));
    EXPECT_EQ(upToDate.informative, QStringLiteral("Tarnel 1.0.0 (1) is currently the newest version available."));
    UpdateCheckResult failed = resultOf(UpdateCheckResult::Kind::failed);
    failed.reason = QStringLiteral("The update feed's signature is not valid.");
    EXPECT_EQ(update_messages::forCheck(failed, running).text, QStringLiteral("Update check failed"));
    // The reason is passed on word for word, so whoever sets it has to write a full sentence fit
    // for the user.
    EXPECT_EQ(update_messages::forCheck(failed, running).informative, failed.reason);

    // Uses the offer set above. The notification title has no full stop, unlike the dialog text
    // "Tarnel 2.0.0 (7) is available."
    const NotificationRequest found = update_messages::forFind(*available.offer, true);
    EXPECT_EQ(found.title, QStringLiteral("Tarnel 2.0.0 (7) is available"));
    EXPECT_EQ(found.body, QStringLiteral("Choose Help › Check for Updates… to install it."));
}

TEST_F(UpdatesViewsTest, PaneWithoutController)
{
    UpdatesPane pane(nullptr);
    pane.resize(560, 220);
    // Without an updater the pane builds no body and shows one label in its place, so code that
    // uses body() must allow for null.
    EXPECT_EQ(pane.body(), nullptr);
    ASSERT_NE(pane.unavailableLabel(), nullptr);
    EXPECT_EQ(pane.unavailableLabel()->text(), QStringLiteral("This copy of Tarnel has no update feed: install newer versions the way you installed this one."));
    EXPECT_EQ(pane.title()->text(), QStringLiteral("Updates"));
    saveScreenshots(fixture.model(), &pane, QStringLiteral("updates-pane"), QStringLiteral("unavailable"));
    // Taken from the theme at this moment and not written out as a fixed colour, so both sides of
    // the comparison belong to whichever look is in force after the screenshots.
    const QColor secondary = TarnelThemeRoot::current().color(ThemeColor::secondaryLabel);
    EXPECT_EQ(pane.unavailableLabel()->palette().color(QPalette::WindowText), secondary);
}

TEST_F(UpdatesViewsTest, LastCheckedFollowsACheck)
{
    feed.offer(QStringLiteral("2.0.0"), QStringLiteral("7"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    // No AppImage run is given, so this updater can check but cannot install in place.
    const std::unique_ptr<Updater> updater = feed.makeUpdater(std::nullopt);
    UpdatesPane pane(updater.get());
    pane.resize(560, 440);
    pane.show();
    UpdatesPaneBody* body = pane.body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->lastCheckLabel()->text(), QStringLiteral("Never"));
    EXPECT_EQ(body->versionLabel()->text(), UpdatesPaneBody::versionLine(build_info::version(), build_info::buildNumber()));
    // The feed server is local, so its loopback address is the host named in the footer.
    EXPECT_TRUE(body->footer()->text().contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(body->automaticChecksToggle()->isChecked());
    EXPECT_FALSE(body->automaticDownloadsToggle()->isChecked());
    EXPECT_TRUE(body->checkNowButton()->isEnabled());
    const QImage never = saveScreenshot(&pane, QStringLiteral("updates-pane"), QStringLiteral("never"), Look::light);
    // The symbol's disc (left of its arrow) is drawn in the accent as a symbol colour.
    const QRect symbolRect(pane.header()->tile()->mapTo(&pane, QPoint(0, 0)), pane.header()->tile()->size());
    // A point 12 in from the tile's left edge, at half its height, which falls on the disc and
    // misses the arrow.
    const QPoint symbol(symbolRect.left() + 12, symbolRect.center().y());
    // Widget positions are in logical pixels and the image is in device pixels, hence the factor:
    // at a ratio of 2 the point (32, 40) is read at (64, 80).
    EXPECT_TRUE(closeColor(never.pixelColor(symbol * never.devicePixelRatio()),
        TarnelThemeRoot::current().text(ThemeColor::accent), 12));

    // The button is off while the check runs, and the row follows its end.
    QCoro::Task<UpdateCheckResult> checking = updater->check(true);
    // The check has begun but nobody has waited for it yet, so the pane can be looked at halfway.
    // Running it to its end here would turn the button on again before it is seen off.
    settleEvents(1);
    EXPECT_FALSE(body->checkNowButton()->isEnabled());
    EXPECT_FALSE(body->state().canCheckForUpdates());
    // The task can only be moved. runTask takes it over and returns once the check has its result.
    ASSERT_EQ(runTask(std::move(checking)).kind, UpdateCheckResult::Kind::available);
    settleEvents();
    EXPECT_TRUE(body->checkNowButton()->isEnabled());
    ASSERT_TRUE(updater->lastUpdateCheckDate());
    // Both sides go through the same formatter, so the test needs no fixed clock. The next line
    // rules out that they agree merely because both say "Never".
    EXPECT_EQ(body->lastCheckLabel()->text(), UpdatesPaneViewModel::lastCheckText(updater->lastUpdateCheckDate()));
    EXPECT_NE(body->lastCheckLabel()->text(), QStringLiteral("Never"));
    saveScreenshots(fixture.model(), &pane, QStringLiteral("updates-pane"), QStringLiteral("checked"));
}

// In the real settings window the Updates tab is a pane like the others: the
// same header, sections on the same cards, at the same margins as General.
TEST_F(UpdatesViewsTest, PaneInTheSettingsWindowLikeTheOthers)
{
    const std::unique_ptr<Updater> updater = feed.makeUpdater(std::nullopt);
    SettingsEnvironment environment;
    // The environment holds a plain pointer. The updater is declared before the view and so
    // outlives it.
    environment.updater = updater.get();
    // A writer that does nothing, so settings handed to it are not stored anywhere.
    environment.settingsWriter = [](const AppSettings&) {};
    SettingsView view(fixture.model(), environment.withDefaults(fixture.model()));
    view.show();
    settleEvents();
    // The cast gives null if the tab holds some other kind of widget, which the assertion catches
    // before the pane is used.
    auto* pane = qobject_cast<UpdatesPane*>(view.updatesPane());
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->body(), nullptr);
    GeneralPane* general = view.generalPane();
    // Gives a widget's rectangle in its pane's coordinates, so that positions in different panes
    // can be compared. The widget has to be a descendant of the pane.
    const auto at = [](QWidget* widget, QWidget* pane) { return QRect(widget->mapTo(pane, QPoint(0, 0)), widget->size()); };
    // A tab page has its final layout only once it is the current one, so each pane is brought to
    // the front and settled before it is measured.
    const auto shown = [&](QWidget* tab) {
        view.tabs()->setCurrentWidget(tab);
        settleEvents();
    };
    // Each pane's column is 20 in from its edges (a scroll bar narrows it).
    const auto column = [](SettingsPane* shownPane) {
        // Measured on the viewport, since a scroll bar takes its width from there. A viewport of
        // 560 by 400 gives a column from x = 20 to x = 539: QRect::right() is left + width - 1.
        return QRect(QPoint(0, 0), shownPane->viewport()->size()).marginsRemoved(QMargins(20, 20, 20, 20));
    };
    shown(general);
    const QRect generalHeader = at(general->header(), general);
    EXPECT_EQ(generalHeader.topLeft(), column(general).topLeft());
    const QRect generalCard = at(general->sections().first()->card(), general);
    EXPECT_EQ(generalCard.left(), column(general).left());
    EXPECT_EQ(generalCard.right(), column(general).right());
    shown(pane);
    EXPECT_EQ(at(pane->header(), pane).topLeft(), generalHeader.topLeft());
    EXPECT_EQ(pane->header()->title()->text(), QStringLiteral("Updates"));
    EXPECT_EQ(pane->header()->subtitle()->text(), QStringLiteral("Keep Tarnel up to date over the air."));
    const QList<SettingsSection*> sections = pane->findChildren<SettingsSection*>();
    // With exactly two sections, first() and last() below name both of them. The comparison of
    // headers then confirms which is which.
    ASSERT_EQ(sections.size(), 2);
    QStringList headers;
    for (const SettingsSection* section : sections) {
        headers.append(section->header()->text());
        const QRect card = at(section->card(), pane);
        EXPECT_EQ(card.left(), column(pane).left());
        EXPECT_EQ(card.right(), column(pane).right());
    }
    EXPECT_EQ(headers, QStringList({ "Updates", "Status" }));
    // Compares pointers: the section shows the very label that the body hands out, not a second
    // one with equal text.
    EXPECT_EQ(sections.first()->footer(), pane->body()->footer());
    EXPECT_TRUE(sections.first()->card()->isAncestorOf(pane->body()->automaticChecksToggle()));
    EXPECT_TRUE(sections.last()->card()->isAncestorOf(pane->body()->versionLabel()));
    // The button's trailing edge meets the cards'.
    EXPECT_EQ(at(pane->body()->checkNowButton(), pane).right(), column(pane).right());
    saveScreenshots(fixture.model(), &view, QStringLiteral("settings-window"), QStringLiteral("updates"));
}

TEST_F(UpdatesViewsTest, DownloadSwitchWaitsForChecks)
{
    // An AppImage that can be replaced: downloads can work.
    const std::unique_ptr<Updater> updater = feed.makeUpdater(feed.makeAppImage());
    // Set before the pane is made, because the pane reads the stored switches when it is built.
    updater->setAutomaticallyDownloadsUpdates(true);
    UpdatesPane pane(updater.get());
    pane.resize(560, 440);
    pane.show();
    UpdatesPaneBody* body = pane.body();
    EXPECT_TRUE(body->automaticDownloadsToggle()->isEnabled());

    // Turning checks off only locks the download switch. Its tick and the stored preference both
    // stay on, so the user's choice is still there when checks return.
    body->automaticChecksToggle()->click();
    settleEvents();
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(body->state().automaticChecks());
    EXPECT_FALSE(body->automaticDownloadsToggle()->isEnabled());
    EXPECT_TRUE(body->automaticDownloadsToggle()->isChecked());
    EXPECT_TRUE(updater->automaticallyDownloadsUpdates());
    saveScreenshots(fixture.model(), &pane, QStringLiteral("updates-pane"), QStringLiteral("checks-off"));

    // The order matters: a click on a disabled button does nothing, so checks must be on again
    // before the download switch can be clicked off.
    body->automaticChecksToggle()->click();
    body->automaticDownloadsToggle()->click();
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates());
    // Read once: a pane made now shows the stored switches.
    UpdatesPane again(updater.get());
    EXPECT_FALSE(again.body()->automaticDownloadsToggle()->isChecked());
}

TEST_F(UpdatesViewsTest, DownloadSwitchSaysWhyWhenNothingCanInstallInPlace)
{
    // No reason is returned when installing in place works; a text comes back only when it does
    // not.
    EXPECT_FALSE(UpdatesPaneViewModel::automaticDownloadsUnavailableReason(true));
    EXPECT_EQ(UpdatesPaneViewModel::automaticDownloadsUnavailableReason(false),
        QStringLiteral("Only an AppImage in a folder you can write to updates itself."));
    const struct {
        bool checks;
        bool inPlace;
        bool enabled;
    } cases[] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, false } };
    // The switch needs both conditions, so one row of the four is enabled.
    for (const auto& c : cases)
        EXPECT_EQ(UpdatesPaneViewModel::automaticDownloadsEnabled(c.checks, c.inPlace), c.enabled) << c.checks << c.inPlace;

    AppImageRun readOnly = feed.makeAppImage();
    // Only the flag in the run's description changes; the folder on disk is left as it is.
    readOnly.folderWritable = false;
    // Two separate causes with the same outcome: no AppImage at all, and an AppImage in a folder
    // that cannot be written to.
    for (const std::optional<AppImageRun>& run : { std::optional<AppImageRun>(), std::optional<AppImageRun>(readOnly) }) {
        const std::unique_ptr<Updater> updater = feed.makeUpdater(run);
        ASSERT_FALSE(updater->installsInPlace());
        UpdatesPane pane(updater.get());
        pane.resize(560, 440);
        pane.show();
        settleEvents();
        UpdatesPaneBody* body = pane.body();
        EXPECT_TRUE(body->automaticChecksToggle()->isEnabled());
        EXPECT_FALSE(body->automaticDownloadsToggle()->isEnabled());
        EXPECT_TRUE(body->automaticDownloadsReason()->isVisible());
        EXPECT_EQ(body->automaticDownloadsReason()->text(), *UpdatesPaneViewModel::automaticDownloadsUnavailableReason(false));
        // The reason must fit on one line: a text 350 pixels wide needs a label at least that
        // wide, or its end would be cut off.
        EXPECT_LE(body->automaticDownloadsReason()->fontMetrics().horizontalAdvance(body->automaticDownloadsReason()->text()),
            body->automaticDownloadsReason()->width());
        // Both rounds would save under the same picture name, so only the run without an AppImage
        // is kept.
        if (!run)
            saveScreenshots(fixture.model(), &pane, QStringLiteral("updates-pane"), QStringLiteral("no-install-in-place"));
    }

    const std::unique_ptr<Updater> inPlace = feed.makeUpdater(feed.makeAppImage());
    UpdatesPane pane(inPlace.get());
    // The pane has to be shown for the last check to mean something: a child of a hidden window is
    // never visible, whatever its own state.
    pane.show();
    settleEvents();
    EXPECT_TRUE(pane.body()->automaticDownloadsToggle()->isEnabled());
    EXPECT_FALSE(pane.body()->automaticDownloadsReason()->isVisible());
}

TEST_F(UpdatesViewsTest, MenuItemFollowsTheFlag)
{
    // An older release than the running one, so the check ends as up to date and not as an offer.
    feed.offer(QStringLiteral("0.9.0"), QStringLiteral("1"), "old");
    const std::unique_ptr<Updater> updater = feed.makeUpdater(std::nullopt);
    QAction action(QStringLiteral("Check for Updates…"));
    // Starts disabled, so the enabled state seen below can only have come from the view.
    action.setEnabled(false);
    CheckForUpdatesView view(*updater, &action);
    EXPECT_TRUE(view.state().canCheckForUpdates());
    EXPECT_TRUE(action.isEnabled());
    QCoro::Task<UpdateCheckResult> checking = updater->check(true);
    // No events are settled first: the item is already off when check() hands back its task, which
    // leaves no gap for a second click.
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(runTask(std::move(checking)).kind, UpdateCheckResult::Kind::upToDate);
    EXPECT_TRUE(action.isEnabled());
}

TEST_F(UpdatesViewsTest, ResultDialogsAndTheirActions)
{
    QWidget window;
    window.resize(700, 500);
    window.show();

    // Not an AppImage: "Download…" opens the signed page.
    feed.offer(QStringLiteral("2.0.0"), QStringLiteral("7"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    std::unique_ptr<Updater> updater = feed.makeUpdater(std::nullopt);
    AppViewModel& model = fixture.model();
    // The callback sends automatic finds to the model's alert service, where the fixture can count
    // them. The presenter is made before the first check so that it hears of the result.
    UpdateDialogs dialogs(*updater, &window,
        [&model](NotificationRequest request) { model.alertService().postNotification(std::move(request)); });
    runTask(updater->check(true));
    QMessageBox* box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("updateAvailable"));
    // The dialog sets the message text in bold, so the tags are part of what text() returns.
    EXPECT_EQ(box->text(), QStringLiteral("<b>Tarnel 2.0.0 (7) is available.</b>"));
    EXPECT_EQ(box->detailedText(), QStringLiteral("Faster polls."));
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("acceptButton"))->text(), QStringLiteral("Download…"));
    saveScreenshots(model, box, QStringLiteral("update-dialog"), QStringLiteral("available"));
    // Room for a sentence per line in every look, the default button prominent.
    EXPECT_GE(box->width(), 380);
    EXPECT_TRUE(isButtonProminent(box->findChild<QPushButton*>(QStringLiteral("acceptButton"))));
    box->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
    settleEvents();
    // Asserted before the first entry is read. Programs to be started are recorded by the fixture,
    // so the test can see which one the click asked for.
    ASSERT_EQ(feed.started.size(), 1u);
    EXPECT_EQ(feed.started[0].program, QStringLiteral("xdg-open"));

    // An automatic find is a notification, not a box.
    const qsizetype posted = fixture.notifications().size();
    runTask(updater->check(false));
    settleEvents();
    EXPECT_EQ(dialogs.currentBox(), nullptr);
    // Posting may finish after the check does, so this waits up to ten seconds for the count to
    // rise by one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.notifications().size() == posted + 1; }, 10000));
    EXPECT_EQ(fixture.notifications().last().title, QStringLiteral("Tarnel 2.0.0 (7) is available"));

    // Up to date, and a failure with its reason.
    feed.offer(QStringLiteral("1.0.0"), QStringLiteral("1"), "same");
    // The feed now offers 1.0.0 (1), the running version itself; an equal version and build is not
    // an update.
    runTask(updater->check(true));
    box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("<b>You're up to date!</b>"));
    saveScreenshots(model, box, QStringLiteral("update-dialog"), QStringLiteral("up-to-date"));
    // Closed before the next check, so that the box read after it belongs to that check.
    box->close();
    // Replaces the feed with a server error. The status code has to reach the user through the
    // box's informative text.
    feed.server.serve(QStringLiteral("/feed.json"), { 500, "oops" });
    runTask(updater->check(true));
    box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("<b>Update check failed</b>"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("HTTP 500")));
    saveScreenshots(model, box, QStringLiteral("update-dialog"), QStringLiteral("failed"));
    box->close();
    settleEvents();
}

TEST_F(UpdatesViewsTest, InstallThenRelaunch)
{
    QWidget window;
    window.resize(700, 500);
    window.show();
    const AppImageRun run = feed.makeAppImage();
    feed.offer(QStringLiteral("2.0.0"), QStringLiteral("7"), UpdaterFixture::standIn(QStringLiteral("2.0.0")));
    const std::unique_ptr<Updater> updater = feed.makeUpdater(run);
    // The only check here is one the user asked for, so no notification callback is needed.
    UpdateDialogs dialogs(*updater, &window, {});
    QSignalSpy relaunched(updater.get(), &Updater::relaunched);
    QSignalSpy installed(updater.get(), &Updater::installFinished);

    runTask(updater->check(true));
    QMessageBox* box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("acceptButton"))->text(), QStringLiteral("Install Update"));
    box->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
    // The spy's wait() looks only for signals sent after it is called. This works because the
    // click returns while the installation is still under way.
    ASSERT_TRUE(installed.wait(30000));
    box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("updateInstalled"));
    EXPECT_EQ(box->text(), QStringLiteral("<b>Tarnel 2.0.0 (7) is installed.</b>"));
    // Runs the file at the original path. The answer "2.0.0" shows that the image itself was
    // replaced, not just that a box says so.
    EXPECT_EQ(UpdaterFixture::runScript(feed.imagePath()), QStringLiteral("2.0.0"));
    saveScreenshots(fixture.model(), box, QStringLiteral("update-dialog"), QStringLiteral("installed"));

    // A failed start says why and nothing quits; then it starts.
    feed.startSucceeds = false;
    box->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
    box = openBox(dialogs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("relaunchFailed"));
    // The program quits on this signal's account only after a successful start, so a failed one
    // must not send it.
    EXPECT_EQ(relaunched.size(), 0);
    box->close();
    feed.startSucceeds = true;
    QString error;
    // Called directly, because the box with the button has been closed. With starts allowed again,
    // the same updater can still relaunch after the earlier failure.
    EXPECT_TRUE(updater->relaunch(&error));
    EXPECT_EQ(relaunched.size(), 1);
    EXPECT_EQ(feed.started.back().program, feed.imagePath());
}

TEST_F(UpdatesViewsTest, MovePromptBoxes)
{
    QWidget window;
    window.resize(700, 500);
    window.show();
    // The folder name contains markup on purpose: it must appear in the box as typed, not turn
    // part of the text bold.
    const QString folder = QStringLiteral("/home/ana/Downloads/<b>new</b>");
    // The box has both an owner and a parent. It is declared after the window and so is deleted
    // first, which takes it off the parent's list and avoids a second delete.
    std::unique_ptr<QMessageBox> move(MoveToApplicationsPrompt::makeMoveBox(folder, &window));
    EXPECT_EQ(move->text(), QStringLiteral("<b>Move Tarnel to your Applications folder?</b>"));
    EXPECT_EQ(move->informativeText(), update_messages::asParagraphs(QStringLiteral(
        "Tarnel is currently running from “/home/ana/Downloads/<b>new</b>”.\n\nMoving it to the Applications folder keeps "
        "things tidy and lets automatic updates work reliably.")));
    EXPECT_EQ(move->checkBox()->text(), QStringLiteral("Don't ask again"));
    EXPECT_EQ(move->defaultButton()->text(), QStringLiteral("Move to Applications Folder"));
    // Escape must count as a refusal, while the default button is the one that moves the program.
    EXPECT_EQ(move->escapeButton()->text(), QStringLiteral("Do Not Move"));
    saveScreenshots(fixture.model(), move.get(), QStringLiteral("move-prompt"), QStringLiteral("ask"));
    std::unique_ptr<QMessageBox> replace(MoveToApplicationsPrompt::makeReplaceBox(QStringLiteral("Tarnel.AppImage"), &window));
    EXPECT_EQ(replace->text(), QStringLiteral("<b>An app named “Tarnel.AppImage” already exists in Applications.</b>"));
    EXPECT_EQ(replace->defaultButton()->text(), QStringLiteral("Replace"));
    saveScreenshots(fixture.model(), replace.get(), QStringLiteral("move-prompt"), QStringLiteral("replace"));

    // The modal questions, answered by clicks.
    MoveToApplicationsPrompt prompt(&window);
    // Has to be called before the question is asked: the question blocks in its own event loop,
    // and the zero timer queued here fires inside that loop, when the box is the active modal
    // widget.
    const auto answer = [](const char* button, bool tick) {
        QTimer::singleShot(0, [button, tick] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The box is ticked before the button is clicked, because the click ends the question
            // and the reply is read then.
            if (tick)
                box->checkBox()->setChecked(true);
            box->findChild<QPushButton*>(QLatin1String(button))->click();
        });
    };
    answer("doNotMoveButton", true);
    const auto reply = prompt.askToMove(folder);
    EXPECT_EQ(reply.answer, MoveToApplicationsPrompts::MoveAnswer::doNotMove);
    EXPECT_TRUE(reply.dontAskAgain);
    // Asked again without a tick: the earlier "Don't ask again" must not carry over into a new
    // question.
    answer("moveButton", false);
    const auto moving = prompt.askToMove(folder);
    EXPECT_EQ(moving.answer, MoveToApplicationsPrompts::MoveAnswer::move);
    EXPECT_FALSE(moving.dontAskAgain);
    answer("cancelButton", false);
    EXPECT_FALSE(prompt.confirmReplace(QStringLiteral("Tarnel.AppImage")));
    answer("replaceButton", false);
    EXPECT_TRUE(prompt.confirmReplace(QStringLiteral("Tarnel.AppImage")));
}
