#include "ui/settings/HistorySizeSlider.h"

#include <QMouseEvent>

#include <algorithm>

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
    setAccessibleName(QStringLiteral("Space per server"));
    connect(this, &QSlider::valueChanged, this, &HistorySizeSlider::changed);
}

void HistorySizeSlider::showStep(int step, const QString& valueLabel)
{
    setAccessibleDescription(valueLabel + QStringLiteral(" per server"));
    if (m_tracking || step == value())
        return;
    const QSignalBlocker quiet(this);
    setValue(step);
}

void HistorySizeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    m_tracking = true;
    QSlider::mousePressEvent(event);
}

void HistorySizeSlider::mouseReleaseEvent(QMouseEvent* event)
{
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
