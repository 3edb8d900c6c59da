// The settings window as a user meets it, offscreen: the tab bound both ways
// to the model, one write of "settings.json" per distinct change while shown
// (none on a tab switch, none without persistence, none while hidden), and
// every pane rendered in each look with its cards on the theme's colours.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "app/AppViewModel.h"
#include "ui/settings/AboutPane.h"
#include "ui/settings/DaemonPane.h"
#include "ui/settings/DataPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/HistoryPane.h"
#include "ui/settings/HistorySizeSlider.h"
#include "ui/settings/SettingsScaffold.h"
#include "ui/settings/SettingsTabs.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

struct CountingWriter {
    std::shared_ptr<QList<AppSettings>> written = std::make_shared<QList<AppSettings>>();
    SettingsSaver::Writer writer() const
    {
        auto target = written;
        return [target](const AppSettings& settings) { target->append(settings); };
    }
};

SettingsEnvironment environmentWith(const CountingWriter& writes)
{
    SettingsEnvironment environment;
    environment.settingsWriter = writes.writer();
    environment.appVersion = QStringLiteral("1.0.0");
    return environment;
}

void toggle(QCheckBox* box)
{
    box->click();
    settleEvents();
}

} // namespace

TEST(SettingsWindow, TheSelectedTabIsTheModelsBothWays)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.model().setSettingsTabSelection(SettingsTab::daemon);
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    settleEvents();
    EXPECT_EQ(view.tabs()->currentWidget(), static_cast<QWidget*>(view.daemonPane()));

    view.tabs()->setCurrentIndex(0);
    EXPECT_EQ(fixture.model().settingsTabSelection(), SettingsTab::general);
    fixture.model().setSettingsTabSelection(SettingsTab::about);
    EXPECT_EQ(view.tabs()->currentWidget(), static_cast<QWidget*>(view.aboutPane()));
    EXPECT_EQ(view.size(), QSize(620, 540));
    // Every tab fits, none elided.
    EXPECT_LE(view.tabs()->tabBar()->sizeHint().width(), 620);
    EXPECT_EQ(view.tabs()->tabBar()->tabRect(6).right(), view.tabs()->tabBar()->sizeHint().width() - 1);
}

TEST(SettingsWindow, EscClosesTheWindowFromAnyControl)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(fixture.model(), SettingsEnvironment());
    layout->addWidget(view);
    window.show();
    settleEvents();
    // From a check box of the General pane: the key travels up to the view.
    auto* control = view->generalPane()->findChild<QCheckBox*>();
    ASSERT_NE(control, nullptr);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(window.isVisible());
    // With a modifier it is not a close.
    window.show();
    settleEvents();
    QTest::keyClick(control, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(window.isVisible());
    // The History pane keeps Esc only while a shrink waits for confirmation.
    fixture.model().setSettingsTabSelection(SettingsTab::history);
    settleEvents();
    view->historyPane()->slider()->setFocus();
    QTest::keyClick(view->historyPane()->slider(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST(SettingsWindow, OneWritePerDistinctChangeWhileShown)
{
    FixtureModel fixture(FixtureModel::Persistence::on);
    TarnelThemeRoot root(fixture.model());
    // The History pane's first showing ever marks its notice seen: a change
    // of its own, written once. Here it was seen before.
    AppSettings seen = fixture.model().settings();
    seen.historyRetentionNoticeSeen = true;
    fixture.model().setSettings(seen);
    CountingWriter writes;
    SettingsView view(fixture.model(), environmentWith(writes));
    view.show();
    settleEvents();
    EXPECT_TRUE(writes.written->isEmpty()) << "showing writes nothing";

    for (int i = 0; i < view.tabs()->count(); ++i)
        view.tabs()->setCurrentIndex(i);
    settleEvents();
    EXPECT_TRUE(writes.written->isEmpty()) << "switching tabs writes nothing";

    auto* notifications = view.findChild<QCheckBox*>(QStringLiteral("notificationsEnabled"));
    ASSERT_TRUE(notifications);
    const bool before = fixture.model().settings().notificationsEnabled;
    toggle(notifications);
    ASSERT_EQ(writes.written->size(), 1);
    EXPECT_EQ(writes.written->last().notificationsEnabled, !before);

    // The same value again writes nothing; a change back writes once more.
    fixture.model().setSettings(AppSettings(fixture.model().settings()));
    settleEvents();
    EXPECT_EQ(writes.written->size(), 1);
    toggle(notifications);
    EXPECT_EQ(writes.written->size(), 2);

    view.hide();
    toggle(notifications);
    EXPECT_EQ(writes.written->size(), 2) << "a hidden window writes nothing";
}

TEST(SettingsWindow, TheModelsPersistenceWritesTheSettingsFile)
{
    FixtureModel fixture(FixtureModel::Persistence::on);
    TarnelThemeRoot root(fixture.model());
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    settleEvents();
    const QString path = fixture.dataFolder() + QStringLiteral("/settings.json");
    QFile::remove(path);
    auto* sound = view.findChild<QCheckBox*>(QStringLiteral("soundAlertsEnabled"));
    ASSERT_TRUE(sound);
    const bool before = fixture.model().settings().soundAlertsEnabled;
    toggle(sound);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains(before ? "\"soundAlertsEnabled\" : false" : "\"soundAlertsEnabled\" : true")) << text.constData();
}

TEST(SettingsWindow, AHistoryChangeWritesTheSettingsFileOnceAndWhole)
{
    FixtureModel fixture(FixtureModel::Persistence::on);
    TarnelThemeRoot root(fixture.model());
    AppSettings seen = fixture.model().settings();
    seen.historyRetentionNoticeSeen = true;
    fixture.model().setSettings(seen);
    fixture.model().persistence().saveSettings(seen);
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    settleEvents();

    // Each write puts a new file in place under the name.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(fixture.dataFolder()).constData(), IN_CREATE | IN_MOVED_TO), 0);
    const auto settingsWrites = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && qstrcmp(event->name, "settings.json") == 0)
                    ++count;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return count;
    };

    HistorySetting chosen;
    chosen.policy = RetentionPolicy { 5, 40, 400, std::nullopt };
    fixture.model().applyHistorySetting(chosen);
    settleEvents();
    EXPECT_EQ(settingsWrites(), 1);
    ::close(watch);
    const std::optional<AppSettings> stored = PersistenceService(fixture.dataFolder()).load().settings;
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->historySetting, HistorySetting::fromPolicy(chosen.policy));
    EXPECT_EQ(stored->historyPolicyRevision, fixture.model().settings().historyPolicyRevision);
}

TEST(SettingsWindow, NothingIsWrittenWithoutPersistence)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    CountingWriter writes;
    SettingsView view(fixture.model(), environmentWith(writes));
    view.show();
    settleEvents();
    toggle(view.findChild<QCheckBox*>(QStringLiteral("notificationsEnabled")));
    EXPECT_NE(fixture.model().settings().notificationsEnabled, AppSettings().notificationsEnabled);
    EXPECT_TRUE(writes.written->isEmpty());
}

TEST(SettingsWindow, EveryPaneInEachLook)
{
    FixtureModel fixture;
    TarnelThemeRoot root(fixture.model());
    fixture.populate();
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    settleEvents();
    const QList<SettingsTabInfo>& tabs = settingsTabs();
    for (int i = 0; i < tabs.size(); ++i) {
        view.tabs()->setCurrentIndex(i);
        settleEvents();
        const QString state = tabs[i].title.toLower();
        for (const Look look : allLooks()) {
            showInLook(fixture.model(), look);
            const QImage image = saveScreenshot(&view, QStringLiteral("settings"), state, look);
            ASSERT_EQ(image.size(), QSize(620, 540) * image.devicePixelRatio());
            // The window colour at the left edge; each card's middle on the
            // control background.
            const TarnelTheme theme = TarnelTheme::forLook(look);
            EXPECT_EQ(image.pixelColor(1, 270).rgb(), theme.color(ThemeColor::window).rgb())
                << state.toStdString() << " " << lookName(look).toStdString();
            if (tabs[i].tab == SettingsTab::general) {
                // Check boxes on a card stand out from it in every look.
                auto* box = view.findChild<QCheckBox*>(QStringLiteral("notificationsEnabled"));
                QStyleOptionButton option;
                option.initFrom(box);
                const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                const QColor card = theme.color(ThemeColor::controlBackground);
                int contrast = 0; // the strongest across the box's left edge
                for (int x = -1; x <= 2; ++x) {
                    const QPoint at = box->mapTo(&view, QPoint(indicator.left() + x, indicator.center().y()));
                    contrast = std::max(contrast, std::abs(image.pixelColor(at).lightness() - card.lightness()));
                }
                EXPECT_GE(contrast, 15) << lookName(look).toStdString();
            }
            auto* pane = qobject_cast<SettingsPane*>(view.tabs()->currentWidget());
            if (!pane)
                continue;
            for (SettingsSection* section : pane->sections()) {
                SettingsCard* card = section->card();
                const QPoint inside = card->mapTo(&view, QPoint(4, card->height() / 2));
                if (!view.rect().contains(inside) || !card->isVisible())
                    continue;
                EXPECT_EQ(image.pixelColor(inside).rgb(), theme.color(ThemeColor::controlBackground).rgb())
                    << state.toStdString() << " " << lookName(look).toStdString();
            }
        }
    }
    showInLook(fixture.model(), Look::light);

    // The lower halves of the long panes.
    for (SettingsPane* pane : { static_cast<SettingsPane*>(view.generalPane()), static_cast<SettingsPane*>(view.dataPane()) }) {
        view.tabs()->setCurrentWidget(pane);
        settleEvents();
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
        saveScreenshots(fixture.model(), &view, QStringLiteral("settings"),
            settingsTabs()[view.tabs()->currentIndex()].title.toLower() + QStringLiteral("-end"));
    }
}
