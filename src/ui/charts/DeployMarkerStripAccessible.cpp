#include "ui/charts/DeployMarkerStripAccessible.h"

#include "ui/charts/DeployMarkerStrip.h"

#include <QPointer>

namespace {

// One marker: a list item that is no widget of its own.
class DeployMarkerAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    DeployMarkerAccessible(DeployMarkerStrip* strip, int place)
        : m_strip(strip)
        , m_place(place)
    {
    }

    bool isValid() const override { return m_strip && m_place < m_strip->placeCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_strip && m_strip->window() ? m_strip->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_strip.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_strip->placeText(m_place);
    }
    void setText(QAccessible::Text, const QString&) override { }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_strip->hasFocus() && m_strip->keyboardPlace() == m_place;
        state.focusable = true;
        state.focused = current;
        state.selectable = true;
        state.selected = current;
        state.disabled = !m_strip->isEnabled();
        state.invisible = !m_strip->isVisible();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect marker = m_strip->placeRect(m_place);
        return QRect(m_strip->mapToGlobal(marker.topLeft()), marker.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { setFocusAction() }; }
    void doAction(const QString& name) override
    {
        if (name == setFocusAction() && isValid() && m_strip->isEnabled())
            m_strip->focusPlace(m_place);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<DeployMarkerStrip> m_strip;
    int m_place;
};

QAccessibleInterface* stripFactory(const QString&, QObject* object)
{
    if (auto* strip = qobject_cast<DeployMarkerStrip*>(object))
        return new DeployMarkerStripAccessible(strip);
    return nullptr;
}

} // namespace

DeployMarkerStripAccessible::DeployMarkerStripAccessible(DeployMarkerStrip* strip)
    : QAccessibleWidget(strip, QAccessible::List)
{
}

DeployMarkerStripAccessible::~DeployMarkerStripAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_markers))
        QAccessible::deleteAccessibleInterface(id);
}

DeployMarkerStrip* DeployMarkerStripAccessible::strip() const
{
    return static_cast<DeployMarkerStrip*>(widget());
}

int DeployMarkerStripAccessible::childCount() const
{
    return strip()->placeCount();
}

QAccessibleInterface* DeployMarkerStripAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto found = m_markers.constFind(index); found != m_markers.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* marker = new DeployMarkerAccessible(strip(), index);
    m_markers.insert(index, QAccessible::registerAccessibleInterface(marker));
    return marker;
}

int DeployMarkerStripAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_markers.constBegin(); it != m_markers.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    return -1;
}

QAccessibleInterface* DeployMarkerStripAccessible::childAt(int x, int y) const
{
    const QPoint local = strip()->mapFromGlobal(QPoint(x, y));
    for (int place = 0; place < childCount(); ++place)
        if (strip()->placeRect(place).contains(local))
            return child(place);
    return nullptr;
}

QAccessibleInterface* DeployMarkerStripAccessible::focusChild() const
{
    return strip()->hasFocus() ? child(strip()->keyboardPlace()) : nullptr;
}

void DeployMarkerStripAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(stripFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
