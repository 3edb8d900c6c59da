/*
 * Folds repeated triggers into one queued delivery, which flush() can bring forward.
 */
#include "ui/shell/ChangeCoalescer.h"

ChangeCoalescer::ChangeCoalescer(QObject* parent)
    : QObject(parent)
{
}

void ChangeCoalescer::trigger()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ChangeCoalescer::deliver, Qt::QueuedConnection);
}

void ChangeCoalescer::flush()
{
    deliver();
}

void ChangeCoalescer::deliver()
{
    if (!m_pending)
        return;
    // Cleared before the signal, so a trigger from a connected slot queues another delivery.
    m_pending = false;
    Q_EMIT changed();
}
