/*
 * Gives Qt a factory that wraps a DeployMarkerStrip in a list interface and describes its painted
 * markers as child items. Neither the list nor its items hold a copy of the markers: count, text,
 * rectangle and keyboard focus are asked of the strip at each call, so the answers follow its
 * current state. An item's action goes the other way and moves the strip's keyboard place.
 */
#include "ui/charts/DeployMarkerStripAccessible.h"

#include "ui/charts/DeployMarkerStrip.h"

namespace {

// One marker: a list item that is no widget of its own.
class DeployMarkerAccessible : public PaintedPartAccessible {
public:
    using PaintedPartAccessible::PaintedPartAccessible;

    QAccessible::Role role() const override { return QAccessible::ListItem; }

protected:
    QString partName() const override { return strip()->placeText(index()); }
    void addStates(QAccessible::State& state) const override
    {
        const bool current = strip()->hasFocus() && strip()->keyboardPlace() == index();
        state.focused = current;
        state.selectable = true;
        state.selected = current;
    }
    QString actionName() const override { return QAccessibleActionInterface::setFocusAction(); }
    void act() override { strip()->focusPlace(index()); }

private:
    DeployMarkerStrip* strip() const { return static_cast<DeployMarkerStrip*>(widget()); }
};

QAccessibleInterface* stripFactory(const QString&, QObject* object)
{
    if (auto* strip = qobject_cast<DeployMarkerStrip*>(object))
        return new DeployMarkerStripAccessible(strip);
    // Qt asks the factory about other objects too; a null answer lets it go on to the other
    // factories.
    return nullptr;
}

} // namespace

DeployMarkerStripAccessible::DeployMarkerStripAccessible(DeployMarkerStrip* strip)
    : PaintedPartsAccessible(strip, QAccessible::List)
{
}

DeployMarkerStrip* DeployMarkerStripAccessible::strip() const
{
    return static_cast<DeployMarkerStrip*>(widget());
}

int DeployMarkerStripAccessible::childCount() const
{
    return strip()->placeCount();
}

QRect DeployMarkerStripAccessible::partRect(int index) const
{
    return strip()->placeRect(index);
}

QAccessibleInterface* DeployMarkerStripAccessible::makePart(int index) const
{
    return new DeployMarkerAccessible(widget(), index);
}

QAccessibleInterface* DeployMarkerStripAccessible::focusChild() const
{
    // While the focus is elsewhere no item is reported, whatever the keyboard place is.
    return strip()->hasFocus() ? child(strip()->keyboardPlace()) : nullptr;
}

void DeployMarkerStripAccessible::install()
{
    // The static's initialiser runs once however often install() is called, so the factory is not
    // registered twice.
    static const bool installed = [] {
        QAccessible::installFactory(stripFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
