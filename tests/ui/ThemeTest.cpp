// The theme: which look each appearance gives, the palette the root applies,
// that an equal look changes nothing, and the desktop's preference read from
// the portal over D-Bus, and Reduce Motion from the desktop's animation
// setting there.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// Copies the whole settings value, changes one field and writes it back, so whatever else a test
// has set survives the switch. It writes even when the mode is already the current one;
// AnEqualThemeEmitsNothing relies on that to repeat a setting.
void setAppearance(AppViewModel& model, AppearanceMode mode)
{
    AppSettings settings = model.settings();
    settings.appearance = mode;
    model.setSettings(settings);
}

} // namespace

TEST(Theme, AppearanceTable)
{
    // An empty forcedDark means that the appearance leaves light or dark to the desktop; false and
    // true mean that it overrides the desktop either way.
    struct Case {
        AppearanceMode appearance;
        bool systemDark;
        Look look;
        std::optional<bool> forcedDark;
    };
    // In the rows with a fixed appearance, systemDark is the opposite of what the appearance asks
    // for. Light is tried on a dark desktop and dark on a light one, so a lookFor that followed
    // the desktop by mistake would fail there.
    const Case cases[] = {
        { AppearanceMode::system, false, Look::light, std::nullopt },
        { AppearanceMode::system, true, Look::dark, std::nullopt },
        { AppearanceMode::light, true, Look::light, false },
        { AppearanceMode::dark, false, Look::dark, true },
        { AppearanceMode::midnight, false, Look::midnight, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TarnelTheme::lookFor(c.appearance, c.systemDark), c.look) << appearanceModeText(c.appearance).toStdString();
        EXPECT_EQ(TarnelTheme::forcedDarkScheme(c.appearance), c.forcedDark);
    }
}

TEST(Theme, PresetsDifferOnlyInTheirColours)
{
    const TarnelTheme standard = TarnelTheme::forLook(Look::dark);
    const TarnelTheme midnight = TarnelTheme::forLook(Look::midnight);
    EXPECT_EQ(standard.panelCornerRadius, 14);
    EXPECT_EQ(standard.panelInnerPadding, QMarginsF(16, 14, 16, 14));
    EXPECT_EQ(standard.hairlineWidth, 0.5);
    // The chart part is compared as one value, so a chart setting changed for one dark look alone
    // fails here.
    EXPECT_EQ(standard.chart, midnight.chart);
    EXPECT_FALSE(standard.isDeepDark);
    EXPECT_TRUE(midnight.isDeepDark);
    // The standard dark look has a fully transparent window background, while midnight has an
    // opaque one. 0.11 of 255 is about 28 and 0.132 of 255 about 34, the shade the root's palette
    // test expects for midnight.
    EXPECT_EQ(standard.windowBackground.alpha(), 0);
    EXPECT_EQ(midnight.windowBackground, QColor::fromRgbF(0.11f, 0.11f, 0.132f));
    EXPECT_EQ(standard.accent, QColor::fromRgbF(0.36f, 0.38f, 0.93f));
    EXPECT_EQ(midnight.accent, QColor::fromRgbF(0.553f, 0.404f, 0.973f));
    EXPECT_EQ(midnight.statusCritical, QColor::fromRgbF(0.98f, 0.4f, 0.42f));
    EXPECT_EQ(standard.numericFont.pixelSize(), 13);
    EXPECT_EQ(standard.numericLargeFont.pixelSize(), 22);
    // Two themes built separately must compare equal by value. The light look has to differ, or
    // this equality would prove nothing.
    EXPECT_EQ(TarnelTheme::forLook(Look::dark), standard);
    EXPECT_FALSE(TarnelTheme::forLook(Look::light) == standard);
}

TEST(Theme, EveryNamedColourHasAValueInEveryLook)
{
    // Goes through each pair of colour and look. An entry without a value would come back as an
    // invalid QColor; the failure message names the colour but not the look.
    for (const ThemeColor color : allThemeColors()) {
        for (const Look look : allLooks())
            EXPECT_TRUE(themeColor(color, look).isValid()) << themeColorName(color).toStdString();
    }
    // Named colours follow the look.
    EXPECT_NE(themeColor(ThemeColor::label, Look::light), themeColor(ThemeColor::label, Look::dark));
    EXPECT_EQ(themeColor(ThemeColor::red, Look::midnight), themeColor(ThemeColor::red, Look::dark));
}

TEST(Theme, RootAppliesThePaletteOfTheAppearance)
{
    FixtureModel fixture;
    // The desktop starts out light here, which is why the "system" row further down expects the
    // light look. The scheme is declared before the root because the root takes a pointer to it,
    // and locals are destroyed in reverse order.
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    // Building the root is enough to install the style and the font on the application; no
    // appearance has been set by this test yet.
    EXPECT_TRUE(qobject_cast<TarnelStyle*>(QApplication::style()));
    EXPECT_EQ(QApplication::font().pixelSize(), 13);

    struct Case {
        AppearanceMode mode;
        Look look;
        QColor window;
    };
    // The order counts: each row asks for another look than the row before, so a palette left over
    // from the previous step is caught. The last row goes from dark back to "system", where a dark
    // scheme still being forced would show.
    const Case cases[] = {
        { AppearanceMode::light, Look::light, themeColor(ThemeColor::window, Look::light) },
        { AppearanceMode::midnight, Look::midnight, QColor(28, 28, 34) },
        { AppearanceMode::dark, Look::dark, themeColor(ThemeColor::window, Look::dark) },
        { AppearanceMode::system, Look::light, themeColor(ThemeColor::window, Look::light) },
    };
    for (const Case& c : cases) {
        setAppearance(fixture.model(), c.mode);
        EXPECT_EQ(TarnelThemeRoot::current().look, c.look);
        // rgb() brings both sides down to 8 bits a channel. QColor's own comparison also looks at
        // its finer 16-bit storage, where equal-looking colours may differ.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), c.window.rgb())
            << appearanceModeText(c.mode).toStdString();
    }
    // Midnight to dark: still a dark palette, but the standard theme.
    setAppearance(fixture.model(), AppearanceMode::midnight);
    setAppearance(fixture.model(), AppearanceMode::dark);
    // Both looks force a dark scheme, so the deep-dark flag and the transparent background are
    // what tell whether the switch took place.
    EXPECT_FALSE(TarnelThemeRoot::current().isDeepDark);
    EXPECT_EQ(TarnelThemeRoot::current().windowBackground.alpha(), 0);
}

TEST(Theme, AnEqualThemeEmitsNothing)
{
    FixtureModel fixture;
    SystemColorScheme scheme(false);
    // The appearance is set before the root exists, so the root starts in the dark look and the
    // counts below begin from a settled state.
    setAppearance(fixture.model(), AppearanceMode::dark);
    TarnelThemeRoot root(fixture.model(), &scheme);
    QSignalSpy changes(&root, &TarnelThemeRoot::themeChanged);
    // The signal count alone would miss a theme applied again in silence, so the number of
    // applications is kept as well.
    const int applied = root.applyCount();

    AppSettings settings = fixture.model().settings();
    settings.chartUIScale = ChartUIScale::large; // another field
    fixture.model().setSettings(settings);
    setAppearance(fixture.model(), AppearanceMode::dark);
    // Has no effect while the appearance is "dark", but it prepares the next step: with the
    // desktop now dark, "system" resolves to the dark look too.
    scheme.setPortalValue(SystemColorScheme::preferDark); // system preference does not matter for "dark"
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(root.applyCount(), applied);

    setAppearance(fixture.model(), AppearanceMode::system); // the desktop prefers dark now: same look
    EXPECT_EQ(changes.count(), 0);
    // Now the appearance is "system", so the desktop's change reaches the theme. The count of
    // exactly one also covers the steps before, which must have added nothing.
    scheme.setPortalValue(SystemColorScheme::preferLight);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(root.theme().look, Look::light);
}

TEST(Theme, OutsideAnyRootTheStandardLightThemeHolds)
{
    // Holds because the roots in the other tests are locals and gone by now. It is an ASSERT since
    // current() would otherwise answer with the theme of the root still alive.
    ASSERT_EQ(TarnelThemeRoot::instance(), nullptr);
    EXPECT_EQ(TarnelThemeRoot::current(), TarnelTheme::forLook(Look::light));
}

TEST(Theme, ReduceMotionIsStoredAndAnnounced)
{
    FixtureModel fixture;
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    EXPECT_FALSE(root.reduceMotion());
    QSignalSpy changes(&root, &TarnelThemeRoot::reduceMotionChanged);
    root.setReduceMotion(true);
    EXPECT_TRUE(TarnelThemeRoot::reduceMotionEnabled());
    EXPECT_EQ(changes.count(), 1);
    // The second root is given no value of its own, yet starts with reduced motion. The setting is
    // therefore kept outside the root object.
    TarnelThemeRoot second(fixture.model(), &scheme);
    EXPECT_TRUE(second.reduceMotion());
    // Puts the setting back, as it outlives the roots.
    // ReduceMotionFollowsTheDesktopsAnimationSetting asserts that it starts switched off.
    second.setReduceMotion(false);
}

// The desktop portal's settings interface, served on a connection of its own.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Dark by default, the opposite of the light start the tests give SystemColorScheme, so a look
    // that turns dark must come from this answer.
    uint scheme = SystemColorScheme::preferDark;
    bool animations = false;

public Q_SLOTS:
    // Called over the bus: ExportAllSlots publishes the slot under its C++ name and the interface
    // named above, so renaming it would break the lookup. The animation flag is wrapped in two
    // variants just like the colour scheme.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

TEST(Theme, SystemPreferenceComesFromThePortal)
{
    // Without a session bus there is nothing to serve the fake portal on, so the test is skipped
    // rather than failed.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session";
    // A named connection is a second client on the same bus, so the portal's answers travel over
    // D-Bus as they would from another process.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    FakePortal portal;
    // The object is registered before the service name, so anyone who finds the name also finds
    // the object behind it. Claiming the name fails if another process already owns it, and the
    // ASSERT then ends the test.
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    FixtureModel fixture;
    SystemColorScheme scheme(false);
    scheme.watchPortal(QDBusConnection::sessionBus());
    TarnelThemeRoot root(fixture.model(), &scheme);
    QElapsedTimer waited;
    waited.start();
    // The fake portal lives in this same thread, so its answers need this event loop to turn; a
    // plain sleep would hold them up. The loop ends as soon as the look changes, or after 5
    // seconds, when the check below reports the failure.
    while (root.theme().look != Look::dark && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(root.theme().look, Look::dark);

    // FakePortal declares no such signal, so the message is built by hand. Path, interface and
    // member have to match what the watcher subscribed to.
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The signal carries its value in one variant, where Read uses two, so both forms get
    // unpacked. portal.scheme stays on dark, so the light look can come from the signal's own
    // argument but not from a fresh Read.
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(uint(SystemColorScheme::preferLight)));
    portalBus.send(changed);
    waited.restart();
    while (root.theme().look != Look::light && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(root.theme().look, Look::light);

    // Gives back the name, the object and the connection while the portal is still alive. The next
    // portal test claims the same three again.
    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

#include "ThemeTest.moc"

TEST(Theme, ReduceMotionFollowsTheDesktopsAnimationSetting)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session";
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    FakePortal portal;
    portal.animations = false;
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    FixtureModel fixture;
    // This scheme never watches the portal, so the animation setting is the one thing that reaches
    // the root from there.
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    ASSERT_FALSE(root.reduceMotion());
    // The spy is in place before the portal is watched, so the first change is counted whenever
    // the answer arrives.
    QSignalSpy changes(&root, &TarnelThemeRoot::reduceMotionChanged);
    root.desktopAnimations().watchPortal(QDBusConnection::sessionBus());
    QElapsedTimer waited;
    waited.start();
    while (!root.reduceMotion() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(root.reduceMotion());
    EXPECT_TRUE(TarnelThemeRoot::reduceMotionEnabled());
    // The value in effect and the user's preference are kept apart: the desktop's wish turns
    // reduced motion on while the preference remains false.
    EXPECT_TRUE(root.desktopReducesMotion());
    EXPECT_FALSE(root.reduceMotionPreference());
    EXPECT_EQ(changes.count(), 1);

    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // Animations switched on means reduced motion off, so the flag is inverted on its way to the
    // root. portal.animations stays false, so again the signal's argument must be what counts.
    changed << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
            << QVariant::fromValue(QDBusVariant(true));
    portalBus.send(changed);
    waited.restart();
    while (root.reduceMotion() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(root.reduceMotion());
    EXPECT_EQ(changes.count(), 2);

    // The user's own preference still turns it on.
    root.setReduceMotion(true);
    // With the desktop's animations on, the preference alone is enough: either source can switch
    // reduced motion on. It is reset afterwards because the preference is stored beyond this root.
    EXPECT_TRUE(root.reduceMotion());
    root.setReduceMotion(false);

    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}
