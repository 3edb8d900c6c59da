/*
 * Draws the tinted cards for a server's pending daemon install and for an available daemon update.
 * Both follow one pattern: the constructor builds the widgets once and connects change signals to
 * refresh, which rereads the model and sets texts, colours and visibility. setServer swaps the
 * stored server and goes through the same refresh. Neither banner tracks progress itself: one
 * reads the model's pending entry, the other the upgrades in progress and the server's action
 * session, which other views of that server share.
 */
#include "ui/detail/DaemonBanners.h"

#include "app/AppViewModel.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/detail/DaemonActionSession.h"
#include "ui/detail/DaemonTexts.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Installs the common row on the card: badge at the top left, texts taking the spare width. The
// row is returned so that a banner can append its own controls at the right. The texts layout must
// have no parent yet, as the row takes it over.
QHBoxLayout* cardLayout(QWidget* card, QWidget* badge, QVBoxLayout* texts)
{
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    layout->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    texts->setSpacing(4);
    return layout;
}

DetailLabel* wrapped(DetailLabel* label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

DaemonBannerCard::DaemonBannerCard(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DaemonBannerCard::setTint(ThemeColor tint)
{
    // refresh sets the tint on each pass, so an unchanged one must not cost a repaint.
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void DaemonBannerCard::paintEvent(QPaintEvent*)
{
    const QColor tint = TarnelThemeRoot::current().color(m_tint);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 0.5 pen width on each side, so the outline's outer edge falls on the contents rect
    // and is not cut off.
    const QRectF card = QRectF(contentsRect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = roundedShape(card, 12);
    painter.fillPath(shape, withOpacity(tint, 0.08));
    painter.setPen(QPen(withOpacity(tint, 0.28), 0.5));
    painter.drawPath(shape);
}

// --- Install banner ----------------------------------------------------------------

DaemonInstallBanner::DaemonInstallBanner(AppViewModel& model, const Server& server, QWidget* parent)
    : DaemonBannerCard(parent)
    , m_model(model)
    , m_server(server)
    , m_symbol(new SymbolBadge(QStringLiteral("shippingbox.fill"), 38, 16, ThemeColor::blue, 0.18, this))
    , m_title(new DetailLabel(QString(), textFont(TextStyle::body, QFont::DemiBold), ThemeColor::label, this))
    , m_explanation(wrapped(new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::secondaryLabel, this)))
    , m_status(new MiddleElidedLabel(QString(), monospacedFont(textPixelSize(TextStyle::caption)), ThemeColor::tertiaryLabel, this))
    , m_warnings(wrapped(new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::secondaryLabel, this)))
    , m_spinner(new BusyIndicator(14, this))
    , m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
{
    setObjectName(QStringLiteral("daemonInstallBanner"));
    auto* texts = new QVBoxLayout;
    texts->addWidget(m_title);
    texts->addWidget(m_explanation);
    texts->addWidget(m_status);
    texts->addWidget(m_warnings);
    m_warnings->setObjectName(QStringLiteral("installWarnings"));
    QHBoxLayout* layout = cardLayout(this, m_symbol, texts);
    layout->addWidget(m_spinner, 0, Qt::AlignTop);
    layout->addWidget(m_dismiss, 0, Qt::AlignTop);
    // The click only tells the model; the banner itself changes when the model's signal brings it
    // back to refresh.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_model.dismissDaemonInstall(m_server); });
    connect(&model, &AppViewModel::pendingDaemonInstallsChanged, this, &DaemonInstallBanner::refresh);
    refresh();
}

void DaemonInstallBanner::setServer(const Server& server)
{
    m_server = server;
    refresh();
}

void DaemonInstallBanner::refresh()
{
    const auto pending = m_model.pendingDaemonInstalls().constFind(m_server.id);
    // With no entry left the old texts stay as they are.
    if (pending == m_model.pendingDaemonInstalls().constEnd())
        return; // the detail view hides the banner
    const InstallBannerTexts texts = installBannerTexts(*pending);
    switch (pending->kind) {
    case PendingDaemonInstall::Kind::installing:
        setTint(ThemeColor::blue);
        m_symbol->setSymbol(QStringLiteral("shippingbox.fill"));
        m_symbol->setColor(ThemeColor::blue);
        break;
    case PendingDaemonInstall::Kind::failed:
        setTint(ThemeColor::red);
        m_symbol->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_symbol->setColor(ThemeColor::red);
        break;
    case PendingDaemonInstall::Kind::success:
        setTint(ThemeColor::green);
        m_symbol->setSymbol(QStringLiteral("checkmark"));
        m_symbol->setColor(ThemeColor::green);
        break;
    }
    m_title->setTextIfChanged(texts.title);
    m_explanation->setTextIfChanged(texts.explanation);
    // The running install's newest line is a progress line; the installer's
    // warnings after it are sentences the user must read whole.
    const bool progress = pending->kind == PendingDaemonInstall::Kind::installing;
    // One status text has two labels, and at most one shows: the elided single line while
    // installing, the wrapped one after the end. With no status text both are hidden.
    m_status->setVisible(progress && texts.statusLine.has_value());
    m_warnings->setVisible(!progress && texts.statusLine.has_value());
    // The cast gives both branches the common base type that the conditional operator needs.
    if (texts.statusLine)
        (progress ? static_cast<ThemedLabel*>(m_status) : m_warnings)->setTextIfChanged(*texts.statusLine);
    // The spinner and the button are exact opposites, so one of them is shown for each kind of
    // entry.
    m_spinner->setVisible(!texts.showsDismiss);
    m_dismiss->setVisible(texts.showsDismiss);
}

// --- Update banner -----------------------------------------------------------------

ServerDaemonUpdateBanner::ServerDaemonUpdateBanner(AppViewModel& model, const Server& server, QWidget* parent)
    : DaemonBannerCard(parent)
    , m_model(model)
    , m_server(server)
    , m_explanation(wrapped(new DetailLabel(QString(), textFont(TextStyle::caption), ThemeColor::secondaryLabel, this)))
    , m_error(new SymbolText(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red, this))
    , m_update(new QPushButton(this))
{
    setObjectName(QStringLiteral("daemonUpdateBanner"));
    setTint(ThemeColor::accent);
    m_update->setObjectName(QStringLiteral("updateDaemon"));
    setButtonProminent(m_update);
    m_error->setObjectName(QStringLiteral("updateError"));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new DetailLabel(QStringLiteral("Daemon update available"), textFont(TextStyle::body, QFont::DemiBold),
        ThemeColor::label, this));
    texts->addWidget(m_explanation);
    texts->addWidget(m_error);
    QHBoxLayout* layout
        = cardLayout(this, new SymbolBadge(QStringLiteral("arrow.up.circle.fill"), 38, 16, ThemeColor::accent, 0.18, this), texts);
    layout->addWidget(m_update, 0, Qt::AlignTop);
    DaemonActionSession& session = DaemonActionSession::of(model, server.id);
    // The session is looked up at the click, from the stored server, so the upgrade goes to the
    // server set last. If an action is already running, start refuses and nothing changes.
    connect(m_update, &QPushButton::clicked, this, [this] {
        DaemonActionSession::of(m_model, m_server.id).start(upgradeDaemonOperation(m_server));
    });
    connect(&session, &DaemonActionSession::changed, this, &ServerDaemonUpdateBanner::refresh);
    connect(&model, &AppViewModel::daemonStatusChanged, this, &ServerDaemonUpdateBanner::refresh);
    connect(&model, &AppViewModel::daemonUpgradesInProgressChanged, this, &ServerDaemonUpdateBanner::refresh);
    refresh();
}

void ServerDaemonUpdateBanner::setServer(const Server& server)
{
    m_server = server;
    refresh();
}

void ServerDaemonUpdateBanner::refresh()
{
    const std::optional<DalvernStatus> status = m_model.daemonStatus().contains(m_server.id)
        ? std::optional(m_model.daemonStatus().value(m_server.id))
        : std::nullopt;
    // Comes from the model rather than the session, so an upgrade counted there blocks the button
    // even when this session is idle.
    const bool updating = m_model.daemonUpgradesInProgress().contains(m_server.id);
    const DaemonActionSession& session = DaemonActionSession::of(m_model, m_server.id);
    const QString bundled = bundledDaemonVersion();
    m_explanation->setTextIfChanged(updateBannerExplanation(installedDaemonVersion(status), bundled));
    m_update->setText(updateBannerButtonTitle(bundled, updating));
    // One daemon action per server: the button waits for any running one.
    const bool busy = updating || session.isBusy();
    // Must come before the button is disabled: Qt takes the keyboard focus from a widget that gets
    // disabled. The matching end comes after enabling, because a disabled button cannot take the
    // focus back.
    if (busy)
        m_busyFocus.begin();
    m_update->setEnabled(!busy);
    if (!busy)
        m_busyFocus.end();
    // The error belongs to the session's latest action, which need not be an upgrade: a failed
    // removal shows here too. It is held back while an upgrade is in progress, and starting a new
    // action clears it.
    const bool showError = session.error().has_value() && !updating;
    m_error->setVisible(showError);
    if (showError)
        m_error->setText(*session.error());
}
