// The mouse wheel over the editor and the settings scrolls the form: one notch
// over any slider, spin box or combo box that does not have focus changes
// nothing and reaches the scroll area; with focus the control takes it. And a
// page stays where it is when the button holding the focus disables itself.

#include "EditorTestKit.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/JumpHostTab.h"
#include "ui/settings/HistoryCustomiseSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/SteadyScrollArea.h"
#include "ui/shell/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace {

// Every value a user can set in the window, by widget.
QStringList values(QWidget* window)
{
    QStringList all;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (qobject_cast<QScrollBar*>(widget))
            continue; // the form's own position
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            all << QString::number(slider->value());
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
            all << spin->text();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            all << QString::number(combo->currentIndex()) + combo->currentText();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            all << field->text();
    }
    return all;
}

QList<QWidget*> visibleValueControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (isWheelGuardedControl(widget) && widget->isVisibleTo(window) && widget->isEnabled())
            controls.append(widget);
    return controls;
}

QAbstractScrollArea* enclosingScrollArea(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent))
            return area;
    return nullptr;
}

class WheelCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            ++count;
        return false;
    }
};

// One notch down, as the window system delivers it (spontaneous, so it
// travels up to the parents when ignored, and gives focus to a control whose
// policy takes focus by the wheel).
void notch(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Straight to notify: sendEvent would mark it as the program's own.
    qApp->notify(widget, &event);
}

// Sends a notch to every visible value control of the window, unfocused.
void expectEveryNotchScrollsTheForm(QWidget* window, const QString& state)
{
    const QList<QWidget*> controls = visibleValueControls(window);
    EXPECT_FALSE(controls.isEmpty()) << state.toStdString();
    for (QWidget* control : controls) {
        const std::string name = (state + QStringLiteral(": ") + QString::fromLatin1(control->metaObject()->className())
            + QLatin1Char(' ') + control->objectName()).toStdString();
        SCOPED_TRACE(name);
        // The wheel never gives it focus.
        EXPECT_NE(int(control->focusPolicy()) & int(Qt::WheelFocus), int(Qt::WheelFocus));
        QAbstractScrollArea* area = enclosingScrollArea(control);
        ASSERT_TRUE(area);
        control->clearFocus();
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->minimum());
        WheelCounter counter;
        area->viewport()->installEventFilter(&counter);
        const QStringList before = values(window);

        notch(control);
        settleEvents();

        EXPECT_EQ(values(window).join(QLatin1Char('|')).toStdString(), before.join(QLatin1Char('|')).toStdString());
        EXPECT_FALSE(control->hasFocus());
        EXPECT_EQ(counter.count, 1);
        if (bar->maximum() > bar->minimum()) {
            EXPECT_GT(bar->value(), bar->minimum());
        }
        area->viewport()->removeEventFilter(&counter);
    }
}

class WheelScrollTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        fixture.populate();
        keys.addKey(QStringLiteral("id_ed25519"));
    }
};

} // namespace

TEST_F(WheelScrollTest, TheEditorsControlsLeaveTheWheelToTheFormWithoutFocus)
{
    Server server = fixture.makeServer(QStringLiteral("db-9"));
    server.authMethod = AuthMethod::sshKey(keys.sshFolder() + QStringLiteral("/id_ed25519"));
    server = fixture.addServer(server);
    ServerEditDialog dialog(fixture.model(), server, false, editorServices(runs, keys, factory, recorder), nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog.hasLoadedPasswords(); }));
    dialog.advancedCard()->setExpanded(true);
    dialog.advancedCard()->setCategory(AdvancedCategory::monitoring);
    settleEvents();
    expectEveryNotchScrollsTheForm(&dialog, QStringLiteral("monitoring"));

    dialog.advancedCard()->setCategory(AdvancedCategory::jumpHost);
    dialog.advancedCard()->jumpHostTab()->useJumpHostSwitch()->setChecked(true);
    settleEvents();
    ASSERT_TRUE(dialog.advancedCard()->jumpHostTab()->copyFromMenu()->isVisibleTo(&dialog));
    ASSERT_GT(dialog.advancedCard()->jumpHostTab()->copyFromMenu()->count(), 1);
    expectEveryNotchScrollsTheForm(&dialog, QStringLiteral("jump host"));
}

TEST_F(WheelScrollTest, TheSettingsControlsLeaveTheWheelToTheFormWithoutFocus)
{
    SettingsView view(fixture.model(), SettingsEnvironment());
    view.show();
    QApplication::setActiveWindow(&view);
    settleEvents();
    int tested = 0;
    for (int tab = 0; tab < view.tabs()->count(); ++tab) {
        view.tabs()->setCurrentIndex(tab);
        settleEvents();
        if (visibleValueControls(view.tabs()->currentWidget()).isEmpty())
            continue;
        ++tested;
        expectEveryNotchScrollsTheForm(view.tabs()->currentWidget(), view.tabs()->tabText(tab));
    }
    EXPECT_GE(tested, 1);

    HistoryCustomiseSheet sheet(RetentionPolicy {});
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    settleEvents();
    expectEveryNotchScrollsTheForm(&sheet, QStringLiteral("customise"));
}

TEST_F(WheelScrollTest, AFocusedControlTakesTheWheel)
{
    HistoryCustomiseSheet sheet(RetentionPolicy {});
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    settleEvents();
    QComboBox* picker = sheet.periodPicker(0);
    picker->setCurrentIndex(0);
    picker->setFocus();
    ASSERT_TRUE(picker->hasFocus());
    notch(picker);
    settleEvents();
    EXPECT_EQ(picker->currentIndex(), 1);
}

// A button clicked at the top of a long page disables itself while its work
// runs: Qt passes the focus on to the next button, far below, and the page
// stays where the user clicked. Tab still scrolls to the button it reaches.
TEST(SteadyScrollArea, TheFocusLeavingADisabledButtonDoesNotScrollThePage)
{
    SteadyScrollArea page;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* top = new QPushButton(QStringLiteral("Test Connection"));
    auto* below = new QPushButton(QStringLiteral("Far below"));
    column->addWidget(top);
    column->addSpacing(2000);
    column->addWidget(below);
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.resize(400, 300);
    page.show();
    QApplication::setActiveWindow(&page);
    QApplication::processEvents();

    top->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(top->hasFocus());
    top->setEnabled(false);
    QApplication::processEvents();
    EXPECT_TRUE(below->hasFocus());
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);

    top->setEnabled(true);
    top->setFocus(Qt::TabFocusReason);
    QTest::keyClick(top, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(below->hasFocus());
    EXPECT_GT(page.verticalScrollBar()->value(), 1500);
}
