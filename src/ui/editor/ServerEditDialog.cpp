#include "ui/editor/ServerEditDialog.h"

#include "app/AppViewModel.h"
#include "ui/editor/AdvancedCard.h"
#include "ui/editor/ConnectionCard.h"
#include "ui/editor/DaemonInstallCard.h"
#include "ui/editor/OutcomeArea.h"
#include "ui/editor/RemovalCard.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/shell/FocusOrder.h"
#include "ui/shell/Icons.h"
#include "ui/shell/MessageBoxLook.h"
#include "ui/shell/Panels.h"
#include "ui/shell/PlainText.h"
#include "ui/shell/RememberedGeometry.h"
#include "ui/shell/SteadyScrollArea.h"
#include "ui/shell/SudoPresenter.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/WindowPlacement.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

ServerEditDialog::ServerEditDialog(AppViewModel& model, const Server& server, bool isNew, ServerEditorServices services,
    QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_services(std::move(services))
    , m_openedServer(server)
    , m_form(ServerEditForm::forServer(server, isNew))
{
    setObjectName(QStringLiteral("serverEditor"));
    setProperty("serverId", server.id);
    setProperty("isNew", isNew);
    setWindowTitle(editor_rules::title(isNew));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(editor_rules::dialogWidth);
    setMinimumHeight(editor_rules::minimumHeight);
    setMaximumHeight(editor_rules::maximumHeight);
    buildLayout();
    m_advanced->setExpanded(!isNew);
    connect(m_advanced, &AdvancedCard::expandedChanged, this, [this](bool expanded) {
        fitToContent();
        // Opening waits for the card's rows to be laid out, then brings the
        // category choice up.
        if (expanded)
            QTimer::singleShot(250, this, [this] { scrollToCategories(true); });
    });
    connect(m_advanced, &AdvancedCard::categoryChanged, this, [this] { scrollToCategories(true); });
    if (TarnelThemeRoot* root = TarnelThemeRoot::instance())
        connect(root, &TarnelThemeRoot::themeChanged, this, [this] { editor_widgets::applyThemeColors(this); });
    fitToContent();
    // Rows shown or hidden in the cards, and the outcome row, change what the
    // dialog must show.
    m_content->installEventFilter(this);
    m_outcomeArea->installEventFilter(this);
    refresh();
    // The dialog opens with the typing in Name.
    focus_order::followPage(this);
    m_connection->nameField()->setFocus(Qt::OtherFocusReason);
    loadFormState();
}

ServerEditDialog::~ServerEditDialog()
{
    // Typed passwords do not outlive the dialog in its memory.
    m_form.sshPassword.fill(QLatin1Char('\0'));
    m_form.jumpPassword.fill(QLatin1Char('\0'));
}

void ServerEditDialog::buildLayout()
{
    const QString sshFolder = m_services.sshFolder;
    const QString home = m_services.homeFolder;
    AppViewModel* model = &m_model;

    m_title = editor_widgets::text(editor_rules::title(m_form.isNew), TextStyle::headline);
    m_title->setObjectName(QStringLiteral("title"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ServerEditDialog::reject);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_cancel);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("editorContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(14);
    m_connection = new ConnectionCard(m_form, sshFolder, home);
    column->addWidget(m_connection);
    connect(m_connection, &ConnectionCard::connectionEdited, this, &ServerEditDialog::forgetOutcome);
    connect(m_connection, &ConnectionCard::edited, this, &ServerEditDialog::refresh);
    connect(m_connection, &ConnectionCard::askAgainRequested, this, &ServerEditDialog::askKeychainAgain);
    if (m_form.isNew) {
        m_daemonInstall = new DaemonInstallCard(m_form);
        column->addWidget(m_daemonInstall);
        connect(m_daemonInstall, &DaemonInstallCard::edited, this, &ServerEditDialog::refresh);
    }
    m_advanced = new AdvancedCard(m_form, [model] { return model->servers(); }, sshFolder, home);
    column->addWidget(m_advanced);
    connect(m_advanced, &AdvancedCard::connectionEdited, this, &ServerEditDialog::forgetOutcome);
    connect(m_advanced, &AdvancedCard::edited, this, &ServerEditDialog::refresh);
    connect(m_advanced, &AdvancedCard::askAgainRequested, this, &ServerEditDialog::askKeychainAgain);
    if (!m_form.isNew) {
        m_removal = new RemovalCard;
        column->addWidget(m_removal);
        connect(m_removal, &RemovalCard::removeRequested, this, &ServerEditDialog::confirmRemoval);
    }
    column->addStretch(1);

    m_scroll = new SteadyScrollArea;
    m_scroll->setObjectName(QStringLiteral("editorScroll"));
    m_scroll->setWidget(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);

    m_outcomeArea = new OutcomeArea;
    connect(m_outcomeArea, &OutcomeArea::trustRequested, this, &ServerEditDialog::trustNewHostKey);

    m_test = new QPushButton(QStringLiteral("Test Connection"));
    m_test->setObjectName(QStringLiteral("testConnection"));
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, [this] { startConnectionTest(false); });
    m_spinner = new BusyIndicator(14);
    m_spinner->setObjectName(QStringLiteral("testing"));
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    setButtonProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { startConnectionTest(true); });
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    footer->addWidget(m_test);
    footer->addWidget(m_spinner, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(m_save);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(header);
    root->addWidget(new Divider);
    root->addWidget(m_scroll, 1);
    root->addWidget(new Divider);
    root->addWidget(m_outcomeArea);
    root->addLayout(footer);
}

EditorControls ServerEditDialog::controls() const
{
    return editor_rules::controls(m_form.server, m_isTesting, m_isRemoving);
}

void ServerEditDialog::refresh()
{
    if (m_outcome.kind != TestOutcome::Kind::none && m_form.connection() != m_outcomeConnection)
        setOutcome(TestOutcome::none());
    const EditorControls c = controls();
    m_content->setEnabled(c.content);
    m_cancel->setEnabled(c.cancel);
    m_test->setEnabled(c.testConnection);
    m_save->setEnabled(c.save);
    m_spinner->setVisible(m_isTesting);
    m_outcomeArea->setTrustEnabled(c.trustNewKey);
    if (m_removal) {
        m_removal->setRemoving(m_isRemoving, c.removeButton, c.removeToggle);
        m_removal->setError(m_removalError);
    }
    m_connection->refresh();
    m_advanced->refresh();
}

void ServerEditDialog::setTesting(bool testing, QWidget* startedBy)
{
    if (m_isTesting == testing)
        return;
    m_isTesting = testing;
    // Disabling the form would take the focus off it (and the ring with it):
    // it goes back once the form is enabled again, so the next Tab goes on
    // from where the user was.
    if (testing)
        m_busyFocus.begin(startedBy);
    refresh();
    if (!testing)
        m_busyFocus.end();
    Q_EMIT busyChanged();
}

void ServerEditDialog::setRemoving(bool removing)
{
    if (m_isRemoving == removing)
        return;
    m_isRemoving = removing;
    if (removing)
        m_busyFocus.begin();
    if (removing && m_services.viewFactory) {
        // While removing, this dialog shows the model's sudo requests (and
        // registers as a window that can).
        m_sudo = new SudoPresenter(m_model, *m_services.viewFactory, this, this, SudoPresenter::Scope::serverRemoval);
    } else if (!removing && m_sudo) {
        // The removal may end inside the presenter's own answer to the sheet
        // (the model resumes it there): the presenter goes once that returns.
        m_sudo->deleteLater();
        m_sudo = nullptr;
    }
    refresh();
    if (!removing)
        m_busyFocus.end();
    Q_EMIT busyChanged();
}

void ServerEditDialog::forgetOutcome()
{
    // "Connected." or an error spoke of the connection before the edit, even
    // where the edit changes nothing a test would use (a jump host switched
    // on without a host yet, the fields of one switched off).
    if (m_outcome.kind != TestOutcome::Kind::none)
        setOutcome(TestOutcome::none());
}

void ServerEditDialog::setOutcome(const TestOutcome& outcome)
{
    m_outcome = outcome;
    m_outcomeConnection = m_form.connection();
    m_outcomeArea->setOutcome(outcome);
    Q_EMIT outcomeChanged();
}

int ServerEditDialog::advancedShownHeight() const
{
    const_cast<ServerEditDialog*>(this)->ensurePolished();
    // Header, dividers, outcome and footer: everything but the scrolled cards.
    int height = 0;
    QLayout* root = layout();
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem* item = root->itemAt(i);
        if (item->widget() != m_scroll && !item->isEmpty())
            height += item->sizeHint().height();
    }
    // The cards down to the end of the advanced one, at the width they get.
    auto* column = static_cast<QBoxLayout*>(m_content->layout());
    const QMargins margins = column->contentsMargins();
    const int width = editor_rules::dialogWidth - margins.left() - margins.right();
    height += margins.top() + margins.bottom();
    for (int i = 0; i < column->count(); ++i) {
        QWidget* card = column->itemAt(i)->widget();
        if (!card || card->isHidden())
            continue;
        // Measured afresh: a card that just opened or closed has not been
        // laid out again yet.
        if (card->layout())
            card->layout()->invalidate();
        height += card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        if (card == m_advanced)
            break;
        height += column->spacing();
    }
    return height;
}

void ServerEditDialog::fitToContent()
{
    m_fitQueued = false;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Room for the window manager's frame: the one it gave, or a title bar's
    // worth before it has framed the window.
    const int frame = std::max(40, frameGeometry().height() - height());
    const int room = screen ? screen->availableGeometry().height() - frame : editor_rules::maximumHeight;
    const int fitted = editor_rules::fittedHeight(m_advanced->isExpanded(), advancedShownHeight(), room);
    if (fitted != height())
        resize(editor_rules::dialogWidth, fitted);
    if (!isVisible())
        return;
    // Grown past the screen's bottom: moved back onto it, frame and all.
    const QRect kept = keptOnScreens(frameGeometry(), availableScreenAreas());
    if (kept.topLeft() != frameGeometry().topLeft())
        move(kept.topLeft());
}

void ServerEditDialog::queueFit()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(this, &ServerEditDialog::fitToContent, Qt::QueuedConnection);
}

bool ServerEditDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_content || watched == m_outcomeArea)
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        queueFit();
    return QDialog::eventFilter(watched, event);
}

void ServerEditDialog::scrollToCategories(bool animated)
{
    QWidget* target = m_advanced->categoryButtons();
    if (!target->isVisible())
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int top = std::clamp(target->mapTo(m_content, QPoint(0, 0)).y() - 8, bar->minimum(), bar->maximum());
    if (!animated || TarnelThemeRoot::reduceMotionEnabled()) {
        bar->setValue(top);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(250);
    animation->setEndValue(top);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ServerEditDialog::reject()
{
    // Escape, "Cancel" and the window's close button all end here: refused
    // while a test or removal runs.
    if (!controls().cancel)
        return;
    QDialog::reject();
}

void ServerEditDialog::closeEvent(QCloseEvent* event)
{
    if (!controls().dismiss) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ServerEditDialog::confirmRemoval()
{
    if (!controls().removeButton)
        return;
    // The question, with the typed name, is the box's headline; the window's
    // title stays short, so the window manager never cuts it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove Server"),
        editor_rules::removalTitle(m_form.server.name), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removalConfirmation"));
    plain_text::setInformativeText(box, editor_rules::removalMessage(m_removal->removeRemoteData()));
    QPushButton* remove = box->addButton(QStringLiteral("Remove Server"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmRemove"));
    setButtonDestructive(remove);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The typed name is shown as typed, never read as markup; the question in bold.
    applyPlainMessageBoxLook(box, QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::orange);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(remove, &QPushButton::clicked, this, &ServerEditDialog::performRemoval);
    box->open();
}
