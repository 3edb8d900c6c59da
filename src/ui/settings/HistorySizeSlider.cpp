/*
 * Turns the value changes of a QSlider into previews and commits, and speaks each step as a size.
 * Every value change ends in changed(), which previews and, unless the mouse holds the knob,
 * commits as well; a release commits what was held back. Updates from the pane go through
 * showStep, which moves the knob silently so that they don't return as user input. m_tracking
 * separates these cases.
 */
#include "ui/settings/HistorySizeSlider.h"

#include "ui/shell/AccessibleText.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// The slider to assistive technology: a slider whose value text is the size
// of its step. Qt 6.4's AT-SPI bridge carries only the number of a value, so
// the same text is the description too, which the bridge carries and
// announces when it changes.
class SizeSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SizeSliderAccessible(HistorySizeSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Goes through setValue, so a changed value previews and commits as a key press would. NaN and
    // infinity are refused, and the clamp comes before the rounding, so the cast to int can't
    // overflow: 3.6 gives step 4, and 9 gives step 6.
    void setCurrentValue(const QVariant& value) override
    {
        const double wanted = value.toDouble();
        if (std::isfinite(wanted) && slider()->isEnabled())
            slider()->setValue(int(std::lround(std::clamp(wanted, 0.0, 6.0))));
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    HistorySizeSlider* slider() const { return static_cast<HistorySizeSlider*>(object()); }
};

// Null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* sizeSliderFactory(const QString&, QObject* object)
{
    if (auto* slider = qobject_cast<HistorySizeSlider*>(object))
        return new SizeSliderAccessible(slider);
    return nullptr;
}

} // namespace

HistorySizeSlider::HistorySizeSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("historySizeSlider"));
    setRange(0, 6);
    setSingleStep(1);
    setPageStep(1);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setTracking(true);
    setFixedHeight(20);
    // Before the name: Qt keeps the interface it made first.
    static const bool installed = [] {
        QAccessible::installFactory(sizeSliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Space per server"));
    connect(this, &QSlider::valueChanged, this, &HistorySizeSlider::changed);
}

void HistorySizeSlider::showStep(int step, const QString& valueLabel)
{
    m_valueText = valueLabel + QStringLiteral(" per server");
    accessible_text::setDescription(this, m_valueText);
    // The text above is updated even when the knob stays put, because the label can change without
    // the step.
    if (m_tracking || step == value())
        return;
    // Without the blocker, valueChanged would reach changed() and the pane's own update would be
    // committed as a user's choice.
    const QSignalBlocker quiet(this);
    setValue(step);
}

void HistorySizeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Set before the base class handles the press, since that may already move the knob; the
    // resulting change must be a preview only.
    m_tracking = true;
    QSlider::mousePressEvent(event);
}

void HistorySizeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes first, while m_tracking is still set. A last movement is thus only
    // previewed, and the single commit below carries the final value.
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_tracking)
        return;
    m_tracking = false;
    Q_EMIT commit(std::clamp(value(), 0, 6));
}

void HistorySizeSlider::changed(int value)
{
    const int step = std::clamp(value, 0, 6);
    Q_EMIT preview(step);
    if (!m_tracking)
        Q_EMIT commit(step);
}
