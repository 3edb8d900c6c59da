// The main and settings windows open with the size and place they were left
// with, as new window objects in a new run would; a place that no screen
// shows any more comes back onto a screen. On two offscreen screens side by
// side (support/two-screens.json).

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RememberedGeometry.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace {

// Two TarnelApp runs in one process stand in for two starts of the program: what the first leaves
// in QSettings is all the second's windows can learn from it. The WindowPlacement tests check the
// arithmetic beneath this on plain rectangles, through keptOnScreens for a saved place and
// openingPlace for the whole choice of where a window opens. The fixture clears the stored places
// before each test, so the first run in a test starts with nothing remembered.
class WindowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings;
        // Removing a group name also removes the keys below it, such as MainWindow/geometry.
        // Without this a place left by an earlier test would break the first-run and test-mode
        // checks.
        settings.remove(QStringLiteral("MainWindow"));
        settings.remove(QStringLiteral("SettingsWindow"));
        // Must come before at(1), which needs a second screen. A fatal failure here also keeps the
        // test body from running.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test runs on two offscreen screens";
        left = QGuiApplication::screens().at(0)->availableGeometry();
        right = QGuiApplication::screens().at(1)->availableGeometry();
    }

    // A run of the application: its windows made, shown, and left as the
    // closure leaves them, then closed and gone.
    template <typename Use>
    void run(Use use)
    {
        // The app is local, so its windows are gone when run() returns, while the model and
        // factory serve the next run too.
        TarnelApp app(fixture.model(), factory, false);
        app.start();
        settleEvents();
        use(app);
        settleEvents();
        // Null when the closure never opened the settings, as in the first-run test.
        if (app.settingsWindow())
            app.settingsWindow()->close();
        app.mainWindow()->hide();
        settleEvents();
    }

    FixtureModel fixture;
    TarnelViewFactory factory;
    // The available areas, without panels or docks, of the first and second screen.
    QRect left;
    QRect right;
};

// Whole on one single screen: a window straddling two screens fails, even if no part of it is
// hidden. With no screens the answer is false.
bool isShownWhole(const QRect& window, const QList<QRect>& screens)
{
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect& screen) { return screen.contains(window); });
}

} // namespace

TEST(WindowPlacement, ASavedPlaceIsKeptOnTheScreensThereAre)
{
    // The screens touch: the first covers x 0 to 1439 and the second starts at 1440. The first in
    // the list counts as the primary. A place 1100 wide at x 1300 has 140 columns on the first and
    // 960 on the second, so it moves to x 1440. One at x 3500 touches neither and ends against the
    // primary's right edge, at 1440 - 1100 = 340.
    const QList<QRect> screens { { 0, 0, 1440, 900 }, { 1440, 0, 1280, 800 } };
    const QSize minimum(900, 600);
    const struct {
        QRect place;
        QRect kept;
        const char* what;
    } cases[] = {
        { { 100, 50, 1100, 700 }, { 100, 50, 1100, 700 }, "inside the primary: as it was" },
        { { 1600, 40, 1000, 650 }, { 1600, 40, 1000, 650 }, "inside the other: as it was" },
        { { 1300, 100, 1100, 700 }, { 1440, 100, 1100, 700 }, "mostly on the other: moved inside it" },
        { { 3500, 200, 1100, 700 }, { 340, 200, 1100, 700 }, "its screen is gone: onto the primary" },
        { { -2000, -900, 1000, 650 }, { 0, 0, 1000, 650 }, "a screen above left is gone" },
        { { 1500, 0, 1600, 1000 }, { 1440, 0, 1280, 800 }, "larger than its screen: its size" },
        { { 3000, 0, 1000, 650 }, { 440, 0, 1000, 650 }, "gone, to the right: the primary's right edge" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptOnScreens(c.place, screens, minimum), c.kept) << c.what;
    // Never smaller than the window allows, even on a small screen.
    EXPECT_EQ(keptOnScreens({ 0, 0, 1100, 700 }, { { 0, 0, 800, 600 } }, minimum), QRect(0, 0, 900, 600));
    // With no screens there is nothing to fit to, so the place comes back unchanged, even though
    // it is below the minimum.
    EXPECT_EQ(keptOnScreens({ 10, 10, 500, 400 }, {}, minimum), QRect(10, 10, 500, 400));
}

// Every way a window opens, on the screens of a few desks: whole on a
// screen, no larger than it, never smaller than the window allows.
TEST(WindowPlacement, EveryOpeningFitsTheScreen)
{
    const QList<QRect> small { { 0, 0, 1024, 768 } };
    // The same screen with 30 rows taken by a panel, so centring a height of 700 gives y (738 -
    // 700) / 2 = 19 instead of 34.
    const QList<QRect> smallWithPanel { { 0, 0, 1024, 738 } };
    const QList<QRect> twoScreens { { 0, 0, 1440, 900 }, { 1440, 0, 1280, 800 } };
    const QList<QRect> smallBesideLarge { { 0, 0, 1024, 768 }, { 1024, 0, 1920, 1080 } };
    const QSize size(1100, 700);
    const QSize minimum(900, 600);
    const struct {
        // No value means nothing was saved; the window is then centred, at its default size if
        // that fits.
        std::optional<QRect> saved;
        // The window to centre over; an empty rectangle means there is none, and the primary is
        // used. Over { 1200, 100, 1400, 900 } the centre is 1900, 550, so a window of 1100x700
        // starts at 1350, 200.
        QRect over;
        QList<QRect> screens;
        QRect place;
        const char* what;
    } cases[] = {
        { std::nullopt, {}, twoScreens, { 170, 100, 1100, 700 }, "first start: centred on the primary" },
        { std::nullopt, {}, small, { 0, 34, 1024, 700 }, "first start on 1024x768: as wide as the screen" },
        { std::nullopt, {}, smallWithPanel, { 0, 19, 1024, 700 }, "first start above a panel" },
        { std::nullopt, {}, { { 0, 0, 800, 560 } }, { 0, 0, 900, 600 }, "a screen smaller than the window allows" },
        { std::nullopt, { 1200, 100, 1400, 900 }, smallBesideLarge, { 1350, 200, 1100, 700 },
            "over a window on the other screen" },
        { std::nullopt, { 1024, 0, 1920, 1080 }, smallBesideLarge, { 1434, 190, 1100, 700 },
            "centred over a window filling the large screen" },
        { QRect(400, 200, 1100, 700), {}, small, { 0, 68, 1024, 700 },
            "saved on a 1600x1000 screen, opened on 1024x768" },
        { QRect(1100, 150, 1100, 700), {}, smallBesideLarge, { 1100, 150, 1100, 700 },
            "saved on the large screen: as it was" },
        { QRect(2600, 300, 1300, 900), {}, small, { 0, 0, 1024, 768 }, "its screen is gone: onto the one there is" },
        { QRect(-1600, 0, 1100, 700), {}, smallBesideLarge, { 0, 0, 1024, 700 },
            "a screen on the left is gone: fitted to the primary" },
        { QRect(10, 10, 500, 400), {}, small, { 10, 10, 900, 600 }, "saved smaller than allowed now" },
    };
    for (const auto& c : cases) {
        const QRect place = openingPlace(c.saved, size, c.over, c.screens, minimum);
        EXPECT_EQ(place, c.place) << c.what << ": " << place.x() << "," << place.y() << " " << place.width() << "x"
                                  << place.height();
        // The minimum size wins over the screen: on 800x560 the window stays 900x600 and cannot be
        // whole, so that case is left out here. Reading first() needs at least one screen in each
        // case.
        if (c.screens.first().width() >= minimum.width() && c.screens.first().height() >= minimum.height()) {
            EXPECT_TRUE(isShownWhole(place, c.screens)) << c.what;
        }
    }
}

TEST_F(WindowMemoryTest, TheFirstRunCentresTheMainWindowAtItsDefaultSize)
{
    run([&](TarnelApp& app) {
        const QRect shown = app.mainWindow()->geometry();
        EXPECT_EQ(shown.size(), QSize(1100, 700));
        // The horizontal and vertical offsets together may reach 6 pixels, since geometry() leaves
        // out the frame and centres are rounded to whole pixels.
        EXPECT_LE((shown.center() - left.center()).manhattanLength(), 6) << shown.x() << "," << shown.y();
    });
}

TEST_F(WindowMemoryTest, TheWindowsOpenAsTheyWereLeft)
{
    QRect mainPlace;
    QPoint settingsPlace;
    run([&](TarnelApp& app) {
        app.mainWindow()->setGeometry(right.left() + 90, right.top() + 60, 1000, 650);
        app.showSettings();
        settleEvents();
        app.settingsWindow()->move(left.left() + 40, left.top() + 30);
        settleEvents();
        // Read back after the events have settled, so the next run is compared with the place the
        // window really had, not the one asked for.
        mainPlace = app.mainWindow()->geometry();
        settingsPlace = app.settingsWindow()->pos();
    });
    // Only a place whole on its screen must come back unchanged; any other could rightly be moved,
    // and the comparison below would prove nothing.
    ASSERT_TRUE(right.contains(mainPlace));

    run([&](TarnelApp& app) {
        EXPECT_EQ(app.mainWindow()->geometry(), mainPlace);
        app.showSettings();
        settleEvents();
        EXPECT_EQ(app.settingsWindow()->pos(), settingsPlace);
    });
}

TEST_F(WindowMemoryTest, APlaceNoScreenShowsComesBackOntoAScreen)
{
    // Where a screen was that is gone now (unplugged, or arranged anew).
    run([&](TarnelApp& app) {
        // Far past the right edge of the second screen, while the settings window goes below and
        // left of the first, so each has to be brought back in both directions or from a different
        // side.
        app.mainWindow()->setGeometry(right.right() + 2000, right.top() + 300, 1000, 650);
        app.showSettings();
        settleEvents();
        app.settingsWindow()->move(left.left() - 3000, left.bottom() + 2000);
    });

    // Whole on a screen, frame and all.
    run([&](TarnelApp& app) {
        EXPECT_EQ(app.mainWindow()->size(), QSize(1000, 650));
        // The frame counts here: geometry() alone would pass with the title bar off the screen.
        const QRect shown = app.mainWindow()->frameGeometry();
        EXPECT_TRUE(isShownWhole(shown, { left, right })) << shown.x() << "," << shown.y();
        app.showSettings();
        settleEvents();
        const QRect settings = app.settingsWindow()->frameGeometry();
        EXPECT_TRUE(isShownWhole(settings, { left, right })) << settings.x() << "," << settings.y();
    });
}

TEST_F(WindowMemoryTest, TestModeRemembersNothing)
{
    {
        // The last argument turns on test mode; run() passes false. The block destroys this app
        // before the settings are read, so a place written while closing down would be noticed as
        // well.
        TarnelApp app(fixture.model(), factory, true);
        app.start();
        settleEvents();
        app.mainWindow()->setGeometry(right.left() + 90, right.top() + 60, 1000, 650);
        app.mainWindow()->hide();
    }
    EXPECT_FALSE(QSettings().contains(QStringLiteral("MainWindow/geometry")));
    TarnelApp again(fixture.model(), factory, true);
    again.start();
    settleEvents();
    // The default size, not the 1000x650 the first app was given, shows that nothing was carried
    // over.
    EXPECT_EQ(again.mainWindow()->size(), QSize(1100, 700));
    again.mainWindow()->hide();
}
