// Buttons as the style draws them: a push button's label keeps its side
// padding, keyboard focus rings a button without touching its label, and the
// screenshot checks find buttons that touch.

#include "FixtureModel.h"
#include "ScreenshotChecks.h"
#include "Screenshots.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Measures real buttons through their size hints, their painted pixels and their geometry on a
// page. Each test gets a fresh fixture, and the theme root is built on its model and colour scheme
// before any button exists. The focus test switches looks through that same model, takes an
// unfocused image per look and compares every focused image with it. The last test places buttons
// at known distances, so the expected reports can be worked out by hand.
class ButtonsOnScreen : public ::testing::Test {
protected:
    // Order matters: root is built from the model and the scheme, so both must be declared before
    // it and outlive it.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

} // namespace

TEST_F(ButtonsOnScreen, ALongLabelKeepsItsSidePadding)
{
    for (const QString& text : { QStringLiteral("Check for Updates Now"), QStringLiteral("Test Connection"),
             QStringLiteral("Apply to all servers") }) {
        QPushButton button(text);
        const int label = button.fontMetrics().horizontalAdvance(text);
        EXPECT_GE(button.sizeHint().width(), label + 2 * TarnelStyle::pushButtonSidePadding) << text.toStdString();
        // The upper bound leaves 12 px of slack: a 100 px label passes from 100 + 2 * padding up
        // to 12 px more, so padding added twice by mistake can show up too.
        EXPECT_LE(button.sizeHint().width(), label + 2 * TarnelStyle::pushButtonSidePadding + 12) << text.toStdString();
    }
    // A short one keeps the base style's least width.
    EXPECT_GE(QPushButton(QStringLiteral("OK")).sizeHint().width(), 80);
}

// The ring goes round the control: inside 4 px of its edge (where the label
// and the icon are) nothing changes when keyboard focus arrives.
TEST_F(ButtonsOnScreen, TheFocusRingStaysOffTheLabel)
{
    QWidget page;
    page.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&page);
    row->setSpacing(16);
    auto* push = new QPushButton(QStringLiteral("Test Connection"));
    auto* prominent = new QPushButton(QStringLiteral("Save"));
    setButtonProminent(prominent);
    // The sidebar's "+ New": a bordered tool button with an icon beside its text.
    auto* bordered = new QToolButton;
    bordered->setText(QStringLiteral("New"));
    bordered->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bordered->setPopupMode(QToolButton::InstantPopup);
    bordered->setMenu(new QMenu(bordered));
    setToolButtonBordered(bordered);
    hideMenuIndicator(bordered);
    auto* flat = new QToolButton;
    flat->setText(QStringLiteral("Flat"));
    flat->setFocusPolicy(Qt::StrongFocus);
    // The list type is spelled out because the pointers have different classes and would not
    // deduce to one. The layout makes page the parent, which then deletes them.
    for (QWidget* button : std::initializer_list<QWidget*> { push, prominent, bordered, flat })
        row->addWidget(button);
    page.resize(460, 56);
    page.show();
    settleEvents();
    for (const Look look : allLooks()) {
        showInLook(fixture.model(), look);
        const QImage plain = page.grab().toImage();
        for (QWidget* button : std::initializer_list<QWidget*> { push, prominent, bordered, flat }) {
            // Qt sets this window flag itself only while handling a real Tab key press, so a focus
            // change made in code has to set it for the style to see keyboard focus.
            page.setAttribute(Qt::WA_KeyboardFocusChange);
            button->setFocus(Qt::TabFocusReason);
            settleEvents();
            const QImage focused = page.grab().toImage();
            const QRect whole(button->mapTo(&page, QPoint(0, 0)), button->size());
            // A 90 by 28 button leaves an inner area of 82 by 20.
            const QRect inner = whole.adjusted(4, 4, -4, -4);
            int changedInside = 0;
            int changedOutside = 0;
            for (int y = whole.top(); y <= whole.bottom(); ++y)
                for (int x = whole.left(); x <= whole.right(); ++x)
                    if (focused.pixel(x, y) != plain.pixel(x, y))
                        ++(inner.contains(x, y) ? changedInside : changedOutside);
            const std::string what = button->metaObject()->className() + std::string(" ")
                + qobject_cast<QAbstractButton*>(button)->text().toStdString() + " in " + lookName(look).toStdString();
            EXPECT_EQ(changedInside, 0) << what;
            EXPECT_GT(changedOutside, 0) << what << ": no ring";
            // Without this reset the last button would still be focused in the next look's plain
            // image, and its ring would count as no change.
            button->clearFocus();
            page.setAttribute(Qt::WA_KeyboardFocusChange, false);
            settleEvents();
        }
    }
    showInLook(fixture.model(), Look::light);
}

TEST_F(ButtonsOnScreen, TheScreenshotChecksFindButtonsThatTouch)
{
    QWidget page;
    page.resize(400, 120);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &page);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(10, 10, 90, 28);
    auto* done = new QPushButton(QStringLiteral("Done"), &page);
    done->setObjectName(QStringLiteral("done"));
    done->setGeometry(100, 10, 90, 28); // touching Cancel
    auto* apart = new QToolButton(&page);
    apart->setText(QStringLiteral("Apart"));
    // Done covers x 100 to 189, so this pair is far enough apart to go unreported.
    apart->setGeometry(202, 10, 90, 28); // 11 px from Done
    auto* below = new QPushButton(QStringLiteral("Below"), &page);
    // Apart ends before y 38, and 40 - 38 gives the 2 px expected below.
    below->setGeometry(202, 40, 90, 28); // 2 px under Apart
    page.show();
    settleEvents();
    const QStringList crowded = crowdedButtons(&page);
    // Stops here on a wrong count, since first() and last() need a list that is not empty.
    ASSERT_EQ(crowded.size(), 2) << crowded.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(crowded.first().startsWith(QStringLiteral("cancel \"Cancel\" and done \"Done\" are 0 px apart")))
        << crowded.first().toStdString();
    EXPECT_TRUE(crowded.last().contains(QStringLiteral("are 2 px apart"))) << crowded.last().toStdString();
}
