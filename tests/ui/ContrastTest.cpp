// Contrast in every look (WCAG 2.1 AA): text at 4.5:1, large text, symbols
// and control edges at 3:1. Colours that come straight from the theme table
// are computed; what the style paints (selected buttons, check boxes, tabs,
// focus rings, slider ticks) is measured on screenshots.

#include "FixtureModel.h"
#include "ScreenshotChecks.h"
#include "Screenshots.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

std::string named(ThemeColor color, Look look)
{
    return (themeColorName(color) + QStringLiteral(" in ") + lookName(look)).toStdString();
}

// The surfaces text stands on in a look: the window, a control or card, a
// chart panel and the light panel fill.
QList<QColor> surfaces(Look look)
{
    const QColor window = themeColor(ThemeColor::window, look);
    return { window, themeColor(ThemeColor::controlBackground, look), themeColor(ThemeColor::chartSurface, look),
        blendOver(themeColor(ThemeColor::surfaceFill, look), window),
        blendOver(themeColor(ThemeColor::material, look), themeColor(ThemeColor::workspaceBottom, look).alpha() > 0
                ? themeColor(ThemeColor::workspaceBottom, look)
                : window) };
}

// An edge or mark in an area without text: its strongest pixel against the
// area's most common colour.
double edgeContrast(const QImage& image, const QRect& area)
{
    return measuredContrast(image, area);
}

} // namespace

TEST(Contrast, TextColoursOfTheTableReadOnEverySurface)
{
    const ThemeColor texts[] = { ThemeColor::label, ThemeColor::secondaryLabel, ThemeColor::tertiaryLabel };
    for (const Look look : allLooks()) {
        for (const QColor& surface : surfaces(look)) {
            for (const ThemeColor text : texts)
                EXPECT_GE(contrastRatio(blendOver(themeColor(text, look), surface), surface), 4.5) << named(text, look);
        }
    }
}

// Disabled text dims as a whole: no name reads stronger than the palette's
// disabled text, and every name reads weaker than when enabled.
TEST(Contrast, DisabledTextDimsEveryName)
{
    const ThemeColor names[] = { ThemeColor::label, ThemeColor::secondaryLabel, ThemeColor::tertiaryLabel,
        ThemeColor::red, ThemeColor::accent, ThemeColor::statusWarning };
    for (const Look look : allLooks()) {
        const QColor window = themeColor(ThemeColor::window, look);
        const double disabledLabels = contrastRatio(paletteForLook(look).color(QPalette::Disabled, QPalette::WindowText), window);
        for (const ThemeColor name : names) {
            const double disabled = contrastRatio(disabledTextColor(name, look), window);
            EXPECT_LE(disabled, disabledLabels + 0.01) << named(name, look);
            EXPECT_LT(disabled, contrastRatio(blendOver(themeTextColor(name, look), window), window)) << named(name, look);
            EXPECT_GT(disabled, 1.5) << named(name, look) << ": still there to read";
        }
    }
}

TEST(Contrast, TintsAsTextReadOnTheirOwnPaleTints)
{
    // Banners, badges and capsules: the tint at up to 0.18 behind text in the tint.
    const ThemeColor tints[] = { ThemeColor::red, ThemeColor::orange, ThemeColor::green, ThemeColor::blue,
        ThemeColor::purple, ThemeColor::gray, ThemeColor::accent, ThemeColor::statusOK, ThemeColor::statusWarning,
        ThemeColor::statusCritical };
    for (const Look look : allLooks()) {
        for (const QColor& surface : surfaces(look)) {
            for (const ThemeColor tint : tints) {
                const QColor pale = blendOver(withOpacity(themeColor(tint, look), 0.18), surface);
                EXPECT_GE(contrastRatio(themeTextColor(tint, look), pale), 4.5) << named(tint, look);
                EXPECT_GE(contrastRatio(themeTextColor(tint, look), surface), 4.5) << named(tint, look);
            }
        }
        EXPECT_GE(contrastRatio(themeColor(ThemeColor::onAccent, look), themeColor(ThemeColor::accentFill, look)), 4.5)
            << lookName(look).toStdString();
    }
}

TEST(Contrast, FillsCarryTextOnTheAccent)
{
    // Tinted buttons and count badges: onAccent text on the tint's fill.
    const ThemeColor fills[] = { ThemeColor::accent, ThemeColor::red, ThemeColor::statusOK };
    for (const Look look : allLooks())
        for (const ThemeColor fill : fills)
            EXPECT_GE(contrastRatio(themeColor(ThemeColor::onAccent, look), themeFillColor(fill, look)), 4.5)
                << named(fill, look);
}

class ContrastOnScreen : public ::testing::Test {
protected:
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

TEST_F(ContrastOnScreen, SelectedButtonsCheckBoxesTabsFocusAndTicks)
{
    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    auto* row = new QHBoxLayout;
    // A segmented choice: the selected segment is a checked prominent button.
    auto* selected = new QPushButton(QStringLiteral("Password"));
    selected->setCheckable(true);
    selected->setChecked(true);
    setButtonProminent(selected, true);
    auto* other = new QPushButton(QStringLiteral("Key file"));
    other->setCheckable(true);
    row->addWidget(selected);
    row->addWidget(other);
    layout->addLayout(row);
    auto* check = new QCheckBox(QStringLiteral("Also remove the remote daemon"));
    layout->addWidget(check);
    auto* focused = new QPushButton(QStringLiteral("Focused"));
    layout->addWidget(focused);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 4);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setMinimumWidth(200);
    layout->addWidget(slider);
    auto* tabs = new QTabWidget;
    tabs->setDocumentMode(true);
    tabs->addTab(new QWidget, QStringLiteral("General"));
    tabs->addTab(new QWidget, QStringLiteral("History"));
    layout->addWidget(tabs);
    // A scroll bar whose handle covers a quarter of its groove.
    auto* scroll = new QScrollBar(Qt::Horizontal);
    scroll->setRange(0, 300);
    scroll->setPageStep(100);
    layout->addWidget(scroll);
    page.resize(360, 280);
    page.show();
    settleEvents();

    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const std::string in = lookName(look).toStdString();
        const QImage plain = saveScreenshot(&page, QStringLiteral("contrast"), QStringLiteral("controls"), look);
        const auto at = [&page](QWidget* w, QRect r) { return QRect(w->mapTo(&page, r.topLeft()), r.size()); };

        // Text of the selected segment on its fill; the unselected one's edge.
        EXPECT_GE(measuredContrast(plain, at(selected, selected->rect().adjusted(4, 4, -4, -4))), 4.5) << in;
        EXPECT_GE(edgeContrast(plain, at(other, QRect(0, 6, 4, other->height() - 12))), 3.0) << in;
        // The check box's edge against the page.
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        EXPECT_GE(edgeContrast(plain, at(check, box)), 3.0) << in;
        // The tick marks under the slider's groove.
        EXPECT_GE(edgeContrast(plain, at(slider, QRect(0, slider->height() - 5, slider->width(), 5))), 3.0) << in;
        // The selected tab's mark against the bar.
        const QRect tab = tabs->tabBar()->tabRect(0);
        EXPECT_GE(edgeContrast(plain, at(tabs->tabBar(), QRect(tab.left(), tab.bottom() - 3, tab.width(), 4))), 3.0) << in;

        // The scroll bar's handle against its groove.
        QStyleOptionSlider bar;
        bar.initFrom(scroll);
        bar.orientation = Qt::Horizontal;
        bar.minimum = scroll->minimum();
        bar.maximum = scroll->maximum();
        bar.pageStep = scroll->pageStep();
        bar.sliderPosition = scroll->value();
        const QRect groove = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarGroove, scroll);
        EXPECT_GE(edgeContrast(plain, at(scroll, groove)), 3.0) << in;

        // Keyboard focus (as Tab leaves it): the ring's pixels against the page,
        // on a button, a slider, a check box and the current tab.
        const struct {
            QWidget* stop;
            QRect control; // where the ring goes, in the stop
        } stops[] = {
            { focused, QRect(QPoint(0, 0), focused->sizeHint().boundedTo(focused->size())) },
            { slider, slider->rect() },
            { check, QRect(QPoint(0, 0), check->sizeHint().boundedTo(check->size())) },
            { tabs->tabBar(), tabs->tabBar()->tabRect(0) },
        };
        for (const auto& [stop, control] : stops) {
            page.setAttribute(Qt::WA_KeyboardFocusChange);
            stop->setFocus(Qt::TabFocusReason);
            settleEvents();
            const QImage withFocus = page.grab().toImage();
            const QRect area = at(stop, stop->rect());
            // A ring round the control, not a tinted edge: the pixels that
            // change and read at 3:1 span most of the control both ways.
            QRect ring;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (withFocus.pixel(x, y) != plain.pixel(x, y)
                        && contrastRatio(QColor(withFocus.pixel(x, y)), page.palette().color(QPalette::Window)) >= 3.0)
                        ring |= QRect(x, y, 1, 1);
            EXPECT_GE(ring.width(), control.width() * 6 / 10) << in << " " << stop->metaObject()->className();
            EXPECT_GE(ring.height(), control.height() * 6 / 10) << in << " " << stop->metaObject()->className();
            stop->clearFocus();
            page.setAttribute(Qt::WA_KeyboardFocusChange, false);
            settleEvents();
        }
    }
    showInLook(fixture.model(), Look::light);
}

TEST_F(ContrastOnScreen, TextOnTintedButtons)
{
    // The time-range bar's Now button: the accent while panned, the OK
    // status while live (then disabled); both with a label of caption size.
    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&page);
    const struct {
        const char* name;
        ThemeColor tint;
        bool enabled;
    } cases[] = { { "accent", ThemeColor::accent, true }, { "ok", ThemeColor::statusOK, true },
        { "ok, disabled", ThemeColor::statusOK, false }, { "red", ThemeColor::red, true } };
    QList<QPushButton*> buttons;
    for (const auto& c : cases) {
        auto* button = new QPushButton(QStringLiteral("Now"));
        setButtonProminent(button);
        setButtonTint(button, c.tint);
        button->setEnabled(c.enabled);
        button->setFont(textFont(TextStyle::caption, QFont::DemiBold));
        button->setMinimumSize(72, 24);
        layout->addWidget(button);
        buttons.append(button);
    }
    page.resize(360, 48);
    page.show();
    settleEvents();
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const QImage shot = saveScreenshot(&page, QStringLiteral("contrast"), QStringLiteral("tinted-buttons"), look);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QPushButton* button = buttons[i];
            const QRect inner(button->mapTo(&page, QPoint(8, 6)), button->size() - QSize(16, 12));
            EXPECT_GE(measuredContrast(shot, inner), 4.5) << cases[i].name << " in " << lookName(look).toStdString();
        }
    }
    showInLook(fixture.model(), Look::light);
}

TEST_F(ContrastOnScreen, TheScreenshotChecksFindClippedAndFaintLabels)
{
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(300, 120);
    auto* clipped = new QLabel(QStringLiteral("Password"), &page);
    clipped->setObjectName(QStringLiteral("clipped"));
    clipped->setGeometry(4, 4, 44, 20);
    auto* fits = new QLabel(QStringLiteral("Key"), &page);
    fits->setGeometry(4, 30, 60, 20);
    auto* faint = new QLabel(QStringLiteral("6 min. ago"), &page);
    faint->setObjectName(QStringLiteral("faint"));
    faint->setGeometry(100, 4, 120, 20);
    QPalette pale = faint->palette();
    pale.setColor(QPalette::WindowText, blendOver(withOpacity(Qt::black, 0.3), page.palette().color(QPalette::Window)));
    faint->setPalette(pale);
    page.show();
    settleEvents();
    const QStringList clips = clippedLabels(&page);
    ASSERT_EQ(clips.size(), 1) << clips.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(clips.first().startsWith(QStringLiteral("clipped \"Password\""))) << clips.first().toStdString();
    const QStringList faints = lowContrastLabels(&page, page.grab().toImage());
    ASSERT_EQ(faints.size(), 1) << faints.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faints.first().startsWith(QStringLiteral("faint"))) << faints.first().toStdString();
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21, 0.01);
}
