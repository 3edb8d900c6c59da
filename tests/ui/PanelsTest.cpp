// Panels, glass, section cards and the workspace backdrop, read back pixel by
// pixel from what the paint functions draw.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "WidgetProbe.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A panel of 160 x 80 at (20, 20), drawn at the given device pixel ratio.
QImage drawPanel(const TarnelTheme& theme, std::optional<QColor> tint, qreal ratio = 1.0)
{
    QImage image(int(200 * ratio), int(120 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPanel(painter, QRectF(20, 20, 160, 80), theme, tint);
    return image;
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

TEST(Panels, LightPanelIsNearlyOpaqueWhiteWithAFaintShadow)
{
    const TarnelTheme light = TarnelTheme::forLook(Look::light);
    const TarnelTheme dark = TarnelTheme::forLook(Look::dark);
    const QImage lightPanel = drawPanel(light, std::nullopt);
    const QImage darkPanel = drawPanel(dark, std::nullopt);

    const QColor lightCentre = at(lightPanel, 100, 60);
    EXPECT_GE(lightCentre.alpha(), 250);
    EXPECT_GE(lightCentre.red(), 250);
    EXPECT_EQ(lightCentre.red(), lightCentre.blue());

    // Dark: the material shows through an almost transparent white.
    const QColor darkCentre = at(darkPanel, 100, 60);
    const QColor material = themeColor(ThemeColor::material, Look::dark);
    EXPECT_NEAR(darkCentre.alpha(), 255 * (material.alphaF() + 0.04 * (1 - material.alphaF())), 2);
    EXPECT_LT(darkCentre.red(), 70);

    // The shadow lies below the panel and is stronger in the dark scheme.
    const int lightShadow = at(lightPanel, 100, 102).alpha();
    const int darkShadow = at(darkPanel, 100, 102).alpha();
    EXPECT_GT(lightShadow, 0);
    EXPECT_GT(darkShadow, lightShadow * 3);
    EXPECT_EQ(at(lightPanel, 100, 102).red(), 0);
}

TEST(Panels, TintLiesOverTheMaterialAtItsOpacity)
{
    const TarnelTheme dark = TarnelTheme::forLook(Look::dark);
    const QColor red = dark.color(ThemeColor::red);
    const QColor plain = at(drawPanel(dark, std::nullopt), 100, 60);
    const QColor tinted = at(drawPanel(dark, red), 100, 60);
    EXPECT_NEAR(plain.red(), plain.green(), 3);
    EXPECT_GT(tinted.red(), tinted.green() + 25);
    EXPECT_GT(tinted.red(), plain.red());
    // A tint is a layer at 0.18: far from the tint colour itself.
    EXPECT_LT(tinted.red(), 140);
}

TEST(Panels, TintedCardStandsApartFromAPlainOneInTheLightLook)
{
    // Critical alert cards are red-tinted, warnings plain: under the light
    // look's white fill the tint must still show.
    const TarnelTheme light = TarnelTheme::forLook(Look::light);
    const QColor plain = at(drawPanel(light, std::nullopt), 100, 60);
    const QColor tinted = at(drawPanel(light, light.color(ThemeColor::red)), 100, 60);
    EXPECT_GT(plain.green() - tinted.green(), 15) << describe(plain) << " " << describe(tinted);
    EXPECT_GT(tinted.red(), 240); // still a pale card: body text keeps its contrast
}

TEST(Panels, HairlineLiesWithinHalfAPointInsideTheEdge)
{
    const TarnelTheme light = TarnelTheme::forLook(Look::light);
    const QImage panel = drawPanel(light, std::nullopt, 4.0);
    // The top edge is at y = 20 points = device row 80; the hairline of 0.5
    // points covers rows 80 and 81, the fill begins at row 82.
    const int x = 100 * 4;
    const QColor stroke = at(panel, x, 80);
    const QColor fill = at(panel, x, 84);
    const QColor outside = at(panel, x, 79);
    EXPECT_LT(stroke.red(), fill.red() - 15) << describe(stroke) << " " << describe(fill);
    EXPECT_NEAR(at(panel, x, 81).red(), stroke.red(), 3);
    EXPECT_NEAR(at(panel, x, 82).red(), fill.red(), 3);
    EXPECT_LT(outside.alpha(), 60); // only the shadow, outside the shape
}

TEST(Panels, GlassUsesTheTintAsPassedAndSectionCardKeepsItsRadius)
{
    TarnelTheme theme = TarnelTheme::forLook(Look::light);
    QImage glass(40, 40, QImage::Format_ARGB32_Premultiplied);
    glass.fill(Qt::transparent);
    {
        QPainter painter(&glass);
        paintGlassBackground(painter, roundedShape(QRectF(0, 0, 40, 40), 8), theme, QColor(255, 0, 0, 38));
    }
    const QColor material = themeColor(ThemeColor::material, Look::light);
    const QColor centre = glass.pixelColor(20, 20);
    EXPECT_GT(centre.red(), centre.green());
    EXPECT_NEAR(centre.alpha(), 255 * (0.149 + material.alphaF() * (1 - 0.149)), 2);

    // The theme's radius is 4 here; the card's corner stays round at 14.
    theme.panelCornerRadius = 4;
    QImage card(200, 120, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    QImage panel = card;
    {
        QPainter painter(&card);
        paintSectionCard(painter, QRectF(20, 20, 160, 80), theme);
        QPainter panelPainter(&panel);
        paintPanel(panelPainter, QRectF(20, 20, 160, 80), theme);
    }
    EXPECT_LT(card.pixelColor(21, 21).alpha(), 120);
    EXPECT_GT(panel.pixelColor(21, 21).alpha(), 200);
}

TEST(Panels, WorkspaceBackgroundPerLook)
{
    const auto draw = [](Look look) {
        QImage image(10, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintWorkspaceBackground(painter, QRectF(0, 0, 10, 100), TarnelTheme::forLook(look));
        return image;
    };
    const QImage midnight = draw(Look::midnight);
    EXPECT_EQ(midnight.pixelColor(5, 0), QColor(28, 28, 34));
    EXPECT_EQ(midnight.pixelColor(5, 99), QColor(28, 28, 34));
    const QImage light = draw(Look::light);
    EXPECT_TRUE(closeColor(light.pixelColor(5, 0), QColor(238, 239, 242), 1)) << describe(light.pixelColor(5, 0));
    EXPECT_TRUE(closeColor(light.pixelColor(5, 99), QColor(233, 235, 238), 1)) << describe(light.pixelColor(5, 99));
    EXPECT_EQ(draw(Look::dark).pixelColor(5, 50).alpha(), 0);
}

TEST(Panels, PanelWidgetInEveryLook)
{
    FixtureModel fixture;
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    WorkspaceBackground page;
    page.resize(420, 220);
    auto* layout = new QVBoxLayout(&page);
    auto* plain = new PanelWidget;
    (new QVBoxLayout(plain))->addWidget(new QLabel(QStringLiteral("An untinted panel")));
    auto* tinted = new PanelWidget;
    tinted->setTint(TarnelThemeRoot::current().color(ThemeColor::red));
    (new QVBoxLayout(tinted))->addWidget(new QLabel(QStringLiteral("A panel tinted red")));
    layout->addWidget(plain);
    layout->addWidget(tinted);

    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        tinted->setTint(TarnelThemeRoot::current().color(ThemeColor::red));
        const QImage image = saveScreenshot(&page, QStringLiteral("panels"), QStringLiteral("plain-and-tinted"), look);
        const QPoint inPlain = plain->geometry().center();
        const QPoint inTinted = tinted->geometry().center() + QPoint(150, 0);
        const QColor a = image.pixelColor(inPlain + QPoint(150, 0));
        const QColor b = image.pixelColor(inTinted);
        EXPECT_GT(b.red() - b.green(), a.red() - a.green()) << lookName(look).toStdString();
    }
    EXPECT_EQ(plain->contentsMargins().left(), 6 + 16);
}
