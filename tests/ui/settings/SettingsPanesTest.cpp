// The panes' behaviour as a user drives it, offscreen: the history slider's
// gestures, the shrink warning's alert for assistive technology, closing with
// a shrink pending and the sheet open; the General pane's clipboard texts,
// interval field and launch switch; the Data pane's CSV save that fails or is
// cancelled; and the upgrade of every daemon that cannot run twice.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ShownText.h"
#include "app/AppViewModel.h"
#include "ssh/PrivateTemporaryFolder.h"
#include "ui/settings/CopyableSnippet.h"
#include "ui/settings/DaemonPane.h"
#include "ui/settings/DaemonUpgradeSession.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/HistoryCustomiseSheet.h"
#include "ui/settings/HistoryPane.h"
#include "ui/settings/HistoryShrinkWarning.h"
#include "ui/settings/HistorySizeSlider.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/StatsExportList.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QCoroFuture>

#include <thread>

namespace {

// --- History --------------------------------------------------------------

QPoint stepCentre(QSlider* slider, int step)
{
    // The handle's left edge travels over the width less one handle, so half a handle is added to
    // reach its centre. With a width of 400 and a handle of 16, for example, step 3 of 0 to 6 lies
    // at 192 + 8 = 200. Call it after the slider has its final size.
    const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    const int span = slider->width() - handle;
    return { QStyle::sliderPositionFromValue(0, 6, step, span) + handle / 2, slider->height() / 2 };
}

// The first argument of each emission, oldest first, so that a gesture's whole sequence can be
// compared at once.
QList<int> values(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& call : spy)
        out.append(call.at(0).toInt());
    return out;
}

TEST(HistorySlider, GesturesSendPreviewsAndOneCommit)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    HistorySizeSlider slider;
    slider.resize(400, 20);
    slider.show();
    // Placed before the spies exist, so the starting position can appear in neither list.
    slider.showStep(3, QStringLiteral("50 MB"));
    QSignalSpy previews(&slider, &HistorySizeSlider::preview);
    QSignalSpy commits(&slider, &HistorySizeSlider::commit);

    // Drag 3 → 5 → 3: previews as the knob passes, one commit after release.
    QTest::mousePress(&slider, Qt::LeftButton, {}, stepCentre(&slider, 3));
    // Each move lands on another step than the one before, so each gives one preview, the return
    // to 3 included.
    for (const int step : { 4, 5, 4, 3 })
        QTest::mouseMove(&slider, stepCentre(&slider, step));
    // The pane cannot move the knob while the user holds it.
    slider.showStep(1, QStringLiteral("10 MB"));
    // The refused step 1 must not show up among the previews below either.
    EXPECT_EQ(slider.value(), 3);
    EXPECT_TRUE(commits.isEmpty());
    // The commit comes with the release even though the knob is back where the drag began.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, stepCentre(&slider, 3));
    EXPECT_EQ(values(previews), (QList<int> { 4, 5, 4, 3 }));
    EXPECT_EQ(values(commits), QList<int> { 3 });

    // A click on the knob without moving commits the unchanged step.
    previews.clear();
    commits.clear();
    // Pressing exactly on the knob's centre leaves the value alone, hence no preview, yet the
    // gesture still ends in a commit.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, stepCentre(&slider, 3));
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_EQ(values(commits), QList<int> { 3 });

    // A key step previews and commits at once; after release the pane moves the knob.
    commits.clear();
    slider.setFocus();
    // Previews were cleared before the click and the click added none, so this list holds the
    // key's step alone.
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(values(previews), QList<int> { 4 });
    EXPECT_EQ(values(commits), QList<int> { 4 });
    slider.showStep(1, QStringLiteral("10 MB"));
    EXPECT_EQ(slider.value(), 1);
}

TEST(HistoryPaneView, AShrinkWaitsAlertsAndIsDroppedWhenTheWindowCloses)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.populate();
    SettingsView view(fixture.model(), SettingsEnvironment());
    fixture.model().setSettingsTabSelection(SettingsTab::history);
    view.show();
    settleEvents();
    HistoryPane* pane = view.historyPane();
    // A copy taken before anything changes; the model and the pane are both compared with it
    // later.
    const HistorySetting saved = fixture.model().settings().historySetting;
    ASSERT_TRUE(saved.step);
    // Step 0 is the smallest size, so from there committing 0 would be no shrink and nothing would
    // wait.
    ASSERT_GT(*saved.step, 0);

    // The sheet is open when a shrink comes to wait.
    pane->openCustomiseSheet();
    settleEvents();
    ASSERT_TRUE(pane->customiseSheet());
    // Window modality blocks the settings window under the sheet. The test therefore calls the
    // pane's commitStep directly instead of moving the slider.
    EXPECT_EQ(pane->customiseSheet()->windowModality(), Qt::WindowModal);
    // The sheet's own screenshots: its space column fits "… a year".
    saveScreenshots(fixture.model(), pane->customiseSheet(), QStringLiteral("settings"), QStringLiteral("history-customise"));
    pane->commitStep(0); // the smallest size: a shrink
    settleEvents();
    // The pane's state holds the new choice while the model keeps the old one. The two part here
    // and meet again only when the shrink is confirmed or dropped.
    EXPECT_TRUE(pane->state().isPending());
    EXPECT_EQ(fixture.model().settings().historySetting, saved) << "nothing applied before confirmation";
    ASSERT_TRUE(pane->warningBox()->isVisible());
    // Told to assistive technology: the box's description is the title and
    // the warning. (Qt 6.4 hands the alert event on, even to an installed
    // update handler, only while a platform accessibility bridge is active,
    // which the offscreen platform lacks; so the event itself is not seen here.)
    const QString description = pane->warningBox()->accessibleDescription();
    EXPECT_EQ(description, pane->warningBox()->title()->text() + QLatin1Char(' ') + pane->warningBox()->warning()->text());
    saveScreenshots(fixture.model(), &view, QStringLiteral("settings"), QStringLiteral("history-shrink-pending"));
    // The returned light image is what the pixels are read from.
    const QImage image = saveScreenshot(&view, QStringLiteral("settings"), QStringLiteral("history-shrink-pending"), Look::light);
    // The warning box's card: orange at 8 % over the card colour.
    const QPoint inside = pane->warningBox()->mapTo(&view, QPoint(4, pane->warningBox()->height() / 2));
    const QColor pixel = image.pixelColor(inside);
    const QColor orange = TarnelThemeRoot::current().color(ThemeColor::orange);
    ASSERT_TRUE(view.rect().contains(inside)) << "the box is scrolled into view";
    // Six pixels to the left of a point four inside the box is two pixels outside it, on the
    // colour that the orange is laid over.
    const QColor under = image.pixelColor(inside - QPoint(6, 0)); // beside the box
    // Blending at 8 % keeps 92 % of the colour below. Blue tells more than red on a light card:
    // over a blue of 1.0, an orange without blue would give 0.92.
    EXPECT_NEAR(pixel.redF(), under.redF() * 0.92 + orange.redF() * 0.08, 0.02);
    EXPECT_NEAR(pixel.blueF(), under.blueF() * 0.92 + orange.blueF() * 0.08, 0.02);

    // Checked again just before the window closes, so that the sheet's disappearance below can
    // only come from the closing.
    ASSERT_TRUE(pane->customiseSheet());
    // Hiding does not destroy the view, so the same pane can be asked afterwards what it dropped.
    view.hide(); // the window closes
    settleEvents();
    EXPECT_FALSE(pane->state().isPending());
    EXPECT_FALSE(pane->customiseSheet());
    view.show();
    settleEvents();
    // Shown again, the pane starts from the saved setting and not from the dropped choice.
    EXPECT_EQ(pane->state().displayed, saved);
    EXPECT_FALSE(pane->warningBox()->isVisible());
    EXPECT_FALSE(pane->showsInitialNotice());
}

// The second way to drop a shrink: the window stays open and only the pending choice goes.
TEST(HistoryPaneView, EscapeRevertsAPendingShrink)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    SettingsView view(fixture.model(), SettingsEnvironment());
    fixture.model().setSettingsTabSelection(SettingsTab::history);
    view.show();
    settleEvents();
    HistoryPane* pane = view.historyPane();
    const HistorySetting saved = fixture.model().settings().historySetting;
    pane->commitStep(0);
    settleEvents();
    ASSERT_TRUE(pane->state().isPending());
    // The key is sent to the slider, so the slider's focus is part of what is tested.
    pane->slider()->setFocus();
    QTest::keyClick(pane->slider(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(pane->state().isPending());
    EXPECT_EQ(pane->state().displayed, saved);
    // The knob has to return as well; restoring the state alone would leave it on step 0.
    EXPECT_EQ(pane->slider()->value(), *saved.step);
    EXPECT_FALSE(pane->warningBox()->isVisible());
}

// --- General --------------------------------------------------------------

TEST(GeneralPaneView, SnippetsIntervalAndLaunchSwitch)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    GeneralPane pane(fixture.model());
    pane.show();
    settleEvents();

    // Children are found in the order they were added, so index 0 is the ssh-add command and index
    // 1 the configuration lines.
    const QList<CopyableSnippet*> snippets = pane.findChildren<CopyableSnippet*>();
    ASSERT_EQ(snippets.size(), 2);
    snippets[0]->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ssh-add ~/.ssh/id_ed25519"));
    EXPECT_TRUE(snippets[0]->isShowingCopied());
    snippets[1]->copyButton()->click();
    // The line break and the indentation must survive the copy, since the text is meant to be
    // pasted into a file.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Host *\n  AddKeysToAgent yes"));

    // Committed on Return; below 1 s becomes 1 s; non-finite text changes nothing.
    auto* field = pane.findChild<QLineEdit*>(QStringLiteral("pollInterval"));
    ASSERT_TRUE(field);
    // The rows run in order on one field and build on each other: "nan" and "inf" expect 1 only
    // because "0.2" stored it just before. Moving a row changes what those two must expect.
    const struct {
        QString typed;
        double stored;
        QString shown;
    } cases[] = {
        { QStringLiteral("15"), 15, QStringLiteral("15") },
        { QStringLiteral("0.2"), 1, QStringLiteral("1") },
        { QStringLiteral("nan"), 1, QStringLiteral("1") },
        { QStringLiteral("inf"), 1, QStringLiteral("1") },
        { QStringLiteral("2.5"), 2.5, QStringLiteral("2.5") },
    };
    for (const auto& c : cases) {
        field->setFocus();
        // Typing replaces the selection; without it the new digits would join the old text.
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // The stored value is compared exactly, which works as 15, 1 and 2.5 have exact binary
        // forms.
        EXPECT_EQ(fixture.model().settings().globalPollingInterval, c.stored) << c.typed.toStdString();
        // The field is rewritten with what was stored, so a refused or raised value does not stay
        // on screen.
        EXPECT_EQ(field->text(), c.shown) << c.typed.toStdString();
    }

    // Notifications off keeps the sound switch usable.
    auto* notifications = pane.findChild<QCheckBox*>(QStringLiteral("notificationsEnabled"));
    auto* sound = pane.findChild<QCheckBox*>(QStringLiteral("soundAlertsEnabled"));
    // Clicked only when on, because a click toggles and would otherwise switch notifications on.
    if (notifications->isChecked())
        notifications->click();
    EXPECT_TRUE(sound->isEnabled());

    // The launch switch writes our entry into XDG_CONFIG_HOME and removes it.
    QTemporaryDir dir;
    // The folder does not exist yet and its name has a space, so the switch has to create the path
    // and cope with the blank.
    const QString home = dir.filePath(QStringLiteral("config home"));
    // The variable belongs to the whole process. It is kept here and put back at the end, so later
    // tests see the old value.
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    // Set before the first click, so the entry lands in the temporary folder instead of the user's
    // own autostart folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    const QString entry = home + QStringLiteral("/autostart/tarnel.desktop");
    auto* launch = pane.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"));
    auto* launchError = pane.findChild<QLabel*>(QStringLiteral("launchError"));
    launch->click();
    // The file and the stored setting are checked as a pair after each click, as they must not
    // drift apart.
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(fixture.model().settings().launchAtLogin);
    launch->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(fixture.model().settings().launchAtLogin);

    // A file where the autostart folder belongs: the switch says why and stays off.
    ASSERT_TRUE(QDir(home + QStringLiteral("/autostart")).removeRecursively());
    // A plain file can take the name only once the folder is gone. With it in place the autostart
    // folder cannot be created, and writing the entry fails.
    QFile blocker(home + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    launch->click();
    // The click itself turned the box on, so it has to be turned back after the failure, and the
    // setting must not have followed it.
    EXPECT_FALSE(launch->isChecked());
    EXPECT_FALSE(fixture.model().settings().launchAtLogin);
    // isHidden asks about the label's own state and does not depend on whether its parents are on
    // screen.
    EXPECT_FALSE(launchError->isHidden());
    EXPECT_FALSE(launchError->text().isEmpty());
    qputenv("XDG_CONFIG_HOME", oldHome);
}

// --- Data -----------------------------------------------------------------

// Answers the save dialog in the test's place.
class ScriptedChooser final : public SaveLocationChooser {
public:
    // Must be set before an export starts, since calling an empty std::function throws. Returning
    // std::nullopt stands for a cancelled dialog.
    std::function<std::optional<QString>(const SaveRequest&)> answer;
    // Replies before it returns, so the answer runs while the export waits with its temporary file
    // on disk. The tests use that moment to read the file or to delete it.
    void choose(QWidget*, const SaveRequest& request, Answer reply) override { reply(answer(request)); }
};

// Names only, and an empty list when there is no private folder. Comparing two calls shows whether
// an export left a file behind.
QStringList temporaryCsvFiles()
{
    const std::optional<QString> folder = PrivateTemporaryFolder::path();
    return folder ? QDir(*folder).entryList({ QStringLiteral("*.csv") }, QDir::Files) : QStringList();
}

// Runs one export to its end. True means that it finished, not that it saved: failures and
// cancellations count too, and the caller checks the outcome.
bool exportOnce(CSVExportRow* row)
{
    QSignalSpy finished(row, &CSVExportRow::finished);
    row->exportButton()->click();
    // The export may finish inside the click. The count is looked at first because wait() only
    // sees later emissions and would then run out its ten seconds.
    return finished.count() > 0 || finished.wait(10000);
}

TEST(DataPaneView, CsvSavesAtomicallyFailsVisiblyAndCancelsCleanly)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    const StandardFleet fleet = fixture.populate();
    // Shared with the pane through the environment, so the test can change the answer between
    // exports.
    auto chooser = std::make_shared<ScriptedChooser>();
    SettingsEnvironment environment;
    environment.chooser = chooser;
    DataPane pane(fixture.model(), environment.withDefaults(fixture.model()));
    pane.show();
    settleEvents();
    CSVExportRow* row = pane.statsExports()->row(fleet.healthy.id);
    ASSERT_TRUE(row);
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("web 1.csv"));
    // The folder may hold files already, so later checks compare with this list and not with an
    // empty one.
    const QStringList before = temporaryCsvFiles();

    // Saved: the model's file, byte for byte.
    QByteArray modelFile;
    // Reads the temporary file at the moment the dialog would be open, then accepts with a
    // destination. The file has the suggested name inside the private folder.
    chooser->answer = [&](const SaveRequest& request) -> std::optional<QString> {
        EXPECT_TRUE(request.suggestedName.endsWith(QStringLiteral(".csv")));
        const std::optional<QString> folder = PrivateTemporaryFolder::path();
        QFile file(*folder + QLatin1Char('/') + request.suggestedName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        modelFile = file.readAll();
        return destination;
    };
    ASSERT_TRUE(exportOnce(row));
    // This object is used again after the next export, so it is closed between reads and opened
    // afresh each time.
    QFile saved(destination);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    saved.close();
    EXPECT_EQ(savedBytes, modelFile);
    // The header is spelled out, because comparing the two files alone would accept a wrong but
    // identical header in both.
    EXPECT_TRUE(savedBytes.startsWith("timestamp,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,mem_available_mb,"
                                      "mem_percent,uptime,load_1m,load_5m,load_15m,docker_running,docker_stopped\n"));
    EXPECT_TRUE(row->errorLabel()->isHidden());
    EXPECT_EQ(temporaryCsvFiles(), before);

    // The temporary file vanishes before the copy: the old file stays, the row says why.
    chooser->answer = [&](const SaveRequest& request) -> std::optional<QString> {
        // With its source gone the copy must fail, while a good file from the first export already
        // stands at the destination.
        QFile::remove(*PrivateTemporaryFolder::path() + QLatin1Char('/') + request.suggestedName);
        return destination;
    };
    ASSERT_TRUE(exportOnce(row));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The destination may not be emptied before the new content is ready, or the earlier export
    // would be lost here.
    EXPECT_EQ(saved.readAll(), savedBytes);
    saved.close();
    EXPECT_FALSE(row->errorLabel()->isHidden());
    EXPECT_TRUE(row->errorLabel()->text().startsWith(QStringLiteral("Could not save “web 1.csv”"))) << row->errorLabel()->text().toStdString();
    // A failed save must not leave a partial file beside the old one either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("web 1.csv") });

    // Cancelled: nothing written, no message, no temporary file left.
    chooser->answer = [](const SaveRequest&) { return std::optional<QString>(); };
    ASSERT_TRUE(exportOnce(row));
    // The message of the failed export before this one has to go, so a cancelled try does not look
    // like a failure.
    EXPECT_TRUE(row->errorLabel()->isHidden());
    EXPECT_EQ(temporaryCsvFiles(), before);
}

TEST(DataPaneView, LongNamesElideInsideTheWindow)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    // 120 characters without a place to wrap after the first blank, and an ampersand, which Qt
    // reads as a shortcut marker in button texts.
    Server server = fixture.makeServer(QStringLiteral("R&D ") + QString(116, QLatin1Char('n')));
    server.hostname = QString(120, QLatin1Char('h'));
    // The returned server replaces the local one, and its id finds the row below.
    server = fixture.addServer(server);
    SettingsView view(fixture.model(), SettingsEnvironment());
    fixture.model().setSettingsTabSelection(SettingsTab::data);
    view.show();
    settleEvents();
    const int width = view.width();
    EXPECT_LE(view.minimumSizeHint().width(), 700) << "a long name never widens the window";
    DataPane* pane = view.findChild<DataPane*>();
    ASSERT_TRUE(pane);
    CSVExportRow* row = pane->statsExports()->row(server.id);
    ASSERT_TRUE(row);
    // The row's right edge in the view's coordinates; beyond the view's width it would be cut off
    // or need sideways scrolling.
    EXPECT_LE(row->mapTo(&view, QPoint(row->width(), 0)).x(), width);
    EXPECT_TRUE(row->exportButton()->isVisibleTo(&view));
    EXPECT_LE(row->exportButton()->mapTo(&view, QPoint(row->exportButton()->width(), 0)).x(), width)
        << "the button stays in the window";
    // Only shortened lines are checked, as they are the ones whose text cannot be read in full.
    for (auto* line : row->findChildren<ElidedLabel*>())
        if (line->isElided())
            EXPECT_EQ(shownToolTip(line->toolTip()), line->text());
    QCheckBox* box = nullptr;
    // The boxes share one object name, and their visible text may be shortened. The accessible
    // name carries the full server name and tells them apart.
    for (QCheckBox* candidate : pane->findChildren<QCheckBox*>(QStringLiteral("exportServer")))
        if (candidate->accessibleName() == server.name)
            box = candidate;
    ASSERT_TRUE(box);
    // Doubling is how a literal ampersand is written in a button's text; a single one would vanish
    // and underline the next letter.
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("R&&D "))) << "the & shows as written";
    EXPECT_LE(box->sizeHint().width(), 400);
    EXPECT_EQ(shownToolTip(box->toolTip()), server.name);
    view.resize(width, 1100); // the whole pane
    saveScreenshots(fixture.model(), &view, QStringLiteral("settings"), QStringLiteral("data-long-names"));
}

// The configuration export's names elide at the row's width, not before.
TEST(DataPaneView, ExportNamesTakeTheRowsWidth)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    // One letter repeated makes the elided width easy to judge in units of that letter.
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("app-") + QString(110, QLatin1Char('x'))));
    SettingsView view(fixture.model(), SettingsEnvironment());
    fixture.model().setSettingsTabSelection(SettingsTab::data);
    view.show();
    settleEvents();
    QCheckBox* box = view.findChild<QCheckBox*>(QStringLiteral("exportServer"));
    ASSERT_TRUE(box);
    // Two levels up from the box is the card, so another layout between them would break this
    // lookup.
    QWidget* card = box->parentWidget()->parentWidget();
    // The style says how much of the box is left for text beside the tick. It is computed on each
    // call, so it follows the box after the card is narrowed below.
    const auto textRoom = [&] {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    };
    const QString shown = box->text();
    const QFontMetrics metrics(box->font());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // It takes the row's width: the box spans the card's inside, and its
    // text fills the room beside the tick up to less than two characters.
    EXPECT_GE(box->mapTo(card, QPoint(box->width(), 0)).x(), card->width() - 40);
    // The two bounds belong together: the text must fit, and it must not be cut early. With room
    // for 300 and an "x" 7 wide, it has to measure 286 to 300.
    EXPECT_LE(metrics.horizontalAdvance(shown), textRoom());
    EXPECT_GE(metrics.horizontalAdvance(shown), textRoom() - 2 * metrics.horizontalAdvance(QLatin1Char('x')));
    EXPECT_EQ(shownToolTip(box->toolTip()), server.name);
    EXPECT_EQ(box->accessibleName(), server.name);
    if (auto* pane = view.findChild<DataPane*>())
        pane->ensureWidgetVisible(box);
    saveScreenshots(fixture.model(), &view, QStringLiteral("settings"), QStringLiteral("data-export-names"));
    // And follows it.
    card->setFixedWidth(card->width() - 150);
    // The new width reaches the box through layout and resize events, and only then is the name
    // shortened again.
    settleEvents();
    EXPECT_LE(metrics.horizontalAdvance(box->text()), textRoom());
    EXPECT_GE(metrics.horizontalAdvance(box->text()), textRoom() - 2 * metrics.horizontalAdvance(QLatin1Char('x')));
    EXPECT_LE(view.minimumSizeHint().width(), 620) << "a long name never widens the window";
}

TEST(DataPaneView, ClearingDeploymentHistoryAsksFirst)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    // Set before the pane is built, so its first count is already 5.
    fixture.model().setFixtureDeploymentCount(5);
    DataPane pane(fixture.model(), SettingsEnvironment().withDefaults(fixture.model()));
    pane.show();
    settleEvents();
    EXPECT_EQ(pane.deploymentCount(), 5);
    ASSERT_TRUE(pane.clearButton()->isEnabled());

    // Cancelled: nothing deleted.
    pane.clearButton()->click();
    // Clicking returns while the confirmation is still open, which lets the test look at the model
    // before it answers.
    settleEvents();
    ASSERT_TRUE(pane.clearConfirmation());
    // Asking alone must delete nothing.
    EXPECT_EQ(fixture.model().fixtureDeploymentCount(), 5);
    pane.clearConfirmation()->button(QMessageBox::Cancel)->click();
    settleEvents();
    EXPECT_FALSE(pane.clearConfirmation());
    EXPECT_EQ(pane.deploymentCount(), 5);

    // Confirmed: deleted, and said so.
    pane.clearButton()->click();
    settleEvents();
    ASSERT_TRUE(pane.clearConfirmation());
    // Found by object name, so the button's wording can change without touching the test.
    pane.clearConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmClear"))->click();
    // Deleting goes on after the click. This keeps the event loop running until the pane is done,
    // for ten seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isClearing(), 10000);
    EXPECT_EQ(pane.deploymentCount(), 0);
    EXPECT_EQ(pane.clearResult()->text(), QStringLiteral("Cleared."));
    // With nothing left to clear, the button stays off.
    EXPECT_FALSE(pane.clearButton()->isEnabled());
}

// --- Daemon ---------------------------------------------------------------

// An upgrade that logs from another thread and ends when the test says so.
QPromise<void>* upgradeGate = nullptr;
// Counts entries into the upgrade, so a second start shows even if the session hid it.
int upgradeRuns = 0;

// A plain function without captures, so the gate and the counter live outside it. The gate must be
// set and started before an upgrade begins.
QCoro::Task<DaemonUpgradeCounts> gatedUpgrade(AppViewModel&, DalvernService::Log log)
{
    ++upgradeRuns;
    // Joined at once: both lines have been logged, in order, before the coroutine suspends, yet
    // they come from a thread that is not the window's.
    std::thread([log] {
        log(QStringLiteral("edge-1: upgrading"));
        log(QStringLiteral("edge-1: done"));
    }).join();
    QFuture<void> gate = upgradeGate->future();
    // Suspends here until the test finishes the gate, which keeps the session running across the
    // tab switches.
    co_await gate;
    co_return DaemonUpgradeCounts { 1, 0 };
}

TEST(DaemonPaneView, ASecondUpgradeIsRefusedAfterATabSwitch)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.populate();
    QPromise<void> gate;
    gate.start();
    upgradeGate = &gate;
    // Reset here because the counter outlives a single run of the test.
    upgradeRuns = 0;
    SettingsEnvironment environment;
    environment.upgrade = &gatedUpgrade;
    SettingsView view(fixture.model(), environment);
    fixture.model().setSettingsTabSelection(SettingsTab::daemon);
    view.show();
    settleEvents();
    DaemonPane* pane = view.daemonPane();
    pane->refresh();
    // The button exists only where there is something to upgrade, so it is checked before it is
    // clicked.
    ASSERT_TRUE(pane->upgradeButton());
    pane->upgradeButton()->click();
    settleEvents();
    EXPECT_TRUE(view.upgradeSession().isRunning());

    // Leaving the tab and returning must not lose the run: its state is read from the view's
    // session and not from the pane.
    fixture.model().setSettingsTabSelection(SettingsTab::general);
    settleEvents();
    fixture.model().setSettingsTabSelection(SettingsTab::daemon);
    settleEvents();
    pane->refresh();
    // Asked for again after the refresh, because an earlier pointer may no longer be the button on
    // show.
    ASSERT_TRUE(pane->upgradeButton());
    EXPECT_FALSE(pane->upgradeButton()->isEnabled());
    // Goes past the disabled button straight to the session, which has to refuse by itself. The
    // count of 1 confirms that no second upgrade began.
    EXPECT_FALSE(view.upgradeSession().start());
    EXPECT_EQ(upgradeRuns, 1);
    // Each logged line ends in a line break and appears once, also after the tab switches.
    EXPECT_EQ(view.upgradeSession().log(), QStringLiteral("edge-1: upgrading\nedge-1: done\n"));

    // Lets the coroutine go on. Its result arrives through the event loop, so the next line waits
    // instead of checking at once.
    gate.finish();
    QTRY_VERIFY_WITH_TIMEOUT(!view.upgradeSession().isRunning(), 10000);
    ASSERT_TRUE(view.upgradeSession().result());
    EXPECT_EQ(*view.upgradeSession().result(), (DaemonUpgradeCounts { 1, 0 }));
    // The gate is local to this test, so the pointer is cleared before it would dangle.
    upgradeGate = nullptr;
}

} // namespace
