#include "views/ChartViewSupport.h"

#include "FocusProbe.h"
#include "support/ManualClock.h"
#include "WidgetProbe.h"

#include "ui/charts/DeployMarkerStrip.h"
#include "ui/charts/DeployMarkerTooltip.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QVBoxLayout>

using namespace chartviews;

namespace {

DeploymentEvent deployment(double at, const QStringList& containers = { QStringLiteral("web-1") })
{
    DeploymentEvent e;
    e.serverId = QUuid::fromString(QStringLiteral("{5b1c7c3e-3f5e-4b8e-9a55-2f0f7c1d2e3a}"));
    e.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000), Qt::UTC);
    e.imageRepo = QStringLiteral("ghcr.io/acme/web");
    e.tagsFrom = { QStringLiteral("1.4.1") };
    e.tagsTo = { QStringLiteral("1.4.2") };
    e.containerNames = containers;
    return e;
}

// A card with its strip below, as the detail view stacks them.
struct MarkedCard {
    QWidget column;
    DeployHoverState hover;
    TimeSeriesChartView* card;
    DeployMarkerStrip* strip;
    DeployMarkerTooltip* tooltip;

    MarkedCard(AppViewModel& model, const TimeSeriesChartInputs& inputs, const QList<DeploymentEvent>& events)
    {
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        card = new TimeSeriesChartView(model);
        card->setInputs(inputs);
        card->setDeployHover(&hover);
        strip = new DeployMarkerStrip(&hover, &column);
        strip->setMarkers(events, inputs.timeWindow, {});
        layout->addWidget(card);
        layout->addWidget(strip);
        layout->addSpacing(240);
        tooltip = new DeployMarkerTooltip(&column);
        tooltip->hide();
        column.resize(476, card->sizeHint().height() + 18 + 240);
        // The column holds the focus, as the page around a strip does: the
        // strip takes it from the keyboard only.
        column.setFocusPolicy(Qt::ClickFocus);
        column.setFocus();
        column.show();
        QCoreApplication::processEvents();
        QObject::connect(&hover, &DeployHoverState::changed, &column, [this] {
            if (!hover.event()) {
                tooltip->hide();
                return;
            }
            tooltip->setEvent(*hover.event(), t0 + 3600);
            tooltip->move(60, int(*hover.anchorY()) + 20);
            tooltip->show();
            tooltip->raise();
        });
    }
};

} // namespace

class DeployMarkersView : public ChartViewTest {};

TEST_F(DeployMarkersView, HoveringADotDrawsTheGuideLineThroughItInTheCard)
{
    const QStringList six { "web-1", "web-2", "web-3", "web-4", "web-5", "web-6" };
    for (Look look : allLooks()) {
        const TarnelTheme theme = inLook(look);
        MarkedCard marked(model(), cpuCard(hourWithPause(), theme), { deployment(t0 + 900, six), deployment(t0 + 2700) });
        ASSERT_EQ(marked.strip->markers().size(), 2);
        const QPointF dot = marked.strip->dotCentre(marked.strip->markers().first());
        EXPECT_DOUBLE_EQ(dot.x(), 60 + 400 * 0.25);

        const QImage before = render(&marked.column);
        sendMouse(marked.strip, QEvent::MouseMove, dot + QPointF(10, 0), Qt::NoButton); // within the snap distance
        ASSERT_TRUE(marked.hover.event());
        marked.strip->finishAnimations();
        EXPECT_EQ(marked.hover.event()->id(), marked.strip->markers().first().event.id());
        EXPECT_EQ(*marked.hover.anchorY(), marked.strip->y());
        const QImage after = saveScreenshot(&marked.column, QStringLiteral("chart-markers"), QStringLiteral("hovered"), look);

        const QRectF plot = marked.card->layoutNow().plot;
        int changed = 0;
        for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y)
            changed += after.pixelColor(int(dot.x()), y) != before.pixelColor(int(dot.x()), y);
        EXPECT_GT(changed, 10) << lookName(look).toStdString(); // dashes 3 on, 3 off
        EXPECT_LT(changed, int(plot.height()) - 10);
        // The hovered dot grows to 8 px.
        EXPECT_TRUE(near(after.pixelColor((dot + QPointF(0, marked.strip->y() + 3)).toPoint()),
            theme.color(ThemeColor::accent), 50));
        EXPECT_FALSE(near(before.pixelColor((dot + QPointF(0, marked.strip->y() + 3)).toPoint()),
            theme.color(ThemeColor::accent), 50));

        EXPECT_EQ(marked.tooltip->lines().first(), QStringLiteral("Deployment"));
        EXPECT_TRUE(marked.tooltip->lines().contains(QStringLiteral("1.4.1  \u2192  1.4.2")));
        EXPECT_TRUE(marked.tooltip->lines().contains(QStringLiteral("+1 more")));
        EXPECT_TRUE(marked.tooltip->lines()[1].startsWith(QStringLiteral("45 min. ago"))) << marked.tooltip->lines()[1].toStdString();
    }
}

TEST_F(DeployMarkersView, MovingAwayOrLeavingClearsTheSelection)
{
    MarkedCard marked(model(), cpuCard(hourWithPause(), inLook(Look::light)), { deployment(t0 + 900) });
    const QPointF dot = marked.strip->dotCentre(marked.strip->markers().first());
    sendMouse(marked.strip, QEvent::MouseMove, dot, Qt::NoButton);
    ASSERT_TRUE(marked.hover.event());
    sendMouse(marked.strip, QEvent::MouseMove, dot + QPointF(10.5, 0), Qt::NoButton);
    EXPECT_FALSE(marked.hover.event());
    EXPECT_FALSE(marked.hover.anchorY());
    sendMouse(marked.strip, QEvent::MouseMove, dot, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(marked.strip, &leave);
    EXPECT_FALSE(marked.hover.event());
}

TEST_F(DeployMarkersView, TheHoveredDotGrowsAndThePreviousOneShrinksBack)
{
    MarkedCard marked(model(), cpuCard(hourWithPause(), inLook(Look::light)), { deployment(t0 + 900), deployment(t0 + 2700) });
    const PositionedMarker first = marked.strip->markers().at(0);
    const PositionedMarker second = marked.strip->markers().at(1);
    const auto settleAnimation = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < int(deployHoverSeconds * 1000) + 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    sendMouse(marked.strip, QEvent::MouseMove, marked.strip->dotCentre(first), Qt::NoButton);
    EXPECT_LT(marked.strip->hoverProgress(first), 1.0); // it starts small
    settleAnimation();
    EXPECT_DOUBLE_EQ(marked.strip->hoverProgress(first), 1.0);

    sendMouse(marked.strip, QEvent::MouseMove, marked.strip->dotCentre(second), Qt::NoButton);
    EXPECT_GT(marked.strip->hoverProgress(first), 0.0); // still shrinking
    settleAnimation();
    EXPECT_DOUBLE_EQ(marked.strip->hoverProgress(first), 0.0);
    EXPECT_DOUBLE_EQ(marked.strip->hoverProgress(second), 1.0);

    // Under Reduce Motion the look changes at once.
    m_root.setReduceMotion(true);
    sendMouse(marked.strip, QEvent::MouseMove, marked.strip->dotCentre(first), Qt::NoButton);
    EXPECT_DOUBLE_EQ(marked.strip->hoverProgress(first), 1.0);
    EXPECT_DOUBLE_EQ(marked.strip->hoverProgress(second), 0.0);
    m_root.setReduceMotion(false);
}


// Tab reaches the strip, on its earliest marker; Left, Right, Home and End
// move among the markers in time order. The marker the keyboard is on is
// selected as a hovered one is (guide line, tooltip card) and drawn with the
// focus ring in every look. A screen reader finds a list named after the
// chart with one item per marker, each named with its tooltip's texts, the
// keyboard's one focused; the pointer leaving this strip or another keeps
// the keyboard's marker, the focus leaving ends it.
TEST_F(DeployMarkersView, TheKeyboardWalksTheMarkersWithTheirTooltip)
{
    const QStringList six { "web-1", "web-2", "web-3", "web-4", "web-5", "web-6" };
    const ManualClock clock(QDateTime::fromMSecsSinceEpoch(qint64((t0 + 3600) * 1000), Qt::UTC));
    // Out of time order, as events of several sources may come.
    const QList<DeploymentEvent> events { deployment(t0 + 2700), deployment(t0 + 900, six), deployment(t0 + 1800) };
    for (const Look look : allLooks()) {
        SCOPED_TRACE(lookName(look).toStdString());
        const TarnelTheme theme = inLook(look);
        MarkedCard marked(model(), cpuCard(hourWithPause(), theme), events);
        DeployMarkerStrip* strip = marked.strip;
        strip->setChartTitle(QStringLiteral("CPU"));
        strip->setClock(clock); // the time the tooltip card is shown at
        ASSERT_TRUE(showActive(&marked.column));
        ASSERT_TRUE(tabStops(&marked.column).contains(strip));
        const QPointF earliest = strip->dotCentre(strip->markerAtPlace(0));
        const QPoint onRing = (earliest + QPointF(6, strip->y())).toPoint();
        const QImage before = render(&marked.column);

        strip->setFocus(Qt::TabFocusReason);
        settleEvents();
        ASSERT_EQ(strip->keyboardPlace(), 0);
        ASSERT_TRUE(marked.hover.event());
        EXPECT_EQ(marked.hover.event()->timestamp, events[1].timestamp);
        EXPECT_DOUBLE_EQ(*marked.hover.anchorY(), strip->y());
        EXPECT_TRUE(marked.tooltip->isVisible());
        strip->finishAnimations();
        const QImage focused = saveScreenshot(&marked.column, QStringLiteral("chart-markers"), QStringLiteral("keyboard"), look);
        const QColor ring = theme.text(ThemeColor::accent);
        EXPECT_TRUE(near(focused.pixelColor(onRing), ring, 30)) << describe(focused.pixelColor(onRing));
        EXPECT_FALSE(near(before.pixelColor(onRing), ring, 30)) << describe(before.pixelColor(onRing));

        // What a reader finds: the list, its items, the focused one.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Deployments under CPU"));
        ASSERT_EQ(list->childCount(), 3);
        for (int place = 0; place < 3; ++place) {
            QAccessibleInterface* item = list->child(place);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), strip->placeText(place));
            EXPECT_EQ(item->state().focused, place == 0);
            EXPECT_EQ(list->indexOfChild(item), place);
            EXPECT_TRUE(QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size()).contains(item->rect().center()));
        }
        EXPECT_EQ(list->focusChild(), list->child(0));
        // The item says what the tooltip card shows.
        const QString spoken = strip->placeText(0);
        for (const QString& line : marked.tooltip->lines())
            for (QString part : line.split(QStringLiteral(" \u00B7 ")))
                EXPECT_TRUE(spoken.contains(part.replace(QStringLiteral("  \u2192  "), QStringLiteral(" \u2192 "))))
                    << part.toStdString() << " not in " << spoken.toStdString();

        const struct {
            Qt::Key key;
            int place;
        } moves[] = { { Qt::Key_Right, 1 }, { Qt::Key_Right, 2 }, { Qt::Key_Right, 2 }, { Qt::Key_Home, 0 },
            { Qt::Key_Left, 0 }, { Qt::Key_End, 2 }, { Qt::Key_Left, 1 } };
        for (const auto& move : moves) {
            QTest::keyClick(strip, move.key);
            EXPECT_EQ(strip->keyboardPlace(), move.place) << move.key;
            ASSERT_TRUE(marked.hover.event());
            EXPECT_EQ(marked.hover.event()->id(), strip->markerAtPlace(move.place).event.id());
        }
        EXPECT_EQ(list->focusChild(), list->child(1));
        // The tooltip follows: its time row is the middle marker's.
        EXPECT_TRUE(marked.tooltip->lines()[1].startsWith(QStringLiteral("30 min. ago"))) << marked.tooltip->lines()[1].toStdString();

        // The pointer passing over and out leaves the keyboard's marker selected.
        sendMouse(strip, QEvent::MouseMove, strip->dotCentre(strip->markerAtPlace(2)), Qt::NoButton);
        EXPECT_EQ(marked.hover.event()->id(), strip->markerAtPlace(2).event.id());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(strip, &leave);
        ASSERT_TRUE(marked.hover.event());
        EXPECT_EQ(marked.hover.event()->id(), strip->markerAtPlace(1).event.id());
        // So does the pointer passing over another chart's strip of the same view.
        DeployMarkerStrip other(&marked.hover, &marked.column, &marked.column);
        other.setGeometry(strip->geometry().translated(0, 40));
        other.setMarkers({ deployment(t0 + 3000) }, hourWindow, {});
        sendMouse(&other, QEvent::MouseMove, other.dotCentre(other.markerAtPlace(0)), Qt::NoButton);
        EXPECT_EQ(marked.hover.event()->id(), other.markerAtPlace(0).event.id());
        QApplication::sendEvent(&other, &leave);
        ASSERT_TRUE(marked.hover.event());
        EXPECT_EQ(marked.hover.event()->id(), strip->markerAtPlace(1).event.id());

        // Shift+Tab comes in on the latest marker; the focus leaving ends the selection.
        strip->clearFocus();
        settleEvents();
        EXPECT_FALSE(marked.hover.event());
        EXPECT_FALSE(marked.tooltip->isVisible());
        strip->setFocus(Qt::BacktabFocusReason);
        EXPECT_EQ(strip->keyboardPlace(), 2);
        strip->clearFocus();
        settleEvents();
    }
}

// A strip without markers in the window is no Tab stop.
TEST_F(DeployMarkersView, AStripWithoutMarkersIsNoTabStop)
{
    MarkedCard marked(model(), cpuCard(hourWithPause(), inLook(Look::light)), { deployment(t0 - 60) });
    EXPECT_EQ(marked.strip->placeCount(), 0);
    EXPECT_FALSE(tabStops(&marked.column).contains(marked.strip));
    marked.strip->setMarkers({ deployment(t0 + 60) }, hourWindow, {});
    EXPECT_TRUE(tabStops(&marked.column).contains(marked.strip));
}
