// The connection test and save through a stand-in SSH run: which answers
// pass, what a failure shows, what a save stores and asks of the model, the
// host-key row for the server and for its jump host, and what "Trust new key"
// pins (through a stand-in for the known_hosts edit).

#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ShownText.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/MonitoringTab.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// Drives the editor dialog through tests, saves and host-key repairs by scripting what each SSH
// run answers. A test sets runs.answer, calls test(), which starts a run and waits for its end,
// then checks the outcome, the widgets, the model or servers.json. Pinning is scripted too:
// recordKnownHostsPin logs the request in the fixture's KnownHostsPins and answers from its flags.
// The answer and the flags stay in force until changed, so they must be set before the step that
// reads them. Recorded ssh messages come from fixture files; one that can't be opened fails the
// test and yields empty text.
QString recordedFailure(const QString& name)
{
    QFile file(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/ssh/host-key/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

struct KnownHostsPins {
    QList<KnownHostsTarget> targets;
    QStringList keys;
    bool succeeds = true;
    QList<KnownHostsPatternPin> patternPins;
    bool revoked = false;
    QList<KnownHostsFileEntry> otherPins;
};

// target and key are taken by value so that they live in the coroutine's frame. pins is a plain
// pointer and must outlive the task; it points to a fixture member, which outlasts the dialogs
// that are local to a test body.
QCoro::Task<KnownHostsRemoval> recordKnownHostsPin(KnownHostsPins* pins, KnownHostsTarget target, QString key)
{
    // The request is logged before the revoked check, so a refused pin is counted as well. An
    // empty list therefore means that the editor did not ask at all.
    pins->targets.append(target);
    pins->keys.append(key);
    if (pins->revoked)
        co_return KnownHostsRemoval { false, false, {}, true, {} };
    // A failed write still carries the pattern lines and other pins, which lets a test combine
    // "not pinned" with a line to be named.
    co_return KnownHostsRemoval { true, pins->succeeds, pins->patternPins, false, pins->otherPins };
}

// What ssh refuses for the endpoint named: the key offered in its place.
HostKeyChange changeOf(HostKeyChange::Hop hop, const QString& name)
{
    // The key is the same for either hop, and the verdict keeps its default, which the editor
    // reports as a changed key. A test for another verdict sets it afterwards.
    return { hop, name, QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmV3") };
}

class EditorOutcomeTest : public EditorTest {
protected:
    // Opens a shown dialog on the scripted services. The pin callback captures the fixture, so the
    // dialog must not outlive it; isNew decides whether a later save adds a server or updates one
    // in the model.
    std::unique_ptr<ServerEditDialog> open(const Server& server, bool isNew)
    {
        ServerEditorServices services = editorServices(runs, keys, factory, recorder);
        services.pinHostKey = [this](KnownHostsTarget target, QString key, KnownHostsEditor::Programs) {
            return recordKnownHostsPin(&knownHosts, std::move(target), std::move(key));
        };
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, isNew, services, nullptr);
        dialog->show();
        // Passwords load asynchronously. Waiting here keeps a test from starting a run on a form
        // that is still loading.
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        return dialog;
    }

    // With save set, the run goes the way of the Save button, and the server is stored if it
    // passes. The dialog can still be asked for its outcome after such a save: closing hides it,
    // while the caller's unique_ptr keeps it alive.
    TestOutcome test(ServerEditDialog& dialog, bool save = false)
    {
        dialog.startConnectionTest(save);
        EXPECT_TRUE(waitUntil([&] { return !dialog.isTesting(); }));
        return dialog.testOutcome();
    }

    // The server is not added to the model, so a test that needs an existing one must call
    // fixture.addServer itself.
    static Server newServer(const QString& host, qint64 port)
    {
        Server server = Server::makeNew();
        server.name = QStringLiteral("loopback");
        server.hostname = host;
        server.port = port;
        return server;
    }

    // Reads the file instead of the model, to prove that a save reached the disk. A file that
    // can't be opened gives an empty array, the same as a file with no servers.
    QJsonArray storedServers() const
    {
        QFile file(fixture.dataFolder() + QStringLiteral("/servers.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    KnownHostsPins knownHosts;
};

} // namespace

TEST_F(EditorOutcomeTest, OnlyOkPasses)
{
    // A trailing newline is tolerated, but neither other capitals nor extra words are. Two of the
    // six answers pass, which gives the two stored servers and six runs counted at the end.
    const struct {
        const char* output;
        bool passes;
    } cases[] = { { "ok", true }, { "ok\n", true }, { "OK", false }, { "", false }, { "ok then", false }, { "not ok", false } };
    for (const auto& c : cases) {
        // Each case gets its own new server and dialog, because a passing save closes the dialog
        // it came from.
        auto dialog = open(newServer(QStringLiteral("web.example"), 22), true);
        runs.answer = RunAnswer::output(QString::fromLatin1(c.output));
        const TestOutcome outcome = test(*dialog, true);
        if (c.passes) {
            EXPECT_EQ(outcome, TestOutcome::success()) << c.output;
        } else {
            // The command itself ran without failing here, so there is no error text to quote and
            // the general message stands in for it.
            EXPECT_EQ(outcome, TestOutcome::error(QStringLiteral("Couldn't connect. Check host, port, and credentials.")))
                << c.output;
            EXPECT_TRUE(dialog->isVisible());
        }
    }
    // Only the passing save stored anything.
    EXPECT_EQ(fixture.model().servers().size(), 2);
    // The file must agree with the model: a refused answer may not leave a server behind in
    // either.
    EXPECT_EQ(storedServers().size(), 2);
    // Every run used a fresh candidate with the form's values.
    EXPECT_EQ(runs.calls.size(), 6);
    EXPECT_EQ(runs.calls.first().server.hostname, QStringLiteral("web.example"));
}

TEST_F(EditorOutcomeTest, AFailureIsShownAsItIs)
{
    auto dialog = open(newServer(QStringLiteral("web.example"), 22), true);
    runs.answer = RunAnswer::failure(QStringLiteral("ssh: Could not resolve hostname web.example"));
    // The words given are kept whole behind a prefix with the exit code. The run was started as a
    // save, so the empty model and install list below show that the failure stopped it.
    EXPECT_EQ(test(*dialog, true),
        TestOutcome::error(QStringLiteral("Command failed (exit 255): ssh: Could not resolve hostname web.example")));
    EXPECT_TRUE(fixture.model().servers().isEmpty());
    EXPECT_TRUE(recorder.installs.isEmpty());

    // A server that prints ssh's words for a changed key, after a good login,
    // is not taken at its word: no offer to trust another key.
    for (const char* recording : { "changed-target.txt", "not-known.txt" }) {
        const QString words = recordedFailure(QString::fromLatin1(recording));
        runs.answer = RunAnswer::failure(words);
        // The same recording leads to a trust offer when it arrives as a client failure with a
        // verdict. Here it comes without one, so the wording alone must stay an ordinary error.
        EXPECT_EQ(test(*dialog), TestOutcome::error(QStringLiteral("Command failed (exit 255): ") + words)) << recording;
    }
}

TEST_F(EditorOutcomeTest, AFailureThatLooksLikeMarkupIsShownAsWritten)
{
    // Any host a user types may answer with a pre-login banner in HTML.
    const QString hostile = QStringLiteral("<h1>x</h1>");
    auto dialog = open(newServer(QStringLiteral("web.example"), 22), true);
    runs.answer = RunAnswer::failure(hostile);
    // The outcome is not compared, since the scan below looks at the widgets that display it.
    test(*dialog);
    const MarkupScan scan = scanForMarkup(dialog.get(), hostile);
    // At least one place must show the text; if none did, the empty list of leaks would prove
    // nothing.
    EXPECT_GE(scan.sinks, 1);
    EXPECT_TRUE(scan.leaks.isEmpty()) << scan.leaks.join(QStringLiteral("; ")).toStdString();
}

TEST_F(EditorOutcomeTest, SavingANewServerInstallsNavigatesAndCloses)
{
    // The first round leaves the install option as it is and expects one install; the second
    // clicks it off and expects none. The log is cleared at the start of each round so that the
    // counts don't add up.
    for (const bool install : { true, false }) {
        recorder.installs.clear();
        const Server server = newServer(install ? QStringLiteral("a.example") : QStringLiteral("b.example"), 22);
        auto dialog = open(server, true);
        if (!install)
            dialog->findChild<QAbstractButton*>(QStringLiteral("installDaemon"))->click();
        EXPECT_EQ(test(*dialog, true), TestOutcome::success());
        EXPECT_FALSE(dialog->isVisible());
        // A new server is also the one the main view is asked to open, matched by its id.
        EXPECT_EQ(fixture.model().navigateToServer(), server.id);
        EXPECT_EQ(recorder.installs.size(), install ? 1 : 0);
        // Withdraws the request, so the second round starts with none pending and has to make its
        // own.
        fixture.model().setNavigateToServer(std::nullopt);
    }
    // Both rounds saved a server, with or without the install, and the file keeps them in the
    // order they were saved.
    const QJsonArray stored = storedServers();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("hostname")).toString(), QStringLiteral("a.example"));
}

TEST_F(EditorOutcomeTest, SavingAnExistingServerKeepsWhatChangedElsewhere)
{
    Server server = fixture.makeServer(QStringLiteral("db-1"));
    // Neither value can be shown exactly by the editor: 72.5 appears as 72%, and 45 seconds
    // matches no entry of the picker. A save that read the widgets back would therefore alter
    // them.
    server.thresholds.cpuWarning = 72.5;
    server.thresholds.warmupSeconds = 45;
    fixture.addServer(server);
    // The dialog opens before the tags change, so the server it was given is out of date by the
    // time of the save.
    auto dialog = open(server, false);

    // Meanwhile, elsewhere: tags change.
    Server elsewhere = fixture.model().servers().first();
    elsewhere.tags = { QStringLiteral("prod") };
    fixture.model().updateServer(elsewhere);

    dialog->connectionCard()->nameField()->setText(QStringLiteral("db-primary"));
    // QLineEdit::setText does not emit textEdited, the signal of a user's typing, so it is sent by
    // hand for the form to take the name.
    Q_EMIT dialog->connectionCard()->nameField()->textEdited(QStringLiteral("db-primary"));
    EXPECT_EQ(test(*dialog, true), TestOutcome::success());
    EXPECT_FALSE(dialog->isVisible());
    const Server saved = fixture.model().servers().first();
    // The name comes from the form and the tags from the model's current server. Writing the
    // dialog's whole copy back would have lost "prod".
    EXPECT_EQ(saved.name, QStringLiteral("db-primary"));
    EXPECT_EQ(saved.tags, QStringList { QStringLiteral("prod") });
    // Values the editor only showed are written back unchanged.
    EXPECT_EQ(saved.thresholds.cpuWarning, 72.5);
    EXPECT_EQ(saved.thresholds.warmupSeconds, 45);
    // Saving a server that already exists neither moves the main view nor starts an install,
    // unlike saving a new one.
    EXPECT_EQ(fixture.model().navigateToServer(), std::nullopt);
    EXPECT_TRUE(recorder.installs.isEmpty());
}

TEST_F(EditorOutcomeTest, IntervalThresholdAndTimingEditsReachTheSave)
{
    Server server = fixture.makeServer(QStringLiteral("db-1"));
    server.thresholds.cpuWarning = 72.5;
    server.thresholds.warmupSeconds = 45;
    fixture.addServer(server);
    auto dialog = open(server, false);
    MonitoringTab* tab = dialog->advancedCard()->monitoringTab();
    // Sets the baseline for the edits: the stored 72.5 is shown without its fraction, and index -1
    // means that no picker entry stands for 45 seconds.
    EXPECT_EQ(tab->thresholdValue(0)->text(), QStringLiteral("72%"));
    EXPECT_EQ(tab->warmupPicker()->currentIndex(), -1);

    QLineEdit* interval = tab->intervalField();
    // The order matters, as a rejected entry leaves the value before it. 0.5 is raised to 1, nan
    // leaves that 1, 90 is taken, and inf leaves the 90.
    for (const auto& [typed, stored] : { std::pair { "0.5", 1.0 }, std::pair { "nan", 1.0 }, std::pair { "90", 90.0 },
             std::pair { "inf", 90.0 } }) {
        interval->setText(QString::fromLatin1(typed));
        Q_EMIT interval->textEdited(interval->text());
        EXPECT_EQ(dialog->form().server.pollingInterval, stored) << typed;
    }
    // The field still reads "inf" at this point. Ending the edit puts back the value that the form
    // holds.
    Q_EMIT interval->editingFinished();
    EXPECT_EQ(interval->text(), QStringLiteral("90"));

    tab->thresholdSlider(0)->setValue(83); // a drag lands between steps
    // 83 moves to 85, so the slider, its label and the saved threshold all agree on the step and
    // not on the raw position.
    EXPECT_EQ(tab->thresholdSlider(0)->value(), 85);
    EXPECT_EQ(tab->thresholdValue(0)->text(), QStringLiteral("85%"));
    tab->recoveryPicker()->setCurrentIndex(3);
    // QComboBox emits activated when a user picks an entry, not on setCurrentIndex, so the choice
    // has to be announced by hand. Entry 3 is the 60 seconds checked after the save.
    Q_EMIT tab->recoveryPicker()->activated(3);

    EXPECT_EQ(test(*dialog, true), TestOutcome::success());
    const Server saved = fixture.model().servers().first();
    EXPECT_EQ(saved.pollingInterval, 90);
    EXPECT_EQ(saved.thresholds.cpuWarning, 85);
    // The warm-up picker was not touched, so 45 survives even though other thresholds of the same
    // server were edited.
    EXPECT_EQ(saved.thresholds.warmupSeconds, 45);
    EXPECT_EQ(saved.thresholds.recoverySeconds, 60);
}

TEST_F(EditorOutcomeTest, AServerSwitchedBackOnIsMonitoredAtOnce)
{
    Server server = fixture.makeServer(QStringLiteral("old-vm"));
    server.isEnabled = false;
    fixture.addServer(server);
    // Canned output has to be in place before monitoring can start for this server, or its first
    // run would have nothing prepared to return.
    fixture.fleet().outputs.insert(server.id, CannedFleet::output(10, 20));
    fixture.model().startMonitoring();
    settleEvents();
    // Monitoring is running by now and has passed over the disabled server, so a task found later
    // must come from the save.
    EXPECT_FALSE(fixture.model().monitoringTasks().contains(server.id));

    auto dialog = open(server, false);
    MonitoringTab* tab = dialog->advancedCard()->monitoringTab();
    EXPECT_FALSE(tab->alertsSwitch()->isVisible()); // only "Monitor this server" while off
    tab->monitorSwitch()->click();
    EXPECT_TRUE(tab->alertsSwitch()->isVisible());
    EXPECT_EQ(test(*dialog, true), TestOutcome::success());
    // Checked straight after the save, with no second call to startMonitoring: the save itself
    // must add the task.
    EXPECT_TRUE(fixture.model().monitoringTasks().contains(server.id));
    // A task in the map has not necessarily run yet, so the first run on the fleet is waited for
    // separately.
    EXPECT_TRUE(waitUntil([&] { return fixture.fleet().runs.value(server.id) > 0; }));
    fixture.model().stopMonitoring();
}

TEST_F(EditorOutcomeTest, AChangedHostKeyNamesItsEndpointAndOnlyItsOfferIsPinned)
{
    const QString serverName = QStringLiteral("[127.0.0.1]:47001");
    const QString jumpName = QStringLiteral("[127.0.0.1]:47002");
    Server server = newServer(QStringLiteral("127.0.0.1"), 47001);
    // Server and jump host share one address and differ in port alone, so a mix-up of the two
    // endpoints would show in the name that gets pinned.
    server.jumpHost = JumpHost { QStringLiteral("127.0.0.1"), 47002, QStringLiteral("ops"), AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa")) };
    fixture.addServer(server);

    const struct {
        const char* recording;
        HostKeyChange change;
        const char* title;
    } cases[] = {
        { "changed-target.txt", changeOf(HostKeyChange::Hop::target, serverName), "This server's SSH host key changed" },
        { "changed-jump.txt", changeOf(HostKeyChange::Hop::jump, jumpName), "The jump host's SSH host key changed" },
    };
    for (const auto& c : cases) {
        // The log belongs to the fixture and would carry over from the first case, breaking the
        // check for exactly one request.
        knownHosts.targets.clear();
        knownHosts.keys.clear();
        auto dialog = open(server, false);
        // The verdict passed along with the text decides which endpoint is named. The run is
        // started as a save, which must not go through.
        runs.answer = RunAnswer::clientFailure(recordedFailure(QString::fromLatin1(c.recording)), c.change);
        const TestOutcome outcome = test(*dialog, true);
        EXPECT_EQ(outcome, TestOutcome::hostKeyChanged(c.change)) << c.recording;
        EXPECT_EQ(dialog->outcomeArea()->hostKeyTitle()->text(), QString::fromLatin1(c.title));
        EXPECT_TRUE(dialog->isVisible()); // nothing saved

        // The answer is replaced before the click because the repeated test reads it once the pin
        // is done.
        runs.answer = RunAnswer::output(QStringLiteral("ok"));
        dialog->outcomeArea()->trustButton()->click();
        // The dialog counts as testing from the moment of the click. Without that, the wait below
        // could end before the repair had begun.
        EXPECT_TRUE(dialog->isTesting());
        ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
        // A fatal check, since first() on an empty list is not allowed.
        ASSERT_EQ(knownHosts.targets.size(), 1);
        EXPECT_EQ(knownHosts.targets.first().name, c.change.name);
        EXPECT_EQ(knownHosts.keys, QStringList { c.change.offeredKey });
        // The repeated test never saves, even after "Save".
        EXPECT_EQ(dialog->testOutcome(), TestOutcome::success());
        EXPECT_TRUE(dialog->isVisible());
    }

    // The same words without the verdict are shown as they are.
    auto dialog = open(server, false);
    const QString words = recordedFailure(QStringLiteral("changed-target.txt"));
    runs.answer = RunAnswer::clientFailure(words);
    EXPECT_EQ(test(*dialog), TestOutcome::error(QStringLiteral("Command failed (exit 255): ") + words));
    EXPECT_FALSE(dialog->outcomeArea()->trustButton()->isVisible());
}

TEST_F(EditorOutcomeTest, WithoutAMatchNothingIsPinnedAndTheCommandIsShown)
{
    // The verdict names an endpoint the form no longer reaches (the server
    // is on port 2222 now).
    auto dialog = open(newServer(QStringLiteral("127.0.0.1"), 2222), true);
    // The form reaches port 2222 while the verdict names 47001, so no endpoint of the form has
    // that name.
    const HostKeyChange elsewhere = changeOf(HostKeyChange::Hop::target, QStringLiteral("[127.0.0.1]:47001"));
    runs.answer = RunAnswer::clientFailure(recordedFailure(QStringLiteral("changed-target.txt")), elsewhere);
    // The change is reported even though it fits no endpoint; the mismatch comes to light when
    // trust is asked for.
    EXPECT_EQ(test(*dialog), TestOutcome::hostKeyChanged(elsewhere));
    dialog->trustNewHostKey();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    EXPECT_TRUE(knownHosts.targets.isEmpty());
    // The command carries the name from the verdict, not the form's port. The single quotes keep a
    // shell from reading the square brackets as a pattern.
    EXPECT_EQ(dialog->testOutcome(),
        TestOutcome::error(QStringLiteral("Couldn't update ~/.ssh/known_hosts. Try running: ssh-keygen -R '[127.0.0.1]:47001'")));

    // A pin that could not be written is no success either.
    auto matching = open(newServer(QStringLiteral("127.0.0.1"), 47001), true);
    knownHosts.succeeds = false;
    runs.answer = RunAnswer::clientFailure(recordedFailure(QStringLiteral("changed-target.txt")), elsewhere);
    EXPECT_EQ(test(*matching).kind, TestOutcome::Kind::hostKeyChanged);
    const int runsBefore = runs.calls.size();
    matching->trustNewHostKey();
    ASSERT_TRUE(waitUntil([&] { return !matching->isTesting(); }));
    // One request in all: the mismatch above made none, and this attempt is logged although it
    // failed.
    EXPECT_EQ(knownHosts.targets.size(), 1);
    EXPECT_EQ(runs.calls.size(), runsBefore); // no repeated test
    EXPECT_EQ(matching->testOutcome(),
        TestOutcome::error(QStringLiteral("Couldn't update ~/.ssh/known_hosts. Try running: ssh-keygen -R '[127.0.0.1]:47001'")));
}

TEST_F(EditorOutcomeTest, ALineThatStillTrustsAnotherKeyIsNamedWhateverTheRetestFinds)
{
    // A pattern line of the user's, which other hosts share, and a line of a
    // system-wide file both outlive the edit: each is named with the command
    // that removes it, also when the repeated test connects (the other key
    // then still works too).
    const QString patternNote = QStringLiteral(
        "Line 3 of /home/me/.ssh/known_hosts pins this host through the pattern \"127.0.0.*\", which other hosts share, "
        "so it was left as it is. To remove that line: sed -i --follow-symlinks '3d' '/home/me/.ssh/known_hosts'");
    const QString systemNote = QStringLiteral(
        "Line 7 of /etc/ssh/ssh_known_hosts, a system-wide file that Tarnel leaves as it is, still trusts another key for "
        "this host. To remove that line: sudo sed -i --follow-symlinks '7d' '/etc/ssh/ssh_known_hosts'");
    const QString connected = QStringLiteral("Connected with the new key, but another key still works for this host too:\n");
    const QString oldKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOld");
    const KnownHostsPatternPin patternLine { QStringLiteral("/home/me/.ssh/known_hosts"),
        known_hosts::PatternLine { 3, QStringLiteral("127.0.0.*") } };
    const KnownHostsFileEntry patternEntry { patternLine.file, KnownHostsEntry { 3, KnownHostsEntry::Marker::none, oldKey } };
    const KnownHostsFileEntry systemEntry { QStringLiteral("/etc/ssh/ssh_known_hosts"),
        KnownHostsEntry { 7, KnownHostsEntry::Marker::none, oldKey } };
    const HostKeyChange change = changeOf(HostKeyChange::Hop::target, QStringLiteral("[127.0.0.1]:47001"));
    // Without a pin, the pattern line alone brings up its note. Once pinned, the entries in
    // otherPins decide: none gives plain success even with the pattern line present, and two give
    // two notes in list order, one per line. The "Connected" opening appears only if the retest
    // passes; a refused retest shows just the note, not a second trust offer.
    const struct {
        const char* name;
        bool pinned;
        QList<KnownHostsFileEntry> otherPins;
        const char* retestFailure; // nullptr: the repeated test connects
        bool retested;
        TestOutcome shown;
        const char* screenshot;
    } cases[] = {
        { "not pinned", false, {}, nullptr, false, TestOutcome::error(patternNote), "host-key-pattern-line" },
        { "pinned, the retest refused", true, { patternEntry }, "changed-target.txt", true, TestOutcome::error(patternNote), nullptr },
        { "pinned, connected", true, { patternEntry }, nullptr, true, TestOutcome::error(connected + patternNote), nullptr },
        { "pinned, connected, both left", true, { patternEntry, systemEntry }, nullptr, true,
            TestOutcome::error(connected + patternNote + QLatin1Char('\n') + systemNote), "trusted-other-key-stays" },
        { "pinned, nothing else trusts another key", true, {}, nullptr, true, TestOutcome::success(), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's script is shared by all rounds, so each one sets the pattern pins, the
        // other pins and the success flag anew.
        knownHosts.patternPins = { patternLine };
        knownHosts.otherPins = c.otherPins;
        auto dialog = open(newServer(QStringLiteral("127.0.0.1"), 47001), true);
        runs.answer = RunAnswer::clientFailure(recordedFailure(QStringLiteral("changed-target.txt")), change);
        ASSERT_EQ(test(*dialog).kind, TestOutcome::Kind::hostKeyChanged);
        // Set after the first test, since the flag matters only to the pin that follows.
        knownHosts.succeeds = c.pinned;
        runs.answer = c.retestFailure ? RunAnswer::clientFailure(recordedFailure(QString::fromLatin1(c.retestFailure)), change)
                                      : RunAnswer::output(QStringLiteral("ok"));
        // Counted after the first test, so any growth comes from the repeated one. The unpinned
        // case must add no run.
        const int runsBefore = runs.calls.size();
        dialog->trustNewHostKey();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
        EXPECT_EQ(runs.calls.size() > runsBefore, c.retested);
        EXPECT_EQ(dialog->testOutcome(), c.shown);
        // The label is compared with the outcome's text too, as it shows quotes, paths and line
        // breaks that must appear as written.
        EXPECT_EQ(shownText(dialog->outcomeArea()->errorLabel()), c.shown.text);
        if (c.screenshot)
            saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QString::fromLatin1(c.screenshot));
    }
}

TEST_F(EditorOutcomeTest, ARevokedKeyIsNamedAndNeverTrusted)
{
    // The run's verdict: the server, or its jump host, offered a key that an
    // @revoked line names, or a plain key where only an authority vouches
    // for the host. No trust is offered and nothing is pinned.
    Server server = newServer(QStringLiteral("127.0.0.1"), 47001);
    server.jumpHost = JumpHost { QStringLiteral("127.0.0.1"), 47002, QStringLiteral("ops"), AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa")) };
    // Each row holds a function for the text, so that one row serves both hops: two verdicts and
    // two hops make four rounds.
    const struct {
        HostKeyChange::Verdict verdict;
        QString (*text)(HostKeyChange::Hop);
        const char* server;
        const char* jump;
        const char* screenshot;
    } verdicts[] = {
        { HostKeyChange::Verdict::revoked, test_outcome::revokedKeyText, "This server's SSH host key is revoked:",
            "The jump host's SSH host key is revoked:", "host-key-revoked" },
        { HostKeyChange::Verdict::uncertified, test_outcome::uncertifiedKeyText,
            "This server offered an SSH host key without a certificate", "The jump host offered an SSH host key without a certificate",
            "host-key-uncertified" },
    };
    for (const auto& v : verdicts) {
        for (const HostKeyChange::Hop hop : { HostKeyChange::Hop::target, HostKeyChange::Hop::jump }) {
            SCOPED_TRACE(v.screenshot);
            // The name has to be that of the hop's own endpoint; otherwise the missing trust offer
            // could be down to a name that matches nothing.
            HostKeyChange revoked = changeOf(hop, hop == HostKeyChange::Hop::jump ? QStringLiteral("[127.0.0.1]:47002")
                                                                                 : QStringLiteral("[127.0.0.1]:47001"));
            revoked.verdict = v.verdict;
            auto dialog = open(server, true);
            // The recorded words are the same in all four rounds, so a differing message can come
            // only from the verdict and the hop.
            runs.answer = RunAnswer::clientFailure(recordedFailure(QStringLiteral("changed-target.txt")), revoked);
            const TestOutcome outcome = test(*dialog, true);
            EXPECT_EQ(outcome, TestOutcome::error(v.text(hop)));
            // Compares the opening with fixed wording as well, because the check above takes its
            // expected text from the same function that the editor may use.
            EXPECT_TRUE(outcome.text.startsWith(QLatin1String(hop == HostKeyChange::Hop::jump ? v.jump : v.server)));
            EXPECT_FALSE(dialog->outcomeArea()->trustButton()->isVisible());
            // Called directly, past the hidden button: the dialog itself must refuse. A repair
            // would set isTesting at once, so no wait is needed before the checks.
            dialog->trustNewHostKey();
            EXPECT_FALSE(dialog->isTesting());
            EXPECT_TRUE(knownHosts.targets.isEmpty());
            EXPECT_TRUE(fixture.model().servers().isEmpty());
            // The two hops differ in wording, so one picture for each verdict is enough.
            if (hop == HostKeyChange::Hop::target)
                saveScreenshots(fixture.model(), dialog.get(), QStringLiteral("server-editor"), QString::fromLatin1(v.screenshot));
        }
    }

    // A key revoked between the verdict and the trust: the edit refuses it,
    // the revoked text is shown and nothing is tested again.
    knownHosts.revoked = true;
    auto dialog = open(newServer(QStringLiteral("127.0.0.1"), 47001), true);
    runs.answer = RunAnswer::clientFailure(recordedFailure(QStringLiteral("changed-target.txt")),
        changeOf(HostKeyChange::Hop::target, QStringLiteral("[127.0.0.1]:47001")));
    ASSERT_EQ(test(*dialog).kind, TestOutcome::Kind::hostKeyChanged);
    const int runsBefore = runs.calls.size();
    dialog->trustNewHostKey();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isTesting(); }));
    // An unchanged count shows that the refusal ended the repair before the repeated test.
    EXPECT_EQ(runs.calls.size(), runsBefore);
    EXPECT_EQ(dialog->testOutcome(), TestOutcome::error(test_outcome::revokedKeyText(HostKeyChange::Hop::target)));
}
