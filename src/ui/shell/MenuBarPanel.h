#pragma once

// The tray's panel, 280 wide: "Tarnel" with a stop-sound button while the
// alert sound plays and the overall health dot; the offline notice; one line
// per server (status dot, name, moon while snoozed, "C:" and "M:" of the
// newest sample or a warning triangle when there is none but an error, and a
// snooze menu; under them, a failure only the user can mend); and the footer with Pause or Resume, "Open Tarnel" and Quit.
// Its height is capped to the screen: the server lines scroll, header and
// footer stay. Everything follows the model; colours are the system colours.
// To a screen reader it is the window "Tarnel status"; the server lines are
// the list "Servers", a Tab stop whose lines the arrow keys walk, each named
// with all it shows; Return, Space, the menu key or Shift+F10 open the
// line's snooze menu, as a click on its symbol does. It opens with the focus
// on its first control.

#include "ui/shell/AccessibleElement.h"

#include <QFrame>
#include <QStyledItemDelegate>

#include <optional>

class AppViewModel;
class ChangeCoalescer;
class QLabel;
class QListView;
class QMenu;
class QToolButton;
class MenuBarServerModel;


// Paints one server line of the panel.
class MenuBarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    MenuBarRowDelegate(const AppViewModel& model, const MenuBarServerModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The snooze menu's symbol within a row.
    static QRectF snoozeButtonRect(const QRect& row);
    // A row's height: the name's line, and under it the note's wrapped lines.
    static int rowHeight(const std::optional<QString>& note = std::nullopt);
    // Where a row's note is drawn: under the name, as wide as the row allows.
    static QRect noteRect(const QRect& row, const QString& note);
    // The note starts under the name, after the status dot.
    static constexpr int noteIndent = 14;

private:
    const AppViewModel& m_model;
    const MenuBarServerModel& m_rows;
};

class MenuBarPanel : public QFrame, public AccessibleElement {
    Q_OBJECT

public:
    static constexpr int panelWidth = 280;
    // The server lines' width: the panel's less its 12-point margins.
    static constexpr int listWidth = panelWidth - 24;

    explicit MenuBarPanel(AppViewModel& model, QWidget* parent = nullptr);

    // Caps the height to fit within `available` (a screen's free area).
    void fitToScreen(const QRect& available);
    // Works everything out again now (normally once per event-loop pass).
    void refresh();

    QLabel* healthDot() const { return m_healthDot; }
    QToolButton* stopSoundButton() const { return m_stopSound; }
    QWidget* offlineBanner() const { return m_offline; }
    QLabel* emptyLabel() const { return m_empty; }
    QListView* serverList() const { return m_list; }
    QToolButton* pauseButton() const { return m_pause; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* quitButton() const { return m_quit; }
    bool isHealthy() const { return m_healthy; }
    // The snooze menu of a row, as clicking its symbol opens it.
    QMenu* buildSnoozeMenu(int row, QWidget* parent);
    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }

Q_SIGNALS:
    void openRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool openMenuOfCurrentLine();

    AppViewModel& m_model;
    ChangeCoalescer* m_changes;
    MenuBarServerModel* m_rows;
    QLabel* m_healthDot;
    QToolButton* m_stopSound;
    QWidget* m_offline;
    QLabel* m_empty;
    QListView* m_list;
    QToolButton* m_pause;
    QToolButton* m_open;
    QToolButton* m_quit;
    int m_listCap = 0; // 0: no cap yet
    bool m_healthy = true;
};
