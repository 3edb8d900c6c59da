#pragma once

// What screen readers see of a widget whose parts are painted, not widgets
// of their own (the choices of a choice row, the markers of a deployment
// strip). PaintedPartsAccessible is the widget's interface: it makes one
// PaintedPartAccessible per part on demand, keeps it registered while the
// widget lives and finds parts by place. PaintedPartAccessible is one part:
// there while its index is below the widget's count, placed where the
// widget's interface says, with one action for a click's work; its own class
// says the part's role, name, states beyond focusable, disabled and hidden,
// and what the action does.

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class PaintedPartsAccessible : public QAccessibleWidget {
public:
    PaintedPartsAccessible(QWidget* widget, QAccessible::Role role);
    ~PaintedPartsAccessible() override;

    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Where the part at `index` is painted, in the widget's coordinates.
    virtual QRect partRect(int index) const = 0;

protected:
    // A new interface for the part at `index` (below childCount()).
    virtual QAccessibleInterface* makePart(int index) const = 0;

private:
    mutable QHash<int, QAccessible::Id> m_parts;
};

class PaintedPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedPartAccessible(QWidget* widget, int index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QAccessible::State state() const override;
    QRect rect() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override { return { actionName() }; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // The widget while it lives, else null; the hooks below are called only
    // while the part is valid.
    QWidget* widget() const { return m_widget.data(); }
    int index() const { return m_index; }

    virtual QString partName() const = 0;
    virtual void addStates(QAccessible::State& state) const = 0;
    virtual QString actionName() const = 0;
    virtual void act() = 0;

private:
    // The widget's interface, which made this part; null once the widget is gone.
    const PaintedPartsAccessible* parts() const;

    QPointer<QWidget> m_widget;
    int m_index;
};
