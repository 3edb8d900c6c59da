#include "ui/shell/SpokenResult.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// The control's own description, kept while a result stands in for it.
constexpr char ownDescription[] = "tarnelOwnAccessibleDescription";

QHash<const QObject*, SpokenResult*>& alertElements()
{
    static QHash<const QObject*, SpokenResult*> elements;
    return elements;
}

// The shown element: an alert named by what it shows. Qt announces it as
// shown before its result may have been said: a label is named by its text,
// and a row or panel by the texts of the labels shown in it.
class AlertAccessible : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        if (const auto* label = qobject_cast<const QLabel*>(widget()); label && !label->text().isEmpty())
            return label->text();
        if (const SpokenResult* spoken = alertElements().value(widget()); spoken && !spoken->text().isEmpty())
            return spoken->text();
        QStringList shown;
        for (const QLabel* label : widget()->findChildren<QLabel*>())
            if (label->isVisibleTo(widget()) && !label->text().isEmpty())
                shown.append(label->text());
        return shown.join(QLatin1Char(' '));
    }
};

QAccessibleInterface* alertFactory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && alertElements().contains(object))
        return new AlertAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void describeWithResult(QWidget* control, const QString& text)
{
    if (!control->property(ownDescription).isValid())
        control->setProperty(ownDescription, control->accessibleDescription());
    control->setAccessibleDescription(text);
}

} // namespace

SpokenResult::SpokenResult(QWidget* shown)
    : QObject(shown)
    , m_shown(shown)
{
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(installed);
    alertElements().insert(shown, this);
    // An interface Qt made for the element before it was one is kept for it:
    // dropped, so that the next one asked for reads as the alert.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(shown);
        made && made->role() != QAccessible::AlertMessage)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    shown->installEventFilter(this);
}

SpokenResult::~SpokenResult()
{
    alertElements().remove(m_shown);
    release();
}

SpokenResult* SpokenResult::of(const QWidget* shown)
{
    return alertElements().value(shown);
}

void SpokenResult::sayIn(QWidget* shown, const QString& text)
{
    SpokenResult* spoken = of(shown);
    if (!spoken)
        spoken = new SpokenResult(shown);
    spoken->say(text);
}

void SpokenResult::sayQuietly(const QString& text)
{
    if (text.isEmpty())
        say(text);
    m_text = text;
}

void SpokenResult::say(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (text.isEmpty()) {
        release();
        m_shownByQt = false;
        return;
    }
    // The focus may still be on its way back (a busy spell ends after the
    // result is shown): the control is chosen once this turn is over.
    if (!m_settling) {
        m_settling = true;
        QTimer::singleShot(0, this, &SpokenResult::settle);
    }
}

void SpokenResult::settle()
{
    m_settling = false;
    if (m_text.isEmpty())
        return;
    QWidget* window = m_shown->window();
    QWidget* focus = window->isVisible() ? window->focusWidget() : nullptr;
    if (focus == window)
        focus = nullptr;
    if (focus != m_described)
        release();
    if (focus) {
        m_described = focus;
        m_describedText = m_text;
        describeWithResult(focus, m_text);
    }
    // Shown afresh, Qt told it already; a new result in a shown element is told here.
    if (m_shown->isVisible() && !std::exchange(m_shownByQt, false) && QAccessible::isActive()) {
        QAccessibleEvent event(m_shown, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

void SpokenResult::release()
{
    QWidget* control = m_described;
    m_described = nullptr;
    if (!control || !control->property(ownDescription).isValid())
        return;
    // Another result may have taken the control over since: it is left to that one.
    if (control->accessibleDescription() != m_describedText)
        return;
    const QString own = control->property(ownDescription).toString();
    control->setProperty(ownDescription, QVariant());
    control->setAccessibleDescription(own);
}

bool SpokenResult::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_shown && event->type() == QEvent::Show) {
        // Qt announces the element as it shows. That counts for a result
        // said in the same turn; shown without one, it is forgotten.
        m_shownByQt = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_settling)
                m_shownByQt = false;
        });
    } else if (watched == m_shown && event->type() == QEvent::Hide) {
        m_shownByQt = false;
    }
    return QObject::eventFilter(watched, event);
}
