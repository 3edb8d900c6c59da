/*
 * Builds the tray panel's widgets, keeps them in step with the model and paints the server lines.
 * Model signals go through the coalescer to refresh(), which works out the header, offline notice,
 * rows, list height and Pause label afresh. MenuBarServerModel holds the servers and their notes
 * by row; the delegate takes those from it, but reads samples, errors and snoozes straight from
 * the AppViewModel as it paints. The delegate's static geometry functions serve painting, size
 * hints, the height sum in refresh() and the hit test in eventFilter(), so a change to one of them
 * moves all of these together.
 */
#include "ui/shell/MenuBarPanel.h"

#include "app/AppViewModel.h"
#include "model/PerfProbe.h"
#include "ui/shell/ChangeCoalescer.h"
#include "ui/shell/FocusOrder.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/ServerMenus.h"
#include "ui/shell/ServerStatus.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TextWrapping.h"
#include "ui/shell/PlainText.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The panel's server lines: one per server, in list order.
class MenuBarServerModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // notes: the line under a server's name, by server id (rows with one are taller).
    void setServers(const QList<Server>& servers, const QHash<QUuid, QString>& notes)
    {
        QList<QUuid> ids;
        for (const Server& server : servers)
            ids.append(server.id);
        // The ids are compared in order, so a mere reordering also resets. When ids and notes are
        // unchanged, say after a rename, dataChanged is enough and the view keeps its current
        // line, which a reset would clear. Notes count because they change row heights.
        if (ids == m_ids && notes == m_notes) {
            m_servers = servers;
            // With no rows the last index would be row -1, so nothing is announced.
            if (!m_ids.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
            return;
        }
        // All three containers change inside the reset, so the view can't read a row while they
        // disagree in length or order.
        beginResetModel();
        m_ids = ids;
        m_servers = servers;
        m_notes = notes;
        endResetModel();
    }
    void setAppModel(const AppViewModel& model) { m_model = &model; }
    // The row isn't checked: callers pass one from a valid index or test it against rowCount()
    // first.
    const Server& serverAt(int row) const { return m_servers[row]; }
    std::optional<QString> noteAt(int row) const
    {
        // Notes are keyed by server id, not by row, so the row is turned into an id first. A
        // server without an entry yields nullopt, which means a one-line row.
        const auto note = m_notes.constFind(m_ids[row]);
        return note == m_notes.constEnd() ? std::nullopt : std::optional(*note);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: a valid parent is itself a row and has no children.
        return parent.isValid() ? 0 : int(m_servers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return m_servers[index.row()].name;
        // The spoken line needs the application's model; without one the role yields an empty
        // value.
        if (role == Qt::AccessibleTextRole && m_model)
            return menuBarLineText(*m_model, m_servers[index.row()], noteAt(index.row()));
        return {};
    }

private:
    const AppViewModel* m_model = nullptr;
    // Runs parallel to m_servers: entry i of each describes the same row.
    QList<QUuid> m_ids;
    QList<Server> m_servers;
    QHash<QUuid, QString> m_notes;
};

namespace {

// These fonts serve both measuring and painting. Using another one in only one of the two places
// would clip or misplace text.
QFont rowFont() { return textFont(TextStyle::caption); }
QFont noteFont() { return textFont(TextStyle::caption2); }
QFont metricFont() { return monospacedFont(10); }
constexpr qreal snoozeSymbol = 9;

QPixmap dot(const QColor& color, int size, qreal ratio)
{
    // The pixmap is sized in device pixels but painted in logical ones: size 8 at ratio 2 gives 16
    // by 16 pixels, and the ellipse is still drawn as 8 by 8.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so the corners around the circle must be cleared.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return pixmap;
}

// A small bordered button: tool buttons have no minimum width, so the
// footer's three fit with room between them.
QToolButton* footerButton(const QString& title, const QString& name)
{
    auto* button = new QToolButton;
    button->setText(title);
    button->setObjectName(name);
    button->setFont(textFont(TextStyle::caption));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    setToolButtonBordered(button);
    return button;
}

} // namespace

// Only references are kept, so both models must outlive the delegate.
MenuBarRowDelegate::MenuBarRowDelegate(const AppViewModel& model, const MenuBarServerModel& rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_rows(rows)
{
}

int MenuBarRowDelegate::rowHeight(const std::optional<QString>& note)
{
    // The font's height plus 8 of padding: a 15-high font gives a 23-high line.
    const int line = QFontMetrics(rowFont()).height() + 8;
    if (!note)
        return line;
    // Measured in a nominal row of listWidth, as no real row is at hand; only the height is used.
    // With a 23-high line and a note wrapped to 26, the row is 23 + 26 + 4 = 53 high.
    return line + noteRect(QRect(0, 0, MenuBarPanel::listWidth, line), *note).height() + 4;
}

QRect MenuBarRowDelegate::noteRect(const QRect& row, const QString& note)
{
    // Under the name, wrapped at words into lines of about equal length: the
    // whole sentence, never elided, and no word left alone on a line.
    const int left = row.left() + noteIndent;
    // QRect::right() is the last pixel inside, hence the + 1: a row from 0 that is 256 wide leaves
    // 256 - 14 = 242 for the note.
    const int width = balancedWrapWidth(note, noteFont(), row.right() + 1 - left);
    // The height of 10000 is just ample room to wrap in; the height really needed comes back in
    // the result.
    const QRect wrapped = QFontMetrics(noteFont()).boundingRect(
        QRect(left, 0, width, 10000), Qt::AlignLeft | Qt::TextWordWrap, note);
    // Starts 2 above the end of the name's line, within its padding: at 21 for a 23-high line.
    const int top = row.top() + QFontMetrics(rowFont()).height() + 8 - 2;
    return QRect(left, top, width, wrapped.height());
}

QSize MenuBarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(option.rect.width(), rowHeight(index.isValid() ? m_rows.noteAt(index.row()) : std::nullopt));
}

QRectF MenuBarRowDelegate::snoozeButtonRect(const QRect& row)
{
    // Beside the name, on the first line of a row with a note.
    const qreal centre = row.top() + std::min(row.height(), rowHeight()) / 2.0;
    // Ends 2 short of the row's right edge: in a row 256 wide the symbol spans 245 to 254. As the
    // centre uses at most one line's height, paint() can pass the first line and the other callers
    // the whole row, and all get the same place.
    return QRectF(row.right() + 1 - snoozeSymbol - 2, centre - snoozeSymbol / 2, snoozeSymbol, snoozeSymbol);
}

void MenuBarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Server& server = m_rows.serverAt(index.row());
    const std::optional<QString> note = m_rows.noteAt(index.row());
    const TarnelTheme& theme = TarnelThemeRoot::current();
    // The name's line; a note takes the line under it.
    const QRect rect(option.rect.topLeft(), QSize(option.rect.width(), std::min(option.rect.height(), rowHeight())));
    // QRect::center() gives a whole pixel, and the half moves to that pixel's middle: a 23-high
    // line at 0 gives 11 + 0.5 = 11.5.
    const qreal centre = rect.center().y() + 0.5;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The keyboard's line: only the keyboard moves it, so focus alone shows
    // it. Under the line's content, so the status dot stays whole.
    if (option.state & QStyle::State_HasFocus) {
        // The pen is 2 wide and centred on its path, so the inset of 1 keeps the whole stroke
        // inside the row. It frames the full row, note included.
        painter->setPen(QPen(theme.text(ThemeColor::accent), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(statusToneColor(serverStatusTone(m_model, server), theme));
    painter->drawEllipse(QRectF(rect.left(), centre - 3, 6, 6));

    // From the right: the snooze menu's symbol, then the metrics or the triangle.
    const QRectF snooze = snoozeButtonRect(rect);
    icons::paint(*painter, snooze, QStringLiteral("moon.zzz"), theme.color(ThemeColor::secondaryLabel));
    // The right limit of the space still free. Each item drawn moves it left by its width and a
    // gap of 8, and the name gets what remains.
    qreal right = snooze.left() - 8;
    const auto stats = m_model.latestStats().constFind(server.id);
    // A sample wins over an error: a server with both shows its metrics and no triangle.
    if (stats != m_model.latestStats().constEnd()) {
        painter->setFont(metricFont());
        painter->setPen(theme.color(ThemeColor::secondaryLabel));
        const QFontMetricsF metrics(metricFont());
        // Drawn from the right, so memory comes first here and the line reads "C:" then "M:". With
        // right at 237 and a text 36 wide, "M:" starts at 201 and "C:" ends at 193.
        for (const QString& text : { percentLabel(QStringLiteral("M:"), stats->memory.usagePercent),
                 percentLabel(QStringLiteral("C:"), stats->cpu.usagePercent) }) {
            const qreal width = metrics.horizontalAdvance(text);
            painter->drawText(QRectF(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight, text);
            right -= width + 8;
        }
    } else if (m_model.connectionErrors().contains(server.id)) {
        const QRectF triangle(right - 10, centre - 5, 10, 10);
        icons::paint(*painter, triangle, QStringLiteral("exclamationmark.triangle"), theme.text(ThemeColor::orange));
        right = triangle.left() - 8;
    }

    const qreal nameLeft = rect.left() + 6 + 8;
    // Room for the moon is set aside before the name is shortened, so even an elided name leaves
    // space for it.
    qreal nameRight = right;
    if (m_model.isSnoozedNow(server.id))
        nameRight -= snoozeSymbol + 8;
    painter->setFont(rowFont());
    painter->setPen(theme.color(ThemeColor::label));
    const QFontMetricsF metrics(rowFont());
    // The width can fall below zero when the metrics take the whole line; the clamp keeps it a
    // valid length.
    const QString name = metrics.elidedText(server.name, Qt::ElideRight, std::max<qreal>(0, nameRight - nameLeft));
    painter->drawText(QRectF(nameLeft, rect.top(), nameRight - nameLeft, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    if (m_model.isSnoozedNow(server.id)) {
        // Follows the name as drawn, not the column's edge: a name 60 wide starting at 14 puts the
        // moon at 82.
        const qreal moonLeft = nameLeft + metrics.horizontalAdvance(name) + 8;
        icons::paint(*painter, QRectF(moonLeft, centre - snoozeSymbol / 2, snoozeSymbol, snoozeSymbol),
            QStringLiteral("moon.zzz.fill"), theme.text(ThemeColor::orange));
    }
    if (note) {
        painter->setFont(noteFont());
        painter->setPen(theme.text(ThemeColor::orange));
        // Takes the whole row, not just the name's line, with the font and wrapping that
        // rowHeight() measured, so the text fits the height reserved for it.
        painter->drawText(noteRect(option.rect, *note), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, *note);
    }
    painter->restore();
}

MenuBarPanel::MenuBarPanel(AppViewModel& model, QWidget* parent)
    : QFrame(parent)
    , m_model(model)
    , m_changes(new ChangeCoalescer(this))
    , m_rows(new MenuBarServerModel(this))
    , m_healthDot(plain_text::label())
    , m_stopSound(new QToolButton)
    , m_offline(new QWidget)
    , m_empty(plain_text::label(QStringLiteral("No servers configured")))
    , m_list(new QListView)
    , m_pause(footerButton(QStringLiteral("Pause"), QStringLiteral("pause")))
    , m_open(footerButton(QStringLiteral("Open Tarnel"), QStringLiteral("open")))
    , m_quit(footerButton(QStringLiteral("Quit"), QStringLiteral("quit")))
{
    AccessibleElement::install();
    setObjectName(QStringLiteral("menuBarPanel"));
    setAccessibleName(QStringLiteral("Tarnel status"));
    // Set before the first refresh() fills the rows, so their accessible text has its source from
    // the start.
    m_rows->setAppModel(m_model);
    setFixedWidth(panelWidth);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    auto* title = plain_text::label(QStringLiteral("Tarnel"));
    title->setFont(textFont(TextStyle::headline));
    m_stopSound->setObjectName(QStringLiteral("stopSound"));
    m_stopSound->setAutoRaise(true);
    m_stopSound->setToolTip(QStringLiteral("Stop Alert Sound"));
    m_stopSound->setAccessibleName(QStringLiteral("Stop Alert Sound"));
    m_stopSound->setIconSize(QSize(11, 11));
    connect(m_stopSound, &QToolButton::clicked, this, [this] { m_model.stopAlertSound(); });
    m_healthDot->setObjectName(QStringLiteral("healthDot"));
    // The same 8 that refresh() passes to dot().
    m_healthDot->setFixedSize(8, 8);
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_stopSound);
    header->addWidget(m_healthDot);

    m_offline->setObjectName(QStringLiteral("offlineBanner"));
    auto* offlineSymbol = plain_text::label();
    // refresh() finds this label and the text label by object name and uses the result directly,
    // so the names must match in both places.
    offlineSymbol->setObjectName(QStringLiteral("offlineSymbol"));
    auto* offlineText = plain_text::label(QStringLiteral("Offline — polling paused"));
    offlineText->setObjectName(QStringLiteral("offlineText"));
    offlineText->setFont(textFont(TextStyle::caption));
    auto* offline = new QHBoxLayout(m_offline);
    offline->setContentsMargins(0, 0, 0, 0);
    offline->setSpacing(4);
    offline->addWidget(offlineSymbol);
    offline->addWidget(offlineText);
    offline->addStretch();

    m_empty->setObjectName(QStringLiteral("noServers"));
    m_empty->setFont(textFont(TextStyle::caption));
    m_empty->setForegroundRole(QPalette::PlaceholderText);

    m_list->setObjectName(QStringLiteral("serverLines"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new MenuBarRowDelegate(m_model, *m_rows, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Turns off selecting only: the arrow keys still move the current line, which the focus ring
    // and openMenuOfCurrentLine() rely on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAccessibleName(QStringLiteral("Servers"));
    // A Tab stop; a click on a line leaves the focus where it was.
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->installEventFilter(this);
    // Rows with a note are taller.
    m_list->setUniformItemSizes(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Two filters are needed: key events reach the list itself, mouse events its viewport.
    m_list->viewport()->installEventFilter(this);

    connect(m_pause, &QToolButton::clicked, this, [this] {
        // Read again at the click: the label may be a moment old.
        if (m_model.isMonitoring())
            m_model.stopMonitoring();
        else
            m_model.startMonitoring();
    });
    connect(m_open, &QToolButton::clicked, this, &MenuBarPanel::openRequested);
    connect(m_quit, &QToolButton::clicked, this, &MenuBarPanel::quitRequested);
    auto* footer = new QHBoxLayout;
    footer->addWidget(m_pause);
    footer->addStretch();
    footer->addWidget(m_open);
    footer->addWidget(m_quit);

    // Makes a new divider at each call, since a widget can stand in only one place in a layout.
    const auto divider = [] { return new Divider; };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addSpacing(4);
    layout->addWidget(divider());
    layout->addWidget(m_offline);
    layout->addWidget(m_list);
    layout->addWidget(m_empty);
    layout->addWidget(divider());
    layout->addLayout(footer);

    // State that refresh() or paint() reads needs its signal here, or the panel stays stale until
    // something else changes. The braced list deduces a single type, so a signal with other
    // parameters needs its own watch() call.
    for (const auto signal : { &AppViewModel::serversChanged, &AppViewModel::latestStatsChanged,
             &AppViewModel::connectionErrorsChanged, &AppViewModel::isNetworkAvailableChanged,
             &AppViewModel::isAlertSoundingChanged, &AppViewModel::snoozedUntilChanged,
             &AppViewModel::isMonitoringChanged })
        m_changes->watch(&m_model, signal);
    connect(m_changes, &ChangeCoalescer::changed, this, &MenuBarPanel::refresh);
    // Symbols and palettes hold fixed colours, so a theme change has to make them again. It calls
    // refresh() directly, not through the coalescer.
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, &MenuBarPanel::refresh);
    refresh();
}

void MenuBarPanel::refresh()
{
    PerfProbe::shared().count(QStringLiteral("MenuBarView.body"));
    const TarnelTheme& theme = TarnelThemeRoot::current();
    const qreal ratio = devicePixelRatioF();

    m_healthy = allServersHealthy(m_model);
    m_healthDot->setPixmap(dot(theme.color(m_healthy ? ThemeColor::green : ThemeColor::orange), 8, ratio));
    m_stopSound->setVisible(m_model.isAlertSounding());
    m_stopSound->setIcon(icons::icon(QStringLiteral("speaker.slash.fill"), theme.text(ThemeColor::red)));

    m_offline->setVisible(!m_model.isNetworkAvailable());
    const QColor orange = theme.text(ThemeColor::orange);
    m_offline->findChild<QLabel*>(QStringLiteral("offlineSymbol"))
        ->setPixmap(icons::pixmap(QStringLiteral("wifi.slash"), 11, orange, ratio));
    auto* offlineText = m_offline->findChild<QLabel*>(QStringLiteral("offlineText"));
    QPalette palette = offlineText->palette();
    palette.setColor(QPalette::WindowText, orange);
    offlineText->setPalette(palette);

    const QList<Server>& servers = m_model.servers();
    QHash<QUuid, QString> notes;
    for (const Server& server : servers)
        if (std::optional<QString> note = serverActionNote(m_model, server.id))
            notes.insert(server.id, *note);
    m_rows->setServers(servers, notes);
    m_empty->setVisible(servers.isEmpty());
    m_list->setVisible(!servers.isEmpty());
    // The notes hold one entry per server that has one, so the difference is the number of
    // one-line rows. Three servers, one with a 53-high row, give 2 * 23 + 53 = 99.
    int content = int(servers.size() - notes.size()) * MenuBarRowDelegate::rowHeight();
    for (const QString& note : std::as_const(notes))
        content += MenuBarRowDelegate::rowHeight(note);
    // Below the cap the list is exactly as high as its rows and needs no scrolling; above it the
    // rest scrolls.
    m_list->setFixedHeight(m_listCap > 0 ? std::min(content, m_listCap) : content);
    // Samples, errors and snoozes aren't kept in the rows' model, so the lines are repainted
    // whether or not the rows changed.
    m_list->viewport()->update();

    m_pause->setText(m_model.isMonitoring() ? QStringLiteral("Pause") : QStringLiteral("Resume"));
    // A window doesn't shrink by itself when its content does, so the panel is fitted again after
    // rows or the notice come or go.
    adjustSize();
}

void MenuBarPanel::fitToScreen(const QRect& available)
{
    // Everything except the list: a hint of 300 with a 99-high list makes 201.
    const int chrome = sizeHint().height() - m_list->height();
    // With 600 available and 201 of chrome the cap is 600 - 201 - 16 = 383. Three one-line rows
    // are the least, even where the screen leaves less.
    m_listCap = std::max(MenuBarRowDelegate::rowHeight() * 3, available.height() - chrome - 16);
    refresh();
}

QMenu* MenuBarPanel::buildSnoozeMenu(int row, QWidget* parent)
{
    // A row out of range gives null. Otherwise the caller must see to the menu's deletion, or it
    // lives as long as its parent.
    if (row < 0 || row >= m_rows->rowCount())
        return nullptr;
    auto* menu = new QMenu(parent);
    fillSnoozeMenu(*menu, m_model, m_rows->serverAt(row).id);
    return menu;
}

void MenuBarPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A panel shown again keeps the focus on the control that last had it; only without one does
    // it go to the first.
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        focus_order::focusFirst(this);
}

bool MenuBarPanel::openMenuOfCurrentLine()
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid())
        return false;
    QMenu* menu = buildSnoozeMenu(current.row(), this);
    if (!menu)
        return false;
    // popup() returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect line = m_list->visualRect(current);
    // visualRect() is in the viewport's coordinates, so the viewport does the mapping, not the
    // list.
    menu->popup(m_list->viewport()->mapToGlobal(MenuBarRowDelegate::snoozeButtonRect(line).bottomLeft().toPoint()));
    return true;
}

bool MenuBarPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space
            || key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        // When no line is current no menu opens, and the key goes on to the list's own handling.
        if (opens && openMenuOfCurrentLine())
            return true;
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        // The target is 4 larger on each side than the symbol, 17 by 17 instead of 9 by 9. The
        // valid index also means buildSnoozeMenu() gets a row in range and returns a menu.
        if (index.isValid()
            && MenuBarRowDelegate::snoozeButtonRect(m_list->visualRect(index)).adjusted(-4, -4, 4, 4).contains(mouse->position())) {
            QMenu* menu = buildSnoozeMenu(index.row(), this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
