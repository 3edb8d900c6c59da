// Every control says what it is to a screen reader: one walk of the
// accessibility tree of each window and dialog as a user meets it (each page
// of the main window, each settings tab, each part of the server editor, the
// sudo password sheet, the tray's panel), with accessibility on as under a
// screen reader, finds no focusable control without a name; and no two that
// a screen reader speaks alike, nor one it names by its value alone.

#include "DetailFixture.h"
#include "EditorTestKit.h"
#include "FixtureModel.h"
#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/TimeSeriesChartView.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/detail/DetailToolbar.h"
#include "ui/detail/DockerContainerRow.h"
#include "ui/detail/DockerPanel.h"
#include "ui/detail/MetricSections.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/editor/KeyPicker.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AlertsCoverageView.h"
#include "ui/shell/AlertsView.h"
#include "ui/shell/ChoiceRowAccessible.h"
#include "ui/shell/CoverageRules.h"
#include "ui/shell/GroupNameDialog.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MenuBarPanel.h"
#include "ui/shell/SidebarColumn.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <ostream>

namespace {

void ignoreUpdates(QAccessibleEvent*)
{
}

// Accessibility on, as when a screen reader runs; with the program's own
// accessible interfaces installed first, as at its start.
void turnAccessibilityOn()
{
    ChoiceRowAccessible::install();
    QAccessible::installUpdateHandler(ignoreUpdates);
    QAccessible::setActive(true);
}

QString stepName(QAccessibleInterface* face)
{
    QObject* object = face->object();
    if (!object)
        return QStringLiteral("[%1]").arg(qAccessibleRoleString(face->role()));
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += QLatin1Char('#') + object->objectName();
    return name;
}

// The shown focusable controls under `face` whose accessible name is empty,
// each as its path of classes and object names.
void collectUnnamed(QAccessibleInterface* face, const QString& path, QStringList& found)
{
    const QString here = path + QLatin1Char('/') + stepName(face);
    const QAccessible::State state = face->state();
    if (state.invisible)
        return;
    if (state.focusable && face->text(QAccessible::Name).trimmed().isEmpty())
        found.append(here + QStringLiteral(" (") + qAccessibleRoleString(face->role()) + QLatin1Char(')'));
    for (int i = 0; i < face->childCount(); ++i)
        if (QAccessibleInterface* child = face->child(i))
            collectUnnamed(child, here, found);
}

std::string unnamedControls(QWidget* window)
{
    settleEvents();
    QStringList found;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), QString(), found);
    return found.join(QLatin1Char('\n')).toStdString();
}

// The name a screen reader speaks for a control: the label that names it (a
// label whose buddy it is; on Linux a combo box's own name is its current
// value, and only such a label names it), else its own name.
QString heardName(QAccessibleInterface* face)
{
    const auto labels = face->relations(QAccessible::Label);
    if (!labels.isEmpty() && labels.first().first)
        return labels.first().first->text(QAccessible::Name).trimmed();
    return face->text(QAccessible::Name).trimmed();
}

struct HeardControl {
    QString path;
    QString name;
};

// Whether the control takes the focus through parts that are no widgets of
// their own (a tab bar's tabs, a segmented control's segments, a list's
// rows): a screen reader then speaks the focused part.
bool focusesParts(QAccessibleInterface* face)
{
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        if (child && !child->object() && child->state().focusable)
            return true;
    }
    return false;
}

// The shown focusable controls under `face` with the names a screen reader
// speaks for them. A part that is no widget of its own is heard within its
// group, after the group's name.
void collectHeard(QAccessibleInterface* face, const QString& path, const QString& group, QList<HeardControl>& found,
    QStringList& valueNamed)
{
    const QString here = path + QLatin1Char('/') + stepName(face);
    const QAccessible::State state = face->state();
    if (state.invisible)
        return;
    const QString own = heardName(face);
    const QString name = face->object() || group.isEmpty() ? own : group + QStringLiteral(" › ") + own;
    if (state.focusable && !own.isEmpty() && !focusesParts(face)) {
        found.append({ here, name });
        // A list reads its own name as its value: a name given on purpose is no value.
        const auto* widget = qobject_cast<const QWidget*>(face->object());
        if (own == face->text(QAccessible::Value).trimmed() && !(widget && widget->accessibleName() == own))
            valueNamed.append(here + QStringLiteral(" \"") + own + QLatin1Char('"'));
    }
    for (int i = 0; i < face->childCount(); ++i)
        if (QAccessibleInterface* child = face->child(i))
            collectHeard(child, here, face->object() ? name : group, found, valueNamed);
}

// The controls a screen reader cannot tell apart in the window as it stands:
// those named by their value alone, and every name that two or more share,
// with their paths.
std::string indistinctControls(QWidget* window)
{
    settleEvents();
    QList<HeardControl> controls;
    QStringList findings;
    collectHeard(QAccessible::queryAccessibleInterface(window), QString(), QString(), controls, findings);
    for (QString& finding : findings)
        finding.prepend(QStringLiteral("named by its value: "));
    QMap<QString, QStringList> byName;
    for (const HeardControl& control : std::as_const(controls))
        byName[control.name].append(control.path);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value().size() > 1)
            findings.append(QStringLiteral("\"%1\" names %2").arg(it.key(), it.value().join(QStringLiteral(", "))));
    return findings.join(QLatin1Char('\n')).toStdString();
}

QString nameOf(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The names of the named children of `window`, in order.
QStringList namesOf(QWidget* window, const QStringList& objectNames)
{
    QStringList names;
    for (const QString& objectName : objectNames) {
        QWidget* widget = window->findChild<QWidget*>(objectName);
        names.append(widget ? nameOf(widget) : QStringLiteral("(no %1)").arg(objectName));
    }
    return names;
}

QCoro::Task<SudoCheckResult> acceptAny(Server, QString)
{
    co_return SudoCheckResult::accepted();
}

class AccessibleNamesTest : public EditorTest {
protected:
    void SetUp() override
    {
        turnAccessibilityOn();
        EditorTest::SetUp();
        keys.addKey(QStringLiteral("id_ed25519"));
    }

    std::unique_ptr<ServerEditDialog> openEditor(const Server& server, bool isNew)
    {
        auto dialog = std::make_unique<ServerEditDialog>(fixture.model(), server, isNew,
            editorServices(runs, keys, factory, recorder), nullptr);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLoadedPasswords(); }));
        settleEvents();
        return dialog;
    }

    TarnelViewFactory views;
};

} // namespace

TEST_F(AccessibleNamesTest, EveryPageOfTheMainWindow)
{
    const StandardFleet fleet = fixture.populate();
    setDaemon(fixture, fleet.healthy, DalvernStatus::notInstalled());
    // Three disks and 45 containers: disk rows and the containers' pager.
    pollWith(fixture, fleet.healthy, CannedSample());
    MainWindow window(fixture.model(), views);
    window.resize(1280, 800);
    window.show();
    const struct {
        const char* page;
        SidebarSelection selection;
    } pages[] = {
        { "dashboard", SidebarSelection::ofTab(NavigationTab::dashboard) },
        { "alerts", SidebarSelection::ofTab(NavigationTab::alerts) },
        { "alerting server", SidebarSelection::ofServer(fleet.critical.id) },
        { "server detail", SidebarSelection::ofServer(fleet.healthy.id) },
    };
    for (const auto& page : pages) {
        window.select(page.selection);
        EXPECT_EQ(unnamedControls(&window), "") << page.page;
        EXPECT_EQ(indistinctControls(&window), "") << page.page;
    }
    // The last page's disk rows and pager were walked, with these names.
    QWidget* pager = window.currentPage()->findChild<QWidget*>(QStringLiteral("dockerPager"));
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(pager->isVisible());
    QStringList pagerNames;
    for (QWidget* button : pager->findChildren<QToolButton*>())
        pagerNames.append(nameOf(button));
    EXPECT_EQ(pagerNames, (QStringList { QStringLiteral("Previous page"), QStringLiteral("Next page") }));
    QWidget* dataDisk = window.currentPage()->findChild<QWidget*>(QStringLiteral("diskRow:/data"));
    ASSERT_NE(dataDisk, nullptr);
    EXPECT_EQ(namesOf(dataDisk, { QStringLiteral("chartToggle") }), QStringList { QStringLiteral("Hide chart for /data") });
    // Each disk chart's hide button names its disk.
    QStringList hideNames;
    for (QToolButton* button : window.currentPage()->findChildren<QToolButton*>())
        if (button->isVisibleTo(&window) && button->toolTip() == QStringLiteral("Hide this chart"))
            hideNames.append(nameOf(button));
    EXPECT_EQ(hideNames.join(QLatin1Char('|')),
        QStringLiteral("Hide the / chart|Hide the /boot chart|Hide the /data chart"));

    // The detail page's alert settings, a window of their own.
    auto* toolbar = qobject_cast<DetailToolbar*>(window.toolbarItems());
    ASSERT_NE(toolbar, nullptr);
    toolbar->alertsButton()->click();
    settleEvents();
    ASSERT_NE(toolbar->alertsPopup(), nullptr);
    EXPECT_EQ(unnamedControls(toolbar->alertsPopup()), "") << "alert settings";
    EXPECT_EQ(indistinctControls(toolbar->alertsPopup()), "") << "alert settings";
    toolbar->alertsPopup()->close();
}

TEST_F(AccessibleNamesTest, EverySettingsTab)
{
    fixture.populate();
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    for (int tab = 0; tab < view.tabs()->count(); ++tab) {
        view.tabs()->setCurrentIndex(tab);
        EXPECT_EQ(unnamedControls(&view), "") << view.tabs()->tabText(tab).toStdString();
        EXPECT_EQ(indistinctControls(&view), "") << view.tabs()->tabText(tab).toStdString();
    }
    // Each export names its server; each copy button its snippet.
    QStringList exports;
    for (QWidget* button : view.findChildren<QWidget*>(QStringLiteral("exportCSV")))
        exports.append(nameOf(button));
    ASSERT_FALSE(exports.isEmpty());
    EXPECT_EQ(exports.first(), QStringLiteral("Export CSV of ") + fixture.model().servers().first().name);
    QStringList copies;
    for (QWidget* button : view.findChildren<QWidget*>(QStringLiteral("copySnippet")))
        copies.append(nameOf(button));
    EXPECT_EQ(copies.join(QLatin1Char('|')), QStringLiteral("Copy the ssh-add command|Copy the SSH config lines"));
}

TEST_F(AccessibleNamesTest, EveryPartOfTheServerEditor)
{
    // A new server: the connection card with a key, the daemon install card.
    auto added = openEditor(fixture.makeServer(QStringLiteral("new-box")), true);
    EXPECT_EQ(unnamedControls(added.get()), "") << "a new server";
    // Each field by its label.
    EXPECT_EQ(namesOf(added.get(), { QStringLiteral("name"), QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user") }),
        (QStringList { QStringLiteral("Name"), QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("User") }));
    added.reset();

    // A stored server logging in with a password through a jump host that
    // does too, after a failed test: every card and both advanced tabs.
    Server server = fixture.makeServer(QStringLiteral("db-1"));
    server.authMethod = AuthMethod::password();
    server.jumpHost = JumpHost { QStringLiteral("bastion.example.com"), 22, QStringLiteral("ops"), AuthMethod::password() };
    server = fixture.addServer(server);
    auto edited = openEditor(server, false);
    runs.answer = RunAnswer::failure(QStringLiteral("ssh: connect to host db-1 port 22: Connection refused"));
    edited->startConnectionTest(false);
    EXPECT_TRUE(waitUntil([&] { return !edited->isTesting(); }));
    AdvancedCard* advanced = edited->advancedCard();
    advanced->setExpanded(true);
    for (const AdvancedCategory category : { AdvancedCategory::monitoring, AdvancedCategory::jumpHost }) {
        advanced->setCategory(category);
        EXPECT_EQ(unnamedControls(edited.get()), "") << "the advanced tab " << int(category);
    }
    EXPECT_EQ(namesOf(edited.get(), { QStringLiteral("interval"), QStringLiteral("jumpHost"), QStringLiteral("jumpUser") }),
        (QStringList { QStringLiteral("Check every"), QStringLiteral("Jump host"), QStringLiteral("Jump host user") }));
}

TEST_F(AccessibleNamesTest, TheSudoPasswordSheet)
{
    const Server server = fixture.addServer(fixture.makeServer(QStringLiteral("db-1")));
    SudoPasswordSheet sheet(SudoPasswordRequest::make(server, DaemonAction::install), acceptAny,
        [](std::optional<QString>) {});
    sheet.show();
    EXPECT_EQ(unnamedControls(&sheet), "");
    EXPECT_EQ(indistinctControls(&sheet), "");
    EXPECT_EQ(nameOf(sheet.passwordField()), QStringLiteral("Sudo password"));
}

TEST_F(AccessibleNamesTest, TheTrayPanel)
{
    fixture.populate();
    MenuBarPanel panel(fixture.model());
    panel.show();
    EXPECT_EQ(unnamedControls(&panel), "");
    EXPECT_EQ(indistinctControls(&panel), "");
}

// The editor through a jump host, with keys and with passwords, and with a
// test's outcome shown: the jump host's fields say they are the jump
// host's, the key pickers what they pick.
TEST_F(AccessibleNamesTest, NoTwoControlsSoundAlikeInTheServerEditor)
{
    const struct {
        const char* login;
        AuthMethod auth;
    } logins[] = {
        { "keys", AuthMethod::sshKey(keys.sshFolder() + QStringLiteral("/id_ed25519")) },
        { "passwords", AuthMethod::password() },
    };
    for (const auto& login : logins) {
        SCOPED_TRACE(login.login);
        Server server = fixture.makeServer(QStringLiteral("db-1"));
        server.authMethod = login.auth;
        server.jumpHost = JumpHost { QStringLiteral("bastion.example.com"), 22, QStringLiteral("ops"), login.auth };
        auto edited = openEditor(server, true);
        runs.answer = RunAnswer::failure(QStringLiteral("ssh: connect to host db-1 port 22: Connection refused"));
        edited->startConnectionTest(false);
        EXPECT_TRUE(waitUntil([&] { return !edited->isTesting(); }));
        AdvancedCard* advanced = edited->advancedCard();
        advanced->setExpanded(true);
        advanced->setCategory(AdvancedCategory::jumpHost);
        EXPECT_EQ(indistinctControls(edited.get()), "");
        const QStringList fields = login.auth.isPassword()
            ? QStringList { QStringLiteral("jumpHost"), QStringLiteral("jumpPort"), QStringLiteral("jumpUser"),
                  QStringLiteral("jumpAuthButtons"), QStringLiteral("jumpPassword") }
            : QStringList { QStringLiteral("jumpHost"), QStringLiteral("jumpPort"), QStringLiteral("jumpUser"),
                  QStringLiteral("jumpAuthButtons") };
        QStringList expected { QStringLiteral("Jump host"), QStringLiteral("Jump host port"),
            QStringLiteral("Jump host user"), QStringLiteral("Jump host authentication") };
        if (login.auth.isPassword())
            expected.append(QStringLiteral("Jump host password"));
        EXPECT_EQ(namesOf(edited.get(), fields).join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
        if (!login.auth.isPassword()) {
            const QStringList pickers { QStringLiteral("keyMenu"), QStringLiteral("chooseKey") };
            QStringList heard;
            for (KeyPicker* picker : { edited->connectionCard()->keyPicker(), advanced->jumpHostTab()->keyPicker() })
                for (const QString& part : pickers)
                    heard.append(heardName(QAccessible::queryAccessibleInterface(picker->findChild<QWidget*>(part))));
            EXPECT_EQ(heard.join(QLatin1Char('|')),
                QStringLiteral("Key|Choose key file|Jump host key|Choose jump host key file"));
        }
    }
}

// --- Painted elements and the views without alerts ----------------------------

namespace {

// A screen reader's reading of a widget: its role, name and what the tests
// here look at of its states.
struct Reading {
    QAccessible::Role role;
    QString name;
    bool focusable = false;
    bool expandable = false;
    bool expanded = false;
    int children = 0;
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r)
{
    return out << qAccessibleRoleString(r.role) << " \"" << r.name.toStdString() << "\" focusable " << r.focusable
               << " expandable " << r.expandable << " expanded " << r.expanded << " children " << r.children;
}

Reading readingOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    const QAccessible::State state = face->state();
    return { face->role(), face->text(QAccessible::Name), bool(state.focusable), bool(state.expandable),
        bool(state.expanded), face->childCount() };
}

} // namespace

// The Alerts page with nothing firing, with servers watching and with none:
// the page itself is no Tab stop, its chips and buttons are named.
TEST_F(AccessibleNamesTest, TheAlertsPageAllClear)
{
    fixture.populate();
    fixture.model().clearAlerts();
    MainWindow window(fixture.model(), views);
    window.resize(1280, 800);
    window.show();
    window.select(SidebarSelection::ofTab(NavigationTab::alerts));
    auto* alerts = window.findChild<AlertsView*>();
    ASSERT_NE(alerts, nullptr);
    ASSERT_EQ(alerts->content(), AlertsContent::coverage);
    EXPECT_EQ(unnamedControls(&window), "") << "servers watching";

    for (const Server& server : partitionServers(fixture.model()).watching)
        fixture.model().snooze(server.id, SnoozeDuration::hours1);
    settleEvents();
    EXPECT_EQ(alerts->coverage()->findChild<QLabel*>(QStringLiteral("summaryTitle"))->text(),
        QStringLiteral("No servers are actively watching"));
    EXPECT_EQ(unnamedControls(&window), "") << "none watching";
}

// A container row reads as a list item with its figures, expandable while
// its container runs, and opens on the reader's action; a metric card reads
// as one text of its title, figure and detail.
TEST_F(AccessibleNamesTest, ContainerRowsAndMetricCards)
{
    const StandardFleet fleet = fixture.populate();
    setDaemon(fixture, fleet.healthy, DalvernStatus::notInstalled());
    CannedSample sample;
    sample.runningContainers = 1;
    sample.stoppedContainers = 1;
    pollWith(fixture, fleet.healthy, sample);
    MainWindow window(fixture.model(), views);
    window.resize(1280, 800);
    window.show();
    window.select(SidebarSelection::ofServer(fleet.healthy.id));
    settleEvents();
    const QList<MetricCard*> cards = window.currentPage()->findChild<MetricGrid*>()->cards();
    ASSERT_GE(cards.size(), 3);
    const QList<Reading> expected {
        { QAccessible::StaticText, QStringLiteral("CPU, 12.3%, 4 cores") },
        { QAccessible::StaticText, QStringLiteral("Memory, 45.0%, 1843MB / 4096MB") },
    };
    EXPECT_EQ((QList<Reading> { readingOf(cards[0]), readingOf(cards[1]) }), expected);
    EXPECT_EQ(readingOf(cards.last()), (Reading { QAccessible::StaticText, QStringLiteral("Load Average, 0.52, 0.48   0.40") }));

    auto* docker = window.currentPage()->findChild<DockerPanel*>();
    ASSERT_NE(docker, nullptr);
    const QList<DockerContainerRow*> rows = docker->rows();
    ASSERT_EQ(rows.size(), 2);

    const Reading closed { QAccessible::ListItem, QStringLiteral("svc-00, running, CPU 0.0%, memory 64.0M, Up 2 hours"),
        true, true, false, 0 };
    EXPECT_EQ(readingOf(rows[0]), closed);
    EXPECT_EQ(readingOf(rows[1]),
        (Reading { QAccessible::ListItem, QStringLiteral("svc-01, exited, Exited (0) 3 days ago"), true, false, false, 0 }));
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(rows[0])->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
    actions->doAction(QAccessibleActionInterface::pressAction());
    settleEvents();
    EXPECT_TRUE(rows[0]->isExpanded());
    Reading open = closed;
    open.expanded = true;
    open.children = 1; // the charts
    EXPECT_EQ(readingOf(rows[0]), open);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[1])->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
}

// The settings window reads as a window named "Settings", as the main window
// reads as one named "Tarnel".
TEST_F(AccessibleNamesTest, TheSettingsWindowIsAWindow)
{
    TarnelApp app(fixture.model(), views, true);
    app.showSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_EQ(readingOf(app.mainWindow()).role, QAccessible::Window);
    EXPECT_EQ(readingOf(app.mainWindow()).name, QStringLiteral("Tarnel"));
    EXPECT_EQ(readingOf(app.settingsWindow()).role, QAccessible::Window);
    EXPECT_EQ(readingOf(app.settingsWindow()).name, QStringLiteral("Settings"));
    app.settingsWindow()->close();
    settleEvents();
}

// --- Order and names -----------------------------------------------------------

namespace {

// A control as a screen reader gets it: its own name and value.
QString nameAndValue(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face->text(QAccessible::Name) + QStringLiteral(" = ") + face->text(QAccessible::Value);
}

// The names of a choice row's choices, as the reader gets each on its own.
QStringList choiceNames(QWidget* row)
{
    QStringList names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
    for (int i = 0; i < face->childCount(); ++i)
        names.append(face->child(i)->text(QAccessible::Name));
    return names;
}

} // namespace

// A pop-up's own name is its label, whatever it shows; its value is what it
// shows. The two key pickers on "~/.ssh/id_rsa" and the two timing pickers on
// "20 seconds" read apart, and so do the two groups' authentication choices.
TEST_F(AccessibleNamesTest, PickersAndChoicesAreNamedByTheirLabels)
{
    Server server = fixture.makeServer(QStringLiteral("db-1"));
    server.alertsEnabled = true;
    server.jumpHost = JumpHost { QStringLiteral("bastion.example.com"), 22, QStringLiteral("ops"), server.authMethod };
    auto edited = openEditor(server, true);
    AdvancedCard* advanced = edited->advancedCard();
    advanced->setExpanded(true);
    advanced->setCategory(AdvancedCategory::monitoring);
    settleEvents();
    QStringList pickers;
    for (QWidget* picker : { static_cast<QWidget*>(edited->connectionCard()->keyPicker()->comboBox()),
             static_cast<QWidget*>(advanced->jumpHostTab()->keyPicker()->comboBox()),
             edited->findChild<QWidget*>(QStringLiteral("warmup")), edited->findChild<QWidget*>(QStringLiteral("recovery")) }) {
        ASSERT_NE(picker, nullptr);
        pickers.append(nameAndValue(picker));
    }
    EXPECT_EQ(pickers.join(QLatin1Char('|')),
        QStringLiteral("Key = ~/.ssh/id_rsa|Jump host key = ~/.ssh/id_rsa|Warm-up = 20 seconds|Recovery = 20 seconds"));
    // The value is the description too: the one of the two texts Qt's AT-SPI bridge carries.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edited->findChild<QWidget*>(QStringLiteral("warmup")))
                  ->text(QAccessible::Description),
        QStringLiteral("20 seconds"));
    QComboBox* warmup = edited->findChild<QComboBox*>(QStringLiteral("warmup"));
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(warmup);
    EXPECT_EQ(picker->role(), QAccessible::ComboBox);
    // "Press" opens its list, which is its child, and it reads as expanded.
    EXPECT_FALSE(picker->state().expanded);
    ASSERT_NE(picker->actionInterface(), nullptr);
    picker->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settleEvents();
    EXPECT_TRUE(warmup->view()->isVisible());
    EXPECT_TRUE(picker->state().expanded);
    EXPECT_EQ(picker->child(0)->object(), warmup->view());
    warmup->hidePopup();
    settleEvents();
    EXPECT_FALSE(picker->state().expanded);

    EXPECT_EQ(choiceNames(edited->findChild<QWidget*>(QStringLiteral("authButtons"))).join(QLatin1Char('|')),
        QStringLiteral("Server: SSH Key|Server: Password"));
    EXPECT_EQ(choiceNames(edited->findChild<QWidget*>(QStringLiteral("jumpAuthButtons"))).join(QLatin1Char('|')),
        QStringLiteral("Jump host: SSH Key|Jump host: Password"));
}

// The History size slider's value is the size of its step, as the pane shows
// it, not the step's number; a key that moves it changes the text.
TEST_F(AccessibleNamesTest, TheHistorySizeSliderSpeaksItsSize)
{
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    fixture.model().setSettingsTabSelection(SettingsTab::history);
    settleEvents();
    auto* slider = view.findChild<QSlider*>(QStringLiteral("historySizeSlider"));
    ASSERT_NE(slider, nullptr);
    auto* shown = view.findChild<QLabel*>(QStringLiteral("historySizeValue"));
    ASSERT_NE(shown, nullptr);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Space per server"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("50 MB per server"));
    EXPECT_EQ(face->text(QAccessible::Value), shown->text() + QStringLiteral(" per server"));
    ASSERT_NE(face->valueInterface(), nullptr);
    EXPECT_EQ(face->valueInterface()->currentValue().toInt(), slider->value());

    QTest::keyClick(slider, Qt::Key_Right);
    settleEvents();
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("100 MB per server"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("100 MB per server"));
}

// The empty dashboard's two ways to add a server read apart.
TEST_F(AccessibleNamesTest, TheEmptyDashboard)
{
    MainWindow window(fixture.model(), views);
    window.resize(1280, 800);
    window.show();
    window.select(SidebarSelection::ofTab(NavigationTab::dashboard));
    QWidget* empty = window.findChild<QWidget*>(QStringLiteral("emptyAddServer"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(unnamedControls(&window), "");
    EXPECT_EQ(indistinctControls(&window), "");
    EXPECT_EQ(nameOf(empty), QStringLiteral("Add Server to start monitoring"));
}

// The sidebar's group dialogs: the name field, with only a placeholder to
// show, is named by the placeholder's words.
TEST_F(AccessibleNamesTest, TheGroupDialogs)
{
    const StandardFleet fleet = fixture.populate();
    SidebarColumn column(fixture.model());
    column.show();
    for (const bool rename : { false, true }) {
        SCOPED_TRACE(rename ? "Rename Group" : "New Group");
        if (rename)
            column.openRenameGroupDialog(fleet.production.id);
        else
            column.openNewGroupDialog();
        GroupNameDialog* dialog = column.groupDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(unnamedControls(dialog), "");
        EXPECT_EQ(indistinctControls(dialog), "");
        EXPECT_EQ(nameOf(dialog->field()), QStringLiteral("Group name"));
        dialog->reject();
        settleEvents();
    }
}

// The detail page with deployments under its charts: each chart reads as a
// chart named by its title and described by what it shows; each marker
// strip as a list named after its chart, with one named item per marker;
// no control is unnamed or sounds like another.
TEST_F(AccessibleNamesTest, ChartsAndDeploymentMarkers)
{
    const StandardFleet fleet = fixture.populate();
    setDaemon(fixture, fleet.healthy, DalvernStatus::notInstalled());
    pollWith(fixture, fleet.healthy, CannedSample());
    AppViewModelTestAccess::setTwoDeployments(fixture.model(), fleet.healthy.id);
    MainWindow window(fixture.model(), views);
    window.resize(1280, 800);
    window.show();
    window.select(SidebarSelection::ofServer(fleet.healthy.id));
    EXPECT_EQ(unnamedControls(&window), "");
    EXPECT_EQ(indistinctControls(&window), "");

    int charts = 0;
    for (TimeSeriesChartView* chart : window.currentPage()->findChildren<TimeSeriesChartView*>()) {
        if (!chart->isVisibleTo(&window))
            continue;
        ++charts;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chart);
        EXPECT_EQ(face->role(), QAccessible::Chart) << chart->inputs().title.toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), chart->inputs().title);
        EXPECT_TRUE(face->text(QAccessible::Description).contains(QStringLiteral(" to ")))
            << face->text(QAccessible::Description).toStdString();
    }
    EXPECT_GE(charts, 4);
    QStringList strips;
    for (DeployMarkerStrip* strip : window.currentPage()->findChildren<DeployMarkerStrip*>()) {
        if (!strip->isVisibleTo(&window))
            continue;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip);
        strips.append(list->text(QAccessible::Name));
        EXPECT_EQ(list->role(), QAccessible::List);
        ASSERT_EQ(list->childCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list->child(i)->role(), QAccessible::ListItem);
            EXPECT_TRUE(list->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("Deployment, ")));
        }
    }
    EXPECT_TRUE(strips.contains(QStringLiteral("Deployments under CPU Usage"))) << strips.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(strips.contains(QStringLiteral("Deployments under Memory Usage")));
}
