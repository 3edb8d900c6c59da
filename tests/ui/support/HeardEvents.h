#pragma once

// What reaches a screen reader through Qt 6.4's AT-SPI bridge, read from the
// accessibility events a widget sends. The bridge passes on focus, name,
// description and value changes, an element shown or hidden, and only a few
// state changes (no expanded or collapsed, no QAccessible::Alert), and a
// reader speaks a description change of the control it is on and an alert
// shown. Qt sends events only while its platform bridge is active: tests
// run on the X server with a D-Bus session of their own, whose
// accessibility bus listen() starts, as a desktop with a screen reader has.
//
//   ASSERT_TRUE(HeardEvents::listen());
//   const qsizetype from = HeardEvents::count();
//   ...
//   EXPECT_TRUE(HeardEvents::spokenSince(from).contains("description: Connected."));

#include "AccessibilityBus.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QTimer>
#include <QList>
#include <QPointer>
#include <QStringList>

class HeardEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString description;
        bool focused = false;
        QAccessible::State changed; // of a state change
    };

    // Whether accessibility is on, with the events recorded.
    static bool listen()
    {
        static const bool on = [] {
            if (!turnAccessibilityOn())
                return false;
            QAccessible::installUpdateHandler(record);
            return true;
        }();
        return on;
    }

    static QList<Event>& events()
    {
        static QList<Event> all;
        return all;
    }
    static qsizetype count() { return events().size(); }

    // What a reader says of the events since `from`: "description: <text>"
    // for a description change of the focused control, "alert: <name>" for
    // an alert shown. A description that goes back (to nothing) is not said.
    // Read once the events' turn of the event loop is over.
    static QStringList spokenSince(qsizetype from)
    {
        QStringList said;
        for (qsizetype i = from; i < events().size(); ++i) {
            const Event& e = events()[i];
            if (e.type == QAccessible::DescriptionChanged && e.focused && !e.description.isEmpty())
                said.append(QStringLiteral("description: ") + e.description);
            else if (e.type == QAccessible::ObjectShow && e.role == QAccessible::AlertMessage)
                said.append(QStringLiteral("alert: ") + e.name);
        }
        return said;
    }

    // The events since `from` of one kind about one object.
    static QList<Event> of(qsizetype from, QAccessible::Event type, const QObject* object)
    {
        QList<Event> found;
        for (qsizetype i = from; i < events().size(); ++i)
            if (events()[i].type == type && events()[i].object == object)
                found.append(events()[i]);
        return found;
    }

private:
    static void record(QAccessibleEvent* event)
    {
        Event e { event->type(), event->object() };
        if (event->type() == QAccessible::ObjectDestroyed) {
            events().append(e);
            return;
        }
        if (QAccessibleInterface* face = event->accessibleInterface(); face && face->isValid()) {
            e.role = face->role();
            e.name = face->text(QAccessible::Name);
            e.description = face->text(QAccessible::Description);
            e.focused = face->state().focused;
        }
        if (event->type() == QAccessible::StateChanged)
            e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        events().append(e);
        // A change of the description carries the new text; an element shown
        // carries none, and the reader asks for its name once the program is
        // back in its event loop.
        if (event->type() == QAccessible::ObjectShow)
            if (QAccessibleInterface* face = event->accessibleInterface()) {
                const QAccessible::Id id = QAccessible::uniqueId(face);
                const qsizetype index = events().size() - 1;
                QTimer::singleShot(0, QCoreApplication::instance(), [id, index] {
                    if (QAccessibleInterface* shown = QAccessible::accessibleInterface(id); shown && shown->isValid())
                        events()[index].name = shown->text(QAccessible::Name);
                });
            }
    }
};
