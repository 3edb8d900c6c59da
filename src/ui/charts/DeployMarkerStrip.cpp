/*
 * Shows deployments as dots and keeps them in step with a hover state that several strips may
 * share. Pointer and keyboard both select through selectMarker, which writes to that state;
 * followHover listens to its changed signal and starts the animation whose progress paintEvent
 * reads. A place is a position in m_order, which in turn indexes m_markers, so setMarkers rebuilds
 * both together. The keyboard's marker is remembered by event id, not by place, so that it
 * survives such a rebuild.
 */
#include "ui/charts/DeployMarkerStrip.h"

#include "ui/charts/ChartSpokenTexts.h"
#include "ui/charts/DeployMarkerStripAccessible.h"
#include "ui/charts/data/ChartDateText.h"
#include "ui/shell/AccessibleText.h"
#include "ui/shell/TarnelTheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include "app/Clock.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The focus ring around the keyboard's marker: clear of the hovered 8-px dot.
constexpr double keyboardRingRadius = 6.5;

} // namespace

DeployMarkerStrip::DeployMarkerStrip(DeployHoverState* hover, QWidget* anchorSpace, QWidget* parent)
    : QWidget(parent)
    , m_hover(hover)
    , m_anchorSpace(anchorSpace)
{
    DeployMarkerStripAccessible::install();
    setAccessibleName(deployStripName(QString()));
    setFocusPolicy(Qt::NoFocus); // a Tab stop while it has markers
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
    setFixedHeight(int(deployStripHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child, so that whoever waits for the view's animations finds it.
    m_hoverAnimation.setParent(this);
    m_hoverAnimation.setStartValue(0.0);
    m_hoverAnimation.setEndValue(1.0);
    m_hoverAnimation.setDuration(int(deployHoverSeconds * 1000));
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (hover) {
        connect(hover, &DeployHoverState::changed, this, &DeployMarkerStrip::followHover);
        // Picks up a deployment that was selected before this strip was connected.
        followHover();
    }
}

void DeployMarkerStrip::followHover()
{
    const QString hovered = m_hover && m_hover->event() ? m_hover->event()->id() : QString();
    // When the state changes but the deployment stays the same, the strip just repaints and the
    // animation is not restarted.
    if (hovered != m_hoveredId) {
        // The old hovered dot becomes the one that shrinks. A dot still shrinking from an earlier
        // change is forgotten and drops to its resting look at once.
        m_previousId = std::exchange(m_hoveredId, hovered);
        m_hoverAnimation.stop();
        m_hoverAnimation.setCurrentTime(0);
        // A strip that is not visible goes straight to the final look, so it is right when next
        // shown.
        if (TarnelThemeRoot::reduceMotionEnabled() || !isVisible())
            finishAnimations();
        else
            m_hoverAnimation.start();
    }
    update();
}

// One animation serves both dots: at 0.3 the hovered dot is at 0.3 and the previous one at 0.7. At
// the end the previous one reaches 0, so its id can stay set. An empty id stands for no dot and is
// kept from matching any marker.
double DeployMarkerStrip::hoverProgress(const PositionedMarker& marker) const
{
    const double progress = m_hoverAnimation.currentValue().toDouble();
    const QString id = marker.event.id();
    if (!m_hoveredId.isEmpty() && id == m_hoveredId)
        return progress;
    if (!m_previousId.isEmpty() && id == m_previousId)
        return 1 - progress;
    return 0;
}

void DeployMarkerStrip::finishAnimations()
{
    m_hoverAnimation.stop();
    // Stopping alone would leave the dots halfway; moving to the end makes the current value 1.
    m_hoverAnimation.setCurrentTime(m_hoverAnimation.duration());
    update();
}

void DeployMarkerStrip::setMarkers(const QList<DeploymentEvent>& events, ChartWindow window, const QSet<QString>& mutedRepos)
{
    const QList<PositionedMarker> before = std::exchange(m_markers, positionedMarkers(events, window, mutedRepos));
    // Has to follow the new m_markers directly: markerAtPlace uses these indexes without a check.
    m_order = markersInKeyboardOrder(m_markers);
    // TabFocus leaves clicks out, so pressing a dot does not move the focus. A strip that loses
    // its last marker while focused can keep the focus, which is why the keyboard code copes with
    // an empty order.
    setFocusPolicy(m_markers.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    // Compares the events and not their positions: a sliding window moves the dots all the time,
    // and readers need to hear only of a changed list.
    const bool sameEvents = std::equal(before.begin(), before.end(), m_markers.begin(), m_markers.end(),
        [](const PositionedMarker& a, const PositionedMarker& b) { return a.event == b.event; });
    if (!sameEvents && QAccessible::isActive()) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    // The keyboard's marker left the window: the keyboard goes to the
    // earliest one still there, or nowhere.
    if (hasFocus() && keyboardPlace() < 0 && !m_keyboardId.isEmpty()) {
        // Cleared first, so that with no marker left the strip does not hold on to an event that
        // is gone.
        m_keyboardId.clear();
        if (!m_order.isEmpty())
            moveKeyboardTo(0);
    }
    update();
}

void DeployMarkerStrip::setChartTitle(const QString& title)
{
    accessible_text::setName(this, deployStripName(title));
}

void DeployMarkerStrip::setClock(const Clock& clock)
{
    // Only the address is kept, so the clock has to outlive its use by the strip.
    m_clock = &clock;
}

QString DeployMarkerStrip::placeText(int place) const
{
    const Clock& clock = m_clock ? *m_clock : Clock::system();
    return deployMarkerText(markerAtPlace(place).event, chartSeconds(clock.wallNow()), ChartDateText::shared());
}

QRect DeployMarkerStrip::placeRect(int place) const
{
    const QPointF c = dotCentre(markerAtPlace(place));
    // 2 × 6.5 + 2 makes a side of 15, which is 7 px to each side of the centre pixel: a dot at x
    // 100.4 gets a square from 93 to 107.
    const int side = int(2 * keyboardRingRadius) + 2;
    return QRect(int(std::lround(c.x())) - side / 2, int(std::lround(c.y())) - side / 2, side, side);
}

// Searches for the id at each call, so the answer fits the current order. It is -1 when no id is
// set or when its marker is not in the list, and callers must test for that before markerAtPlace.
int DeployMarkerStrip::keyboardPlace() const
{
    if (m_keyboardId.isEmpty())
        return -1;
    for (int place = 0; place < m_order.size(); ++place)
        if (m_markers[m_order[place]].event.id() == m_keyboardId)
            return place;
    return -1;
}

void DeployMarkerStrip::focusPlace(int place)
{
    if (place < 0 || place >= placeCount())
        return;
    // Set before setFocus, so that focusInEvent finds a valid place and keeps it instead of
    // starting at the earliest marker.
    m_keyboardId = markerAtPlace(place).event.id();
    // Qt sends no focus event to a widget that already has the focus, so the move is made
    // directly.
    if (hasFocus())
        moveKeyboardTo(place);
    else
        setFocus(Qt::OtherFocusReason);
}

void DeployMarkerStrip::moveKeyboardTo(int place)
{
    if (m_order.isEmpty())
        return;
    place = std::clamp(place, 0, placeCount() - 1);
    m_keyboardId = markerAtPlace(place).event.id();
    // Without the focus just the position is remembered; the shared selection stays as it is.
    if (hasFocus()) {
        selectMarker(markerAtPlace(place));
        announceKeyboardPlace();
    }
    update();
}

void DeployMarkerStrip::announceKeyboardPlace()
{
    const int place = keyboardPlace();
    // Checked at this point because focusInEvent queues the call: by the time it runs, the focus
    // or the marker may be gone.
    if (!QAccessible::isActive() || !hasFocus() || place < 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The child index is the place, so the accessible children have to be in the order of m_order.
    focus.setChild(place);
    QAccessible::updateAccessibility(&focus);
}

void DeployMarkerStrip::selectMarker(const PositionedMarker& marker)
{
    if (!m_hover)
        return;
    // The pointer turns null when the anchor widget is destroyed, and the strip's own window steps
    // in. mapTo requires an ancestor, so the anchor space has to be one.
    QWidget* space = m_anchorSpace ? m_anchorSpace.data() : window();
    const QPointF dot = dotCentre(marker);
    const QPoint origin = mapTo(space, QPoint(0, 0));
    // The height is the strip's top edge, not the dot's: an origin of (20, 300) and a dot at x 150
    // pass 300 and 170.
    m_hover->set(marker.event, double(origin.y()), double(origin.x()) + dot.x());
}

void DeployMarkerStrip::keyPressEvent(QKeyEvent* event)
{
    const int place = keyboardPlace();
    int target = -1;
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // Arrows on the number pad, and all arrow keys on macOS, carry this flag and should work like
    // plain ones. Combinations with other modifiers go to the base class.
    modifiers.setFlag(Qt::KeypadModifier, false);
    if (modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    // With no place yet (-1), Left gives max(0, -2) = 0, the same start as Right.
    case Qt::Key_Left: target = std::max(0, place - 1); break;
    case Qt::Key_Right: target = place < 0 ? 0 : place + 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = placeCount() - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Accepted even when nothing moves: Right on the last of five markers gives 5, which fails the
    // range test below, and the key still does not reach the parent. In an empty strip End gives
    // -1 and fails likewise.
    event->accept();
    if (target >= 0 && target < placeCount() && target != place)
        moveKeyboardTo(target);
}

void DeployMarkerStrip::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_order.isEmpty())
        return;
    // Tab starts at the earliest marker, Shift+Tab at the latest; coming
    // back with the window, the keyboard is where it was.
    const bool fromTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // The remembered marker may have left the window while the strip was without focus; then the
    // earliest one is taken. After this line keyboardPlace finds a marker, which the next line
    // relies on.
    if (fromTab || keyboardPlace() < 0)
        m_keyboardId = markerAtPlace(event->reason() == Qt::BacktabFocusReason ? placeCount() - 1 : 0).event.id();
    selectMarker(markerAtPlace(keyboardPlace()));
    update();
    // After Qt's own word that the strip took the focus: the reader then
    // moves on to the marker.
    QMetaObject::invokeMethod(this, &DeployMarkerStrip::announceKeyboardPlace, Qt::QueuedConnection);
}

void DeployMarkerStrip::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Clears the selection only while it is the keyboard's own marker; another deployment, chosen
    // with the pointer, stays. m_keyboardId is kept for when the focus comes back.
    if (m_hover && m_hover->event() && m_hover->event()->id() == m_keyboardId)
        m_hover->clear();
    update();
}

QPointF DeployMarkerStrip::dotCentre(const PositionedMarker& marker) const
{
    // With 60 px of leading inset and a plot 400 px wide, a fraction of 0.25 lies at x 160.
    // Painting, selection and placeRect all use this one position.
    return { deployPlotLeadingInset + deployPlotWidth(width()) * marker.xFraction, deployDotCentreY };
}

QSize DeployMarkerStrip::sizeHint() const
{
    return { 480, int(deployStripHeight) };
}

void DeployMarkerStrip::paintEvent(QPaintEvent*)
{
    const TarnelTheme& theme = TarnelThemeRoot::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width is held at 0 for a strip narrower than its two insets.
    painter.fillRect(QRectF(deployPlotLeadingInset, 2, std::max(0.0, width() - deployPlotLeadingInset - deployPlotTrailingInset), 0.5),
        withOpacity(theme.color(ThemeColor::secondaryLabel), 0.15));
    painter.setPen(Qt::NoPen);
    const QColor accent = theme.color(ThemeColor::accent);
    // Hovered dots last, so that one of several on the same spot shows whole.
    for (int pass = 0; pass < 2; ++pass) {
        for (const PositionedMarker& marker : std::as_const(m_markers)) {
            const bool hovered = m_hover && m_hover->isHovered(marker.event);
            // The first pass takes the dots that are not hovered, the second those that are.
            if (hovered != (pass == 1))
                continue;
            const DeployDotLook look = deployDotLook(hoverProgress(marker));
            painter.setBrush(withOpacity(accent, look.opacity));
            const QPointF c = dotCentre(marker);
            painter.drawEllipse(QRectF(c.x() - look.diameter / 2, c.y() - look.diameter / 2, look.diameter, look.diameter));
        }
    }
    if (const int place = hasFocus() ? keyboardPlace() : -1; place >= 0) {
        painter.setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dotCentre(markerAtPlace(place)), keyboardRingRadius, keyboardRingRadius);
    }
}

void DeployMarkerStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hover)
        return;
    const std::optional<qsizetype> nearest = nearestMarker(m_markers, event->position().x(), deployPlotWidth(width()));
    if (!nearest) {
        // Being too far from every dot counts like leaving the strip, so the keyboard's marker can
        // take the selection back.
        endPointerSelection();
        return;
    }
    selectMarker(m_markers[*nearest]);
}

void DeployMarkerStrip::leaveEvent(QEvent* event)
{
    endPointerSelection();
    QWidget::leaveEvent(event);
}

void DeployMarkerStrip::endPointerSelection()
{
    if (!m_hover)
        return;
    // The pointer gone, the keyboard's marker stays selected, in whichever
    // strip of the shared selection has the focus.
    if (auto* focused = qobject_cast<DeployMarkerStrip*>(QApplication::focusWidget()); focused && focused->m_hover == m_hover) {
        if (const int place = focused->keyboardPlace(); place >= 0) {
            // Called on the focused strip, not on this one, because selectMarker writes the
            // position of the strip it runs on.
            focused->selectMarker(focused->markerAtPlace(place));
            return;
        }
    }
    m_hover->clear();
}
