// The collector daemon's life on the loopback sshd, driven from a server's
// detail view in the main window as a user drives it: a set-up whose sudo
// sheet is cancelled, the set-up, "Sync History", the update banner's upgrade
// from an older daemon, a confirmed reinstall and a confirmed removal, and a
// removal that keeps the daemon's data on the server. The account's sudo asks
// for a password, so every privileged step goes through the main window's
// sudo password sheet. Each step is checked where it acts: the daemon's
// files, version stamp and running collector on the server, the samples in
// the local history store, and the texts the view shows; and the keyboard
// focus stays in the section across the sheet instead of going to the top.

#include "FixtureModel.h"
#include "FocusProbe.h"
#include "daemon/DaemonFolder.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SharedSshd.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DaemonTexts.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SudoPasswordSheet.h"
#include "ui/shell/SudoPresenter.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

using namespace daemon_test;

namespace {

// Runs the event loop until the condition holds, checking it whenever one of
// the watched signals fires; false when a generous bound passes first.
class SignalWait {
public:
    template <typename Sender, typename Signal>
    SignalWait& on(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, [this] {
            if (m_condition && m_condition())
                m_loop.quit();
        });
        return *this;
    }

    bool until(std::function<bool()> condition, int seconds = 120)
    {
        if (condition())
            return true;
        m_condition = std::move(condition);
        QTimer::singleShot(seconds * 1000, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        return m_condition();
    }

private:
    QEventLoop m_loop;
    std::function<bool()> m_condition;
};

QCoro::Task<qint64> countRows(StatsStore* store, QString sql, QUuid serverId)
{
    QFuture<qint64> read = store->pool().readAsync([sql, serverId](SqliteConnection& db) {
        return db.queryInt64(sql, serverId.toString(QUuid::WithoutBraces).toUpper()).value_or(-1);
    });
    co_return co_await read;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DetailDaemonRemoteTest : public SharedSshd<> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        ASSERT_TRUE(SshdFixture::hasAccount(QString::fromLatin1(SshdFixture::sudoWithPassword)))
            << "run scripts/test-env as root";
    }

    void TearDown() override
    {
        // Whatever a failed test left running goes with its folder.
        for (const QString& pid : collectorProcesses(m_folder.dir()))
            shell(QStringLiteral("kill -9 ") + pid);
    }

    // Adds the server of the account whose sudo asks for a password and shows
    // its detail view in the main window; opening it detects the daemon, and
    // there is none yet: the set-up panel.
    bool openWithoutDaemon()
    {
        Server target = s_sshd->sudoServer(QString::fromLatin1(SshdFixture::sudoWithPassword));
        target.name = QStringLiteral("loopback");
        server = fixture.addServer(target);
        session = &DaemonActionSession::of(fixture.model(), server.id);
        window.show();
        window.select(SidebarSelection::ofServer(server.id));
        view = qobject_cast<ServerDetailView*>(window.currentPage());
        if (!view)
            return false;
        section = view->daemonSection();
        return SignalWait()
            .on(&fixture.model(), &AppViewModel::daemonStatusChanged)
            .until([&] { return section->panel() == DaemonPanel::setUp; });
    }

    // "Set Up Tarnel Daemon" through the sudo sheet, to its successful end.
    bool setUpFromView()
    {
        section->setUpButton()->click();
        if (!answerSudoAndFinish(DaemonAction::install))
            return false;
        EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
        return !session->error() && section->panel() == DaemonPanel::active;
    }

    // Waits for the end of the running daemon action.
    bool actionEnds()
    {
        return SignalWait().on(session, &DaemonActionSession::changed).until([&] { return !session->isBusy(); });
    }

    // The main window's sudo sheet, once the running action asks for root;
    // none when the action ended without asking.
    SudoPasswordSheet* sudoSheet(DaemonAction action)
    {
        SignalWait()
            .on(&fixture.model(), &AppViewModel::sudoPasswordRequestChanged)
            .on(session, &DaemonActionSession::changed)
            .until([&] { return window.sudoPresenter()->sheet() || !session->isBusy(); });
        auto* sheet = qobject_cast<SudoPasswordSheet*>(window.sudoPresenter()->sheet());
        EXPECT_NE(sheet, nullptr) << session->log().toStdString();
        if (!sheet)
            return nullptr;
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->request().action, action);
        EXPECT_EQ(sheet->request().server.id, server.id);
        return sheet;
    }

    // Types the account's sudo password into the sheet and waits for the action.
    bool answerSudoAndFinish(DaemonAction action)
    {
        SudoPasswordSheet* sheet = sudoSheet(action);
        if (!sheet)
            return false;
        sheet->passwordField()->setText(QString::fromLatin1(SshdFixture::sudoPassword));
        sheet->actionButton()->click();
        return actionEnds();
    }

    // Clicks the button of the section's open confirmation titled `title`.
    static void confirm(DaemonSection* section, const QString& expectedText, const QString& title)
    {
        QMessageBox* box = section->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), expectedText);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString() << " in " << expectedText.toStdString();
    }

    // A command on the server as the account.
    QString remote(const QString& command) const
    {
        return runTask(SSHService::shared().execute(command, server, 120.0));
    }

    qint64 storedDaemonSamples()
    {
        return runTask(countRows(fixture.store(),
            QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ? AND source = 'daemon'"), server.id));
    }

    QString daemonVersion() const
    {
        return sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'daemon_version';"));
    }

    DaemonFolder m_folder { false };
    FixtureModel fixture { FixtureModel::Options { false, FixtureModel::Persistence::on, m_folder.dir() } };
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    TarnelViewFactory factory;
    MainWindow window { fixture.model(), factory };
    // Once opened: the server, its daemon actions and its detail view.
    Server server;
    const DaemonActionSession* session = nullptr;
    ServerDetailView* view = nullptr;
    DaemonSection* section = nullptr;
};

} // namespace

TEST_F(DetailDaemonRemoteTest, SetUpSyncUpgradeAndRemoveFromTheDetailView)
{
    ASSERT_TRUE(openWithoutDaemon());
    EXPECT_EQ(section->setUpButton()->text(), QStringLiteral("Set Up Tarnel Daemon"));
    EXPECT_TRUE(section->setUpButton()->isEnabled());
    EXPECT_FALSE(section->activityLog()->isVisibleTo(view));

    // A cancelled sheet changes nothing on the server and says so; the focus
    // is back on the button that started the set-up, not at the top.
    ASSERT_TRUE(showActive(&window));
    section->setUpButton()->setFocus(Qt::TabFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    QTest::keyClick(section->setUpButton(), Qt::Key_Space);
    SudoPasswordSheet* sheet = sudoSheet(DaemonAction::install);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(section->setUpButton()->isEnabled());
    sheet->cancelButton()->click();
    ASSERT_TRUE(actionEnds());
    // Back in the window, as the window manager brings it back.
    EXPECT_TRUE(showActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), section->setUpButton()) << stopName(QApplication::focusWidget()).toStdString();
    const QString cancelled = QStringLiteral("Cancelled — nothing was changed on the server.");
    EXPECT_EQ(session->error(), cancelled);
    EXPECT_TRUE(section->setUpError()->isVisibleTo(view));
    EXPECT_EQ(section->setUpError()->text(), cancelled);
    EXPECT_EQ(section->logText()->toPlainText(), QStringLiteral("\nERROR: ") + cancelled + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    EXPECT_EQ(section->panel(), DaemonPanel::setUp);

    // Set up: the daemon's files and its collector are on the server, and the
    // view turns to the active panel with the installer's log under it.
    ASSERT_TRUE(setUpFromView());
    // The set-up button went with the set-up panel: the focus is on the
    // active panel's first button.
    EXPECT_TRUE(showActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), section->syncButton()) << stopName(QApplication::focusWidget()).toStdString();
    // The installers ran from root's own copies and stay out of the folder,
    // as does the staging folder they came through.
    for (const QString& name : daemonFileNames + QStringList { QStringLiteral("stats.db"), QStringLiteral("config") }) {
        const bool rootsOnly = name == QLatin1String("install.sh") || name == QLatin1String("uninstall.sh");
        EXPECT_EQ(QFileInfo::exists(m_folder.file(name)), !rootsOnly) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral(".staging"))));
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    EXPECT_EQ(daemonVersion(), QStringLiteral("8"));
    EXPECT_FALSE(section->setUpError()->isVisibleTo(view));
    EXPECT_FALSE(section->activeError()->isVisibleTo(view));
    EXPECT_EQ(section->versionBadge()->text(), QStringLiteral("v8"));
    EXPECT_TRUE(section->activityLog()->isVisibleTo(view));
    const QString setUpLog = section->logText()->toPlainText();
    EXPECT_TRUE(setUpLog.contains(QStringLiteral("Uploading scripts...\n"))) << setUpLog.toStdString();
    EXPECT_TRUE(setUpLog.contains(QStringLiteral("dalvern installed\n"))) << setUpLog.toStdString();
    EXPECT_TRUE(setUpLog.endsWith(QStringLiteral("Version set to 8\n"))) << setUpLog.toStdString();
    // This machine runs neither systemd nor cron: the installer's warning
    // stays under the actions, not only in the folded log.
    const QString noScheduler = QStringLiteral("This server has neither systemd nor cron, so the collector stops at the "
                                               "next reboot; install it again then.");
    EXPECT_TRUE(section->actionWarning()->isVisibleTo(view));
    EXPECT_TRUE(section->actionWarning()->text().split(QLatin1Char('\n')).contains(noScheduler))
        << section->actionWarning()->text().toStdString();
    EXPECT_FALSE(view->sections().contains(DetailSectionEntry { DetailSection::updateBanner, {} }));

    // Three samples taken by the daemon's collector (at the fixture clock's
    // times, so the relative time reads as a user sees it); Sync History
    // brings every sample of the daemon into the local store and says how many.
    const qint64 first = fixture.clock().wallNow().toSecsSinceEpoch() - 302;
    remote(QStringLiteral("for t in %1 %2 %3; do sh %4/collect.sh once --at $t & done; wait")
               .arg(first)
               .arg(first + 1)
               .arg(first + 2)
               .arg(m_folder.dir()));
    section->syncButton()->click();
    EXPECT_FALSE(section->syncButton()->isEnabled());
    ASSERT_TRUE(actionEnds());
    EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
    const QString syncLog = section->logText()->toPlainText();
    const QRegularExpressionMatch summary
        = QRegularExpression(QStringLiteral("^Imported (\\d+) of (\\d+) samples, 0 deployment events\n$")).match(syncLog);
    ASSERT_TRUE(summary.hasMatch()) << syncLog.toStdString();
    // The collector the installer started keeps sampling: a sample it takes
    // after the pass read its pages comes with the next pass.
    const qint64 daemonSamples = summary.captured(2).toLongLong();
    EXPECT_GE(daemonSamples, 3);
    EXPECT_LE(daemonSamples, sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")));
    EXPECT_EQ(summary.captured(1).toLongLong(), daemonSamples);
    EXPECT_EQ(storedDaemonSamples(), daemonSamples);
    EXPECT_FALSE(section->activeError()->isVisibleTo(view));
    EXPECT_FALSE(section->actionWarning()->isVisibleTo(view)) << "a sync has no installer warning";
    // The result shows under the actions, not only in the folded log.
    EXPECT_TRUE(section->syncResult()->isVisibleTo(view));
    EXPECT_EQ(section->syncResult()->text(), QStringLiteral("History synced. ") + summary.captured(0).trimmed() + QLatin1Char('.'));
    EXPECT_TRUE(section->lastCollected()->isVisibleTo(view));
    EXPECT_EQ(section->lastCollected()->text(), QStringLiteral("Last collected 5 min. ago"));

    // An older daemon on the server (version stamp 7, an older retention.sql):
    // the update banner offers v8, and upgrading from it asks for root again,
    // shows the banner updating meanwhile, and leaves the bundled daemon.
    const QString retentionSql = m_folder.file(QStringLiteral("retention.sql"));
    remote(QStringLiteral("echo '-- v7' >> %1 && sqlite3 -cmd '.timeout 5000' %2"
                          " \"UPDATE meta SET value = '7' WHERE key = 'daemon_version';\"")
               .arg(retentionSql, m_folder.db()));
    runTask(fixture.model().refreshDaemonStatus(server)); // as the periodic daemon sync finds it
    EXPECT_EQ(section->versionBadge()->text(), QStringLiteral("v7"));
    ASSERT_TRUE(view->sections().contains(DetailSectionEntry { DetailSection::updateBanner, {} }));
    auto* banner = view->findChild<ServerDaemonUpdateBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->explanation()->text(), QStringLiteral("This server is collecting with daemon v7. Update to v8 — it "
                                                            "takes a few seconds and won't interrupt collection."));
    EXPECT_EQ(banner->updateButton()->text(), QStringLiteral("Update to v8"));
    banner->updateButton()->click();
    sheet = sudoSheet(DaemonAction::update);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(banner->updateButton()->text(), QStringLiteral("Updating…"));
    for (QPushButton* button : { banner->updateButton(), section->syncButton(), section->reinstallButton(), section->removeButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    ASSERT_TRUE(answerSudoAndFinish(DaemonAction::update));
    EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
    EXPECT_EQ(daemonVersion(), QStringLiteral("8"));
    EXPECT_EQ(fileBytes(retentionSql), fileBytes(resources::path(QStringLiteral("daemon/retention.sql"))));
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    EXPECT_EQ(section->versionBadge()->text(), QStringLiteral("v8"));
    EXPECT_FALSE(view->sections().contains(DetailSectionEntry { DetailSection::updateBanner, {} }));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(section->logText()->toPlainText().endsWith(QStringLiteral("Version set to 8\n")));
    EXPECT_TRUE(section->actionWarning()->text().split(QLatin1Char('\n')).contains(noScheduler))
        << section->actionWarning()->text().toStdString();
    EXPECT_TRUE(section->actionWarning()->isVisibleTo(view)) << "the upgrade's warning too";
    EXPECT_GE(sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")), daemonSamples)
        << "an upgrade keeps the daemon's data";

    // Reinstall asks first; confirmed, it runs the installer again.
    section->reinstallButton()->click();
    confirm(section, QStringLiteral("Reinstall Tarnel Daemon v8?"), QStringLiteral("Reinstall v8"));
    ASSERT_TRUE(answerSudoAndFinish(DaemonAction::update));
    EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    EXPECT_TRUE(section->logText()->toPlainText().endsWith(QStringLiteral("Version set to 8\n")));

    // Remove asks first; "Remove & Delete Data" leaves nothing on the server,
    // and the set-up panel comes back with the removal's log under it.
    section->removeButton()->click();
    // A literal "&" shows as itself, not as a mnemonic underlining " Delete".
    confirm(section, QStringLiteral("Remove Tarnel Daemon from this server?"), QStringLiteral("Remove && Delete Data"));
    ASSERT_TRUE(answerSudoAndFinish(DaemonAction::remove));
    EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
    EXPECT_EQ(fixture.model().daemonStatus().value(server.id), DalvernStatus::notInstalled());
    EXPECT_EQ(section->panel(), DaemonPanel::setUp);
    EXPECT_TRUE(section->activityLog()->isVisibleTo(view));
    const QString removalLog = section->logText()->toPlainText();
    EXPECT_TRUE(removalLog.endsWith(QStringLiteral("dalvern uninstalled\n"))) << removalLog.toStdString();
    EXPECT_EQ(storedDaemonSamples(), daemonSamples) << "the local history stays";
    for (const QString& log : { setUpLog, syncLog, removalLog })
        EXPECT_FALSE(log.contains(QString::fromLatin1(SshdFixture::sudoPassword)));
}

// "Remove (Keep Data on Server)" takes the collector away and leaves its
// database with the samples; the view then offers the set-up again instead of
// showing a daemon that no longer runs.
TEST_F(DetailDaemonRemoteTest, ARemovalThatKeepsTheDataOffersTheSetUpAgain)
{
    ASSERT_TRUE(openWithoutDaemon());
    ASSERT_TRUE(setUpFromView());
    remote(QStringLiteral("sh %1/collect.sh once").arg(m_folder.dir()));

    section->removeButton()->click();
    confirm(section, QStringLiteral("Remove Tarnel Daemon from this server?"), QStringLiteral("Remove (Keep Data on Server)"));
    ASSERT_TRUE(answerSudoAndFinish(DaemonAction::remove));
    EXPECT_FALSE(session->error().has_value()) << session->error()->toStdString();
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
    EXPECT_EQ(QDir(m_folder.dir()).entryList(QDir::Files), QStringList { QStringLiteral("stats.db") });
    EXPECT_GE(sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")), 1);
    EXPECT_EQ(fixture.model().daemonStatus().value(server.id), DalvernStatus::notInstalled());
    EXPECT_EQ(section->panel(), DaemonPanel::setUp);
    EXPECT_TRUE(section->setUpButton()->isEnabled());
    EXPECT_TRUE(section->logText()->toPlainText().endsWith(QStringLiteral("dalvern uninstalled\n")));
}
